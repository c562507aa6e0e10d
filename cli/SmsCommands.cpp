#include "SmsCommands.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>

#include "CAtChnl.h"
#include "CSmsInbox.h"
#include "CSmsSend.h"
#include "ConnectSequence.h"
#include "DeviceLock.h"
#include "PtyModule.h"
#include "SimCheck.h"
#include "SmsText.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitFailure = 2;

const char kUsage[] =
    "usage: quendal-cli [--port PATH | --virtual [--profile P]] [line settings] [--bypass] [--pin PIN] [--show]\n"
    "                   sms list | sms send --number N --text T [--ucs2]\n"
    "  Connects as the main window does, then:\n"
    "  sms list       prints the messages stored on the SIM, one JSON object per line\n"
    "                 (index, status, address, date, text), as the inbox lists them\n"
    "  sms send       sends a text as the text page does: GSM 7-bit in text mode (a PDU\n"
    "                 on Motorola modules), or UCS2 with --ucs2; prints the status line\n"
    "  --number N     destination; \"+\" makes it international\n"
    "  --text T       the message (UTF-8): at most 160 GSM or 70 UCS2 characters\n"
    "  --show         print the dialogue with the module on the error stream\n";

// Options that take a value, before the command word.
const std::set<std::string> kValueOptions = {"--port", "--speed", "--format", "--flow",
                                             "--timeout", "--profile", "--pin"};

struct Options {
    std::string port;
    bool virtualModule = false;
    std::string profile = "kovra";
    std::string speed = "115200";
    std::string format = "N81";
    std::string flow = "H";
    bool bypass = false;
    bool show = false;
    std::string pin;
    std::string action;  // "list" or "send"
    std::string number;
    std::string text;
    bool haveNumber = false;
    bool haveText = false;
    bool ucs2 = false;
};

bool Parse(const std::vector<std::string>& args, Options& o, std::ostream& err)
{
    bool afterSms = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                err << "quendal-cli: " << a << " needs a value\n";
                return false;
            }
            into = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--port") {
            ok = value(o.port);
        } else if (a == "--virtual") {
            o.virtualModule = true;
        } else if (a == "--profile") {
            ok = value(o.profile);
        } else if (a == "--speed") {
            ok = value(o.speed);
        } else if (a == "--format") {
            ok = value(o.format);
        } else if (a == "--flow") {
            ok = value(o.flow);
        } else if (a == "--timeout") {
            std::string ignored;  // the SMS exchanges keep their own time-outs
            ok = value(ignored);
        } else if (a == "--bypass") {
            o.bypass = true;
        } else if (a == "--show") {
            o.show = true;
        } else if (a == "--pin") {
            ok = value(o.pin);
        } else if (a == "--number" && afterSms) {
            ok = value(o.number);
            o.haveNumber = true;
        } else if (a == "--text" && afterSms) {
            ok = value(o.text);
            o.haveText = true;
        } else if (a == "--ucs2" && afterSms) {
            o.ucs2 = true;
        } else if (a == "sms" && !afterSms) {
            afterSms = true;
        } else if (afterSms && o.action.empty() && (a == "list" || a == "send")) {
            o.action = a;
        } else {
            err << "quendal-cli: unexpected " << a << "\n";
            return false;
        }
        if (!ok)
            return false;
    }
    if (o.action == "list" && (o.haveNumber || o.haveText || o.ucs2))
        return false;
    if (o.action == "send" && !(o.haveNumber && o.haveText))
        return false;
    if (o.action.empty())
        return false;
    if (o.port.empty() == !o.virtualModule) {
        err << "quendal-cli: give either --port PATH or --virtual\n";
        return false;
    }
    return true;
}

CSettings SettingsFor(const Options& o)
{
    CSettings s;
    s.comPort = o.port;
    s.comSpeed = o.speed;
    const std::string parities = "NEOMS";
    const char parity = o.format.empty() ? 'N' : o.format[0];
    s.comParity = parities.find(parity) == std::string::npos ? 0 : static_cast<unsigned>(parities.find(parity));
    s.comDataBits = o.format.size() > 1 && o.format[1] == '7' ? 1 : 0;
    s.comStopBits = o.format.size() > 2 && o.format[2] == '2' ? 1 : 0;
    s.comFlowControl = o.flow == "H" ? 2 : 0;
    s.byPass = o.bypass ? 1 : 0;
    s.autoEnterPin = o.pin.empty() ? 0 : 1;
    s.cpinPin = o.pin;
    return s;
}

// Messages go to the error stream; the dialogue too, when asked for.
class CliHost : public IConnectHost, public IFeatureHost {
public:
    CliHost(std::ostream& err, bool show, std::unique_ptr<CAtChnl>& device)
        : err_(err), show_(show), device_(device) {}
    void Message(const std::string& text) override { err_ << "quendal-cli: " << text << "\n"; }
    void ShowReceived(std::string_view bytes) override
    {
        if (show_)
            err_ << bytes;
    }
    void Disconnect() override { device_.reset(); }
    void StartReader() override {}

private:
    std::ostream& err_;
    bool show_;
    std::unique_ptr<CAtChnl>& device_;
};

void WriteJsonString(std::ostream& out, std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out << '"';
    for (const char c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        case '\t': out << "\\t"; break;
        default:
            if (b < 0x20 || b == 0x7F) {
                out << "\\u00" << kHex[b >> 4] << kHex[b & 0xF];
            } else {
                out << c;
            }
        }
    }
    out << '"';
}

int List(CAtChnl& channel, bool motorola, CliHost& host, std::ostream& out)
{
    CSmsInbox inbox;
    CSmsInbox::Outcome outcome;
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        outcome = inbox.GetInbox(&channel, motorola, host);
    }
    if (!outcome.fetchCompleted)
        return kExitRefused;
    for (const SmsInboxRecord& r : inbox.records()) {
        out << "{\"index\":" << r.index << ",\"status\":" << r.status << ",\"address\":";
        WriteJsonString(out, Utf16ToUtf8(Latin1ToUtf16(r.address)));
        out << ",\"date\":";
        WriteJsonString(out, Utf16ToUtf8(Latin1ToUtf16(r.date)));
        out << ",\"text\":";
        WriteJsonString(out, Utf16ToUtf8(r.wideText));
        out << "}\n";
    }
    out.flush();
    return kExitOk;
}

int Send(CAtChnl& channel, bool motorola, const Options& o, CliHost& host, std::ostream& out, std::ostream& err)
{
    const std::optional<std::u16string> text = Utf8ToUtf16(o.text);
    const std::optional<std::u16string> number = Utf8ToUtf16(o.number);
    if (!text || !number) {
        err << "quendal-cli: --number and --text must be UTF-8\n";
        return kExitFailure;
    }
    SmsTextMessage message;
    message.number = Utf16ToLatin1(*number);
    message.ucs2 = o.ucs2;
    if (o.ucs2) {
        message.wideText = *text;
    } else {
        message.text = Utf16ToLatin1(*text);
    }
    CSmsTextSender sender;
    CSmsTextSender::Outcome outcome;
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        outcome = sender.SendMsg(&channel, motorola, message, host);
    }
    if (outcome.status && !outcome.status->empty())
        out << *outcome.status << "\n";
    out.flush();
    return outcome.result && *outcome.result >= 0 ? kExitOk : kExitRefused;
}

}  // namespace

bool IsSmsCommand(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (kValueOptions.count(args[i])) {
            ++i;
            continue;
        }
        if (!args[i].empty() && args[i][0] == '-')
            continue;
        return args[i] == "sms";
    }
    return false;
}

int RunSmsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Options o;
    if (!Parse(args, o, err)) {
        err << kUsage;
        return kExitFailure;
    }
    std::unique_ptr<emu::PtyModule> module;
    if (o.virtualModule) {
        const auto profile = emu::ModuleProfile::ByName(o.profile);
        if (!profile) {
            err << "quendal-cli: no virtual module profile " << o.profile << "\n";
            return kExitFailure;
        }
        module = std::make_unique<emu::PtyModule>(*profile);
        std::string why;
        if (!module->Start(&why)) {
            err << "quendal-cli: cannot start the virtual module: " << why << "\n";
            return kExitFailure;
        }
        o.port = module->SlavePath();
    }

    std::unique_ptr<CAtChnl> device;
    ModuleIdentity identity;
    IdentityLines lines;
    CliHost host(err, o.show, device);
    CConnectSequence sequence(host, identity, lines);
    const ConnectResult connected = sequence.Run(SettingsFor(o), device, false);
    if (connected.outcome == ConnectOutcome::kNoChannel || connected.outcome == ConnectOutcome::kNoAnswer)
        return kExitFailure;
    if (connected.outcome != ConnectOutcome::kConnected || !device)
        return kExitRefused;

    const int status = o.action == "list" ? List(*device, identity.isMotorola, host, out)
                                          : Send(*device, identity.isMotorola, o, host, out, err);
    device.reset();  // the channel closes before the module goes away
    return status;
}
