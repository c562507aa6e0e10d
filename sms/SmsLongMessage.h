#pragma once
// Long messages above the PDU codec: a text split into parts that carry a
// concatenation element in their user data header (3GPP TS 23.040), the
// SMS-SUBMIT PDUs of the parts, the text and concatenation element of a
// received PDU, and the parts of a listing joined into messages. Texts are
// UTF-16; the GSM 7-bit alphabet includes its extension table. Standard C++
// only: used by the SMS pages, quendal-cli and the benchmarks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SmsInboxRecord;

enum class SmsAlphabet { kGsm7, kUcs2 };

// Capacities, in septets (7-bit) or UTF-16 units (UCS2).
struct SmsCapacity {
    static constexpr int kSingle7Bit = 160;
    static constexpr int kSingleUcs2 = 70;
    static constexpr int kPart7Bit = 153;  // a 6-octet header takes 7 septets
    static constexpr int kPartUcs2 = 67;   // and 3 UCS2 units
    static constexpr int kMaxParts = 255;
};

// One part of a split text.
struct SmsTextPart {
    std::size_t begin = 0;  // the part's UTF-16 units of the text: [begin, end)
    std::size_t end = 0;
    int units = 0;          // septets or UCS2 units it takes
};

struct SmsSplit {
    SmsAlphabet alphabet = SmsAlphabet::kGsm7;
    int units = 0;                    // septets or UCS2 units of the whole text
    std::vector<SmsTextPart> parts;   // one (possibly empty) part at least
    // 7-bit: the first unit neither GSM table holds, or npos.
    std::size_t unencodable = std::u16string_view::npos;

    // Left in the last part before another part is needed.
    int leftInPart() const;
    bool tooManyParts() const { return parts.size() > SmsCapacity::kMaxParts; }
};

// Splits a text: one part while it fits one SMS (160 septets, 70 UCS2
// units), else parts of at most 153 septets or 67 UCS2 units. An escape pair
// or a surrogate pair is never split across parts. In 7-bit, a unit neither
// table holds counts as one septet (it would be sent as '?').
SmsSplit SplitSmsText(std::u16string_view text, SmsAlphabet alphabet);

// The counter under a text: "42 characters, 118 left, 1 SMS, GSM 7-bit".
std::string SmsCounterText(std::u16string_view text, SmsAlphabet alphabet);

// The SMS-SUBMIT PDUs of a text, one per part, in the codec's layout ("00"
// for the service centre, validity 24 days). A text of several parts gets
// TP-UDHI and the element "00 03 <reference> <total> <sequence>". `number`
// holds digits, with a leading "+" for an international number; empty gives
// the address "0081". 7-bit units neither table holds are sent as '?'.
std::vector<std::string> BuildSubmitPdus(std::string_view number, std::u16string_view text, SmsAlphabet alphabet,
                                         int reference);

// The concatenation element of a user data header (8- or 16-bit reference).
struct SmsConcat {
    int reference = 0;
    bool reference16 = false;
    int total = 0;
    int sequence = 0;
    bool operator==(const SmsConcat&) const = default;
};

// What a received user data holds: its text and its concatenation element.
struct SmsUserData {
    std::u16string text;
    std::optional<SmsConcat> concat;
};

// Decodes user data (the codec's userData, userDataLength, headerPresent and
// alphabet): the header, when present, is read and left out of the text for
// every alphabet. 8-bit data is shown as its hexadecimal text. nullopt when
// the user data is not hexadecimal or shorter than its header says.
std::optional<SmsUserData> DecodeSmsUserData(std::string_view userDataHex, int userDataLength, bool headerPresent,
                                             int alphabet);

// One message of the inbox: a single record, or the parts of a long message
// with the same sender and reference.
struct SmsJoinedMessage {
    std::vector<std::size_t> records;  // positions in the record list, in part order
    std::vector<int> indexes;          // their storage indexes
    std::string status;                // the first part's
    std::string address;
    std::string date;                  // the first part's
    std::u16string text;               // the parts' texts in order; a note where a part is missing
    int total = 1;
    std::vector<int> missingParts;     // sequence numbers, ascending
};

// Joins the records of a listing: parts with the same address, reference
// and part count are one message, in the order their first part was listed.
// A part number met twice starts another message.
std::vector<SmsJoinedMessage> JoinInboxRecords(const std::vector<SmsInboxRecord>& records);

// "part 2 of 3 missing".
std::u16string MissingPartNote(int sequence, int total);
