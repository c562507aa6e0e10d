#include "SmsCommands.h"
#include "CliCommon.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>

#include "CAtChnl.h"
#include "CSmsInbox.h"
#include "CSmsSend.h"
#include "ConnectSequence.h"
#include "DeviceLock.h"
#include "PtyModule.h"
#include "SimCheck.h"
#include "SmsText.h"

namespace {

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

struct Options : ModuleOptions {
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
        const int taken = TakeModuleOption(args, i, o, err);
        if (taken < 0) {
            return false;
        } else if (taken > 0) {
            // a module option (the SMS exchanges keep their own time-outs)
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
    return CheckPortChoice(o, err);
}

int List(CModuleSession& session, CAtChnl& channel, bool motorola, CliHost& host, std::ostream& out)
{
    CSmsInbox inbox;
    inbox.setSession(&session);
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
    return CommandWord(args) == "sms";
}

int RunSmsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Options o;
    if (!Parse(args, o, err)) {
        err << kUsage;
        return kExitFailure;
    }
    std::unique_ptr<emu::PtyModule> module;
    if (!StartVirtualModule(o, module, err))
        return kExitFailure;

    CliSession run(err, err, o.show);
    const ConnectOutcome outcome = run.Connect(o);
    if (outcome != ConnectOutcome::kConnected || !run.session.device)
        return CliSession::FailureStatus(outcome);

    CAtChnl& device = *run.session.device;
    const bool motorola = run.session.identity.isMotorola;
    const int status = o.action == "list" ? List(run.session, device, motorola, run.host, out)
                                          : Send(device, motorola, o, run.host, out, err);
    run.Close();  // the channel closes before the module goes away
    return status;
}
