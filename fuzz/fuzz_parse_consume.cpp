// libFuzzer target for the consumption service's answer parsers: whatever a
// module sends, each parser gives whole records or nothing, never a crash,
// and what it gives is taken from the answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ConsumeParsers.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view answer(reinterpret_cast<const char*>(data), size);

    if (const auto settings = parseEnaconsumeRead(answer)) {
        Check(settings->mode >= 0 && settings->mode <= 2);
        Check(settings->storing == 0 || settings->storing == 1);
        Check(!settings->period.empty() && answer.find(settings->period) != std::string_view::npos);
    }
    if (const auto rules = parseConsumecfgRead(answer)) {
        Check(rules->size() == static_cast<std::size_t>(kConsumeRuleCount));
        for (std::size_t i = 0; i < rules->size(); ++i)
            Check((*rules)[i].id == static_cast<int>(i) + 1);
    }
    if (const auto actions = parseEvmoniRead(answer)) {
        Check(actions->size() == static_cast<std::size_t>(kConsumeActionCount));
        for (std::size_t i = 0; i < actions->size(); ++i) {
            const ConsumeAction& a = (*actions)[i];
            Check(a.id == static_cast<int>(i) + 1);
            Check(a.kind >= kActionNone && a.kind <= kActionTcp);
            Check(a.kind == kActionSms || (a.number.empty() && a.smsText.empty()));
            Check(a.kind == kActionTcp || a.tcpText.empty());
            for (const std::string* text : {&a.number, &a.smsText, &a.tcpText})
                Check(text->find_first_of("\r\n") == std::string::npos);
        }
    }
    if (const auto config = parseIpconsumecfgRead(answer)) {
        Check(config->address.find_first_of("\"\r\n") == std::string::npos);
        Check(config->port.find_first_of(",\r\n") == std::string::npos);
    }
    return 0;
}
