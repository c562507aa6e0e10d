#pragma once
// The module's message-service errors: "+CMS ERROR: <code>" read from an
// answer, and what each code means (3GPP TS 27.005 for 300 and above, the
// relay and transfer layer causes of TS 24.011 and TS 23.040 below 256).

#include <optional>
#include <string>
#include <string_view>

// The code of the first "+CMS ERROR: <n>" line in `received`; nullopt when
// there is none or its code is not a number (a verbose text is not guessed at).
std::optional<int> ParseCmsError(std::string_view received);

// What a code means, or "" for a code outside the table.
std::string_view CmsErrorMeaning(int code);

// "+CMS ERROR: 304 (invalid PDU mode parameter)", or without the meaning
// for a code outside the table.
std::string CmsErrorReason(int code);
