#include "CmsErrors.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<int, std::string_view>, 70> kMeanings{{
    // Relay and transfer layer causes.
    {1, "unassigned (unallocated) number"},
    {8, "operator determined barring"},
    {10, "call barred"},
    {17, "network failure"},
    {21, "short message transfer rejected"},
    {22, "memory capacity exceeded"},
    {27, "destination out of service"},
    {28, "unidentified subscriber"},
    {29, "facility rejected"},
    {30, "unknown subscriber"},
    {38, "network out of order"},
    {41, "temporary failure"},
    {42, "congestion"},
    {47, "resources unavailable, unspecified"},
    {50, "requested facility not subscribed"},
    {69, "requested facility not implemented"},
    {81, "invalid short message transfer reference value"},
    {95, "invalid message, unspecified"},
    {96, "invalid mandatory information"},
    {97, "message type non-existent or not implemented"},
    {98, "message not compatible with short message protocol state"},
    {99, "information element non-existent or not implemented"},
    {111, "protocol error, unspecified"},
    {127, "interworking, unspecified"},
    {128, "telematic interworking not supported"},
    {129, "short message type 0 not supported"},
    {130, "cannot replace short message"},
    {143, "unspecified TP-PID error"},
    {144, "data coding scheme (alphabet) not supported"},
    {145, "message class not supported"},
    {159, "unspecified TP-DCS error"},
    {160, "command cannot be actioned"},
    {161, "command unsupported"},
    {175, "unspecified TP-Command error"},
    {176, "TPDU not supported"},
    {192, "SC busy"},
    {193, "no SC subscription"},
    {194, "SC system failure"},
    {195, "invalid SME address"},
    {196, "destination SME barred"},
    {197, "SM rejected-duplicate SM"},
    {198, "TP-VPF not supported"},
    {199, "TP-VP not supported"},
    {208, "SIM SMS storage full"},
    {209, "no SMS storage capability in SIM"},
    {210, "error in MS"},
    {211, "memory capacity exceeded"},
    {212, "SIM application toolkit busy"},
    {213, "SIM data download error"},
    {255, "unspecified error cause"},
    // Errors of the mobile equipment and the network.
    {300, "ME failure"},
    {301, "SMS service of ME reserved"},
    {302, "operation not allowed"},
    {303, "operation not supported"},
    {304, "invalid PDU mode parameter"},
    {305, "invalid text mode parameter"},
    {310, "SIM not inserted"},
    {311, "SIM PIN required"},
    {312, "PH-SIM PIN required"},
    {313, "SIM failure"},
    {314, "SIM busy"},
    {315, "SIM wrong"},
    {316, "SIM PUK required"},
    {320, "memory failure"},
    {321, "invalid memory index"},
    {322, "memory full"},
    {330, "SMSC address unknown"},
    {331, "no network service"},
    {332, "network timeout"},
    {500, "unknown error"},
}};

}  // namespace

std::optional<int> ParseCmsError(std::string_view received)
{
    constexpr std::string_view kTag = "+CMS ERROR:";
    const std::size_t at = received.find(kTag);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::size_t i = at + kTag.size();
    while (i < received.size() && received[i] == ' ')
        ++i;
    int code = 0;
    std::size_t digits = 0;
    while (i < received.size() && received[i] >= '0' && received[i] <= '9' && digits < 6) {
        code = code * 10 + (received[i++] - '0');
        ++digits;
    }
    // The number must end the line: "+CMS ERROR: 30" cut short is no code.
    if (digits == 0 || i >= received.size() || (received[i] != '\r' && received[i] != '\n'))
        return std::nullopt;
    return code;
}

std::string_view CmsErrorMeaning(int code)
{
    const auto it = std::lower_bound(kMeanings.begin(), kMeanings.end(), code,
                                     [](const auto& entry, int c) { return entry.first < c; });
    return it != kMeanings.end() && it->first == code ? it->second : std::string_view{};
}

std::string CmsErrorReason(int code)
{
    std::string reason = "+CMS ERROR: " + std::to_string(code);
    const std::string_view meaning = CmsErrorMeaning(code);
    if (!meaning.empty())
        reason += " (" + std::string(meaning) + ")";
    return reason;
}
