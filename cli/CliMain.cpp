#include "CliMain.h"

#include <cstdlib>
#include <memory>
#include <ostream>

#include "AtExchange.h"
#include "CAtChnl.h"
#include "PtyModule.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitFailure = 2;

const char kUsage[] =
    "usage: quendal-cli [--port PATH | --virtual] [--speed BPS] [--format PDS] [--flow H|C|S|N]\n"
    "                   [--timeout MS] at CMD [CMD...]\n"
    "  --port PATH    serial port to open (a path, or a name under /dev)\n"
    "  --virtual      start the virtual module in-process and use it\n"
    "  --speed BPS    line speed, default 115200\n"
    "  --format PDS   parity (N E O M S), data bits, stop bits; default N81\n"
    "  --flow F       H hardware, C CTS only, S XON/XOFF, N none; default H\n"
    "  --timeout MS   time to wait for each answer, default 3000\n"
    "  at CMD...      send each command (CR added) and print everything received\n";

struct Options {
    std::string port;
    bool virtualModule = false;
    std::string speed = "115200";
    std::string format = "N81";
    std::string flow = "H";
    unsigned timeoutMs = 3000;
    std::string command;
    std::vector<std::string> operands;
};

bool Parse(const std::vector<std::string>& args, Options& o, std::ostream& err) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                err << "quendal-cli: " << a << " needs a value\n";
                return false;
            }
            into = args[++i];
            return true;
        };
        if (a == "--port") {
            if (!value(o.port)) return false;
        } else if (a == "--virtual") {
            o.virtualModule = true;
        } else if (a == "--speed") {
            if (!value(o.speed)) return false;
        } else if (a == "--format") {
            if (!value(o.format)) return false;
        } else if (a == "--flow") {
            if (!value(o.flow)) return false;
        } else if (a == "--timeout") {
            std::string t;
            if (!value(t)) return false;
            o.timeoutMs = static_cast<unsigned>(std::strtoul(t.c_str(), nullptr, 10));
        } else if (a == "--help" || a == "-h") {
            return false;
        } else if (o.command.empty() && !a.empty() && a[0] != '-') {
            o.command = a;
        } else if (!o.command.empty()) {
            o.operands.push_back(a);
        } else {
            err << "quendal-cli: unknown option " << a << "\n";
            return false;
        }
    }
    if (o.command != "at" || o.operands.empty()) return false;
    if (o.port.empty() == !o.virtualModule) {
        err << "quendal-cli: give either --port PATH or --virtual\n";
        return false;
    }
    return true;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    if (!Parse(args, o, err)) {
        err << kUsage;
        return kExitFailure;
    }

    std::unique_ptr<emu::PtyModule> module;
    if (o.virtualModule) {
        module = std::make_unique<emu::PtyModule>();
        std::string why;
        if (!module->Start(&why)) {
            err << "quendal-cli: cannot start the virtual module: " << why << "\n";
            return kExitFailure;
        }
        o.port = module->SlavePath();
    }

    CChnlConfig config;
    config.ChnlType = CChnlConfig::kTypeSerial;
    config.ChnlPort = o.port;
    config.ChnlSpeed = o.speed;
    config.ChnlFormat = o.format;
    config.ChnlFlow = o.flow;
    CAtChnl channel(config);
    if (!channel.IsInited()) {
        err << "quendal-cli: " << o.port << ":" << channel.GetErrorText() << "\n";
        if (channel.device() && !channel.device()->systemErrorText().empty())
            err << "quendal-cli: " << channel.device()->systemErrorText() << "\n";
        return kExitFailure;
    }

    int status = kExitOk;
    for (const std::string& command : o.operands) {
        const AtExchangeResult r = AtExchange(channel, command + "\r", "OK", "ERROR", o.timeoutMs);
        out << r.received;
        if (!r.received.empty() && r.received.back() != '\n') out << "\n";
        if (r.status == AtExchangeResult::kSecond) {
            status = std::max(status, kExitError);
        } else if (r.status != AtExchangeResult::kFirst) {
            err << "quendal-cli: no answer to " << command << " within " << o.timeoutMs << " ms"
                << (channel.IsLinkLost() ? " (the port went away)" : "") << "\n";
            return kExitFailure;
        }
    }
    out.flush();
    return status;
}
