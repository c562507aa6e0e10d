// Command handlers and the module profiles built from them. A new command is
// a handler plus a table entry; a new profile is a factory plus a row in kProfiles.

#include "ModuleModel.h"

namespace emu {
namespace {

using Form = Command::Form;

// 27.007 error codes used here.
constexpr int kCmeNotAllowed = 3;
constexpr int kCmeSimNotInserted = 10;
constexpr int kCmeSimPinRequired = 11;
constexpr int kCmeSimPukRequired = 12;
constexpr int kCmeIncorrectPassword = 16;

// The error a SIM-dependent command gets in the current SIM state; 0 when the SIM is ready.
int SimError(const ModuleState& s) {
    if (s.simState.empty()) return kCmeSimNotInserted;
    if (s.simState == "READY") return 0;
    if (s.simState == "SIM PIN") return kCmeSimPinRequired;
    if (s.simState == "SIM PUK") return kCmeSimPukRequired;
    return kCmeNotAllowed;
}

std::string Unquote(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

// E, V: no digit or 0 clears the setting, 1 sets it.
CommandHandler Switch(bool ModuleState::*field) {
    return [field](const Command& c, const ModuleProfile&, ModuleState& s) {
        if (c.form != Form::Action) return Reply::Error();
        if (c.number.empty() || c.number == "0") {
            s.*field = false;
        } else if (c.number == "1") {
            s.*field = true;
        } else {
            return Reply::Error();
        }
        return Reply::Ok();
    };
}

// Z, &F: back to the profile's settings.
Reply Reset(const Command& c, const ModuleProfile& p, ModuleState& s) {
    if (c.form != Form::Action || !(c.number.empty() || c.number == "0")) return Reply::Error();
    s = InitialState(p);
    return Reply::Ok();
}

Reply Identification(const Command& c, const ModuleProfile& p, ModuleState&) {
    if (c.form != Form::Action || c.number.size() > 3) return Reply::Error();
    const int n = c.number.empty() ? 0 : std::stoi(c.number);
    auto it = p.identification.find(n);
    return it == p.identification.end() ? Reply::Error() : Reply::Ok(it->second);
}

// An identity value as one information line; ERROR when the profile has none.
CommandHandler Value(std::string ModuleProfile::*field, std::string prefix = {}) {
    return [field, prefix](const Command& c, const ModuleProfile& p, ModuleState&) {
        const std::string& value = p.*field;
        if (value.empty()) return Reply::Error();
        if (c.form == Form::Test) return Reply::Ok();
        if (c.form != Form::Action) return Reply::Error();
        return Reply::Ok({prefix + value});
    };
}

// As Value, readable only with the SIM ready.
CommandHandler SimValue(std::string ModuleProfile::*field, std::string prefix = {}) {
    auto value = Value(field, prefix);
    return [value](const Command& c, const ModuleProfile& p, ModuleState& s) {
        if (c.form == Form::Action) {
            if (const int err = SimError(s)) return Reply::Cme(err);
        }
        return value(c, p, s);
    };
}

// The SIM number is readable whenever a SIM is inserted, PIN or not.
Reply Iccid(const Command& c, const ModuleProfile& p, ModuleState& s) {
    if (c.form == Form::Action && s.simState.empty()) return Reply::Cme(kCmeSimNotInserted);
    return Value(&ModuleProfile::iccid, "+CCID: ")(c, p, s);
}

Reply Bands(const Command& c, const ModuleProfile& p, ModuleState& s) {
    if (p.supportedBands.empty()) return Reply::Error();
    switch (c.form) {
        case Form::Test:
            return Reply::Ok({"#BND: " + p.supportedBands});
        case Form::Read:
            return Reply::Ok({"#BND: " + s.currentBands});
        case Form::Set:
            if (c.args.empty()) return Reply::Error();
            s.currentBands = c.args;
            return Reply::Ok();
        case Form::Action:
            break;
    }
    return Reply::Error();
}

Reply Ylc(const Command& c, const ModuleProfile& p, ModuleState&) {
    if (c.form != Form::Read || p.ylc.empty()) return Reply::Error();
    return Reply::Ok({p.ylc});
}

Reply SoftwarePackage(const Command& c, const ModuleProfile& p, ModuleState&) {
    if (p.firmwarePackage.empty()) return Reply::Error();
    if (c.form == Form::Test) return Reply::Ok();
    if (c.form != Form::Action) return Reply::Error();
    return Reply::Ok(p.firmwarePackage);
}

Reply Pin(const Command& c, const ModuleProfile& p, ModuleState& s) {
    switch (c.form) {
        case Form::Test:
            return Reply::Ok();
        case Form::Read:
            if (s.simState.empty()) return Reply::Cme(kCmeSimNotInserted);
            return Reply::Ok({"+CPIN: " + s.simState});
        case Form::Set: {
            if (s.simState.empty()) return Reply::Cme(kCmeSimNotInserted);
            if (s.simState != "SIM PIN") return Reply::Cme(kCmeNotAllowed);
            const std::string pin = Unquote(std::string_view(c.args).substr(0, c.args.find(',')));
            if (pin != p.simPin) return Reply::Cme(kCmeIncorrectPassword);
            s.simState = "READY";
            return Reply::Ok();
        }
        case Form::Action:
            break;
    }
    return Reply::Error();
}

Reply ErrorReporting(const Command& c, const ModuleProfile&, ModuleState& s) {
    switch (c.form) {
        case Form::Test:
            return Reply::Ok({"+CMEE: (0,1)"});
        case Form::Read:
            return Reply::Ok({"+CMEE: " + std::to_string(s.cmee)});
        case Form::Set:
            if (c.args == "0" || c.args.empty()) {
                s.cmee = 0;
            } else if (c.args == "1") {
                s.cmee = 1;
            } else {
                return Reply::Error();
            }
            return Reply::Ok();
        case Form::Action:
            break;
    }
    return Reply::Error();
}

// V.250 basics plus the 27.007 identity and SIM commands.
std::map<std::string, CommandHandler> CellularCommands() {
    return {
        {"E", Switch(&ModuleState::echo)},
        {"V", Switch(&ModuleState::verbose)},
        {"Z", Reset},
        {"&F", Reset},
        {"I", Identification},
        {"+CMEE", ErrorReporting},
        {"+CGMI", Value(&ModuleProfile::manufacturer)},
        {"+GMI", Value(&ModuleProfile::manufacturer)},
        {"+CGMM", Value(&ModuleProfile::model)},
        {"+GMM", Value(&ModuleProfile::model)},
        {"+CGMR", Value(&ModuleProfile::firmware)},
        {"+GMR", Value(&ModuleProfile::firmware)},
        {"+CGSN", Value(&ModuleProfile::imei)},
        {"+GSN", Value(&ModuleProfile::imei)},
        {"+CIMI", SimValue(&ModuleProfile::imsi)},
        {"#CIMI", SimValue(&ModuleProfile::imsi, "#CIMI: ")},
        {"+CCID", Iccid},
        {"#BND", Bands},
        {"+YLC", Ylc},
        {"#SWPKGV", SoftwarePackage},
        {"+CPIN", Pin},
    };
}

struct ProfileEntry {
    const char* name;
    ModuleProfile (*make)();
};

constexpr ProfileEntry kProfiles[] = {
    {"kovra", &ModuleProfile::KovraCellular},
};

}  // namespace

ModuleProfile ModuleProfile::KovraCellular() {
    ModuleProfile p;
    p.name = "kovra";
    p.manufacturer = "Kovra";
    p.model = "KC200-EU";
    p.firmware = "31.04.112";
    p.firmwarePackage = {"31.04.112-P1B.310400", "M1B.310401", "P1B.310400", "A1B.310011"};
    p.imei = "354982104127361";
    p.imsi = "222015602268012";
    p.iccid = "89390119021234567892";
    // Band selection: 2G band set, UMTS band set, LTE band mask (B1, B3, B5, B8, B20).
    p.supportedBands = "(0-9),(0-27),(1-134217727)";
    p.currentBands = "5,15,524437";
    p.ylc = "+YLC: 0";
    p.identification = {
        {0, {"KC200-EU"}}, {1, {"KC200"}}, {2, {}}, {3, {"31.04.112"}}, {4, {"KC200-EU"}}, {6, {"1.02"}},
    };
    p.defaultDelayMs = 10;
    p.commandDelayMs = {{"+CCID", 30}, {"#SWPKGV", 60}};
    p.commands = CellularCommands();
    return p;
}

std::optional<ModuleProfile> ModuleProfile::ByName(std::string_view name) {
    for (const auto& entry : kProfiles) {
        if (name == entry.name) return entry.make();
    }
    return std::nullopt;
}

std::vector<std::string> ModuleProfile::Names() {
    std::vector<std::string> names;
    for (const auto& entry : kProfiles)
        names.emplace_back(entry.name);
    return names;
}

}  // namespace emu
