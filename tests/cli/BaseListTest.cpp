// The shipped base command list, every command through quendal-cli to the
// virtual module's default profile: no command ends in ERROR except those a
// real module refuses too, and the common reads answer with their values.

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliMain.h"
#include "PtyModule.h"

namespace {

// The commands of the list file: level markers, bold and italic marks,
// comments and group names left out; "<APN>" and "<MyNum>" filled in as the
// terminal does when its settings give them.
std::vector<std::string> BaseListCommands()
{
    std::ifstream file(QUENDAL_BASE_LIST);
    std::vector<std::string> commands;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::size_t i = line.find_first_not_of("; \t");
        if (i == std::string::npos || line.compare(i, 3, "<I>") == 0)
            continue;
        if (line.compare(i, 3, "<B>") == 0)
            i += 3;
        std::string command = line.substr(i);
        if (command.size() < 2 || (command.compare(0, 2, "AT") != 0 && command.compare(0, 2, "at") != 0))
            continue;
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"<APN>", "internet"},
                                          {"<MyNum>", "+15550101234"}}) {
            for (std::size_t at; (at = command.find(mark)) != std::string::npos;)
                command.replace(at, mark.size(), value);
        }
        commands.push_back(command);
    }
    return commands;
}

// Commands a real module in service refuses as well.
const std::set<std::string> kRefusedByRealModules = {
    "ATA",       // no call is ringing
    "AT+VTS=1",  // a tone needs a call in progress
    // The list selects the module's own storage ("ME", empty here) just
    // before: there is no message 1 to read or send.
    "AT+CMGR=1",
    "AT+CMSS=1",
    // The default module has no CAT-M1/NB-IoT radio: its IoT technology
    // command is refused in every form.
    "AT#WS46?",
    "AT#WS46=?",
    "AT#WS46=0",
    "AT#WS46=1",
    "AT#WS46=2",
};

TEST(BaseList, EveryCommandGetsARealisticAnswer)
{
    const std::vector<std::string> commands = BaseListCommands();
    ASSERT_GT(commands.size(), 100u) << "list not read from " << QUENDAL_BASE_LIST;

    emu::ModuleProfile profile = emu::ModuleProfile::KovraCellular();
    profile.defaultDelayMs = 0;
    profile.commandDelayMs.clear();
    // AT#SHDN switches the module off, as on a real one: the commands after
    // it go to a module switched on again.
    auto module = std::make_unique<emu::PtyModule>(profile);
    std::string why;
    ASSERT_TRUE(module->Start(&why)) << why;

    std::map<std::string, std::string> answers;
    for (std::string command : commands) {
        const std::string listed = command;
        // ATV0 would turn the results numeric for the rest of the run; V1
        // after it on the same line brings the words back (numeric results
        // are tested with the module model).
        if (command == "ATV0")
            command = "ATV0V1";
        // A command that prompts for a message is cancelled with ESC, as
        // the user does with Ins <ESC>.
        if (command.starts_with("AT+CMGS=") || command.starts_with("AT+CMGW="))
            command += "\r\x1b";
        std::ostringstream out, err;
        const int status = RunCli({"--port", module->SlavePath(), "at", command}, out, err);
        answers[listed] = out.str();
        const int expected = kRefusedByRealModules.count(listed) ? 1 : 0;
        EXPECT_EQ(status, expected) << listed << " answered:\n" << out.str() << err.str();
        if (listed == "AT#SHDN") {
            module = std::make_unique<emu::PtyModule>(profile);
            ASSERT_TRUE(module->Start(&why)) << why;
        }
    }

    // The reads a user runs first answer with their values.
    const std::pair<const char*, const char*> reads[] = {
        {"AT+CSQ", "+CSQ: 21,99"},
        {"AT+CREG?", "+CREG: 0,1"},
        {"AT+CGREG?", "+CGREG: 0,1"},
        {"AT+CEREG?", "+CEREG: 0,1"},
        {"AT+CFUN?", "+CFUN: 1"},
        {"AT+CGATT?", "+CGATT: 1"},
        {"AT+CGDCONT?", "+CGDCONT: 1,\"IP\",\"internet\""},
        {"AT+CCLK?", "+CCLK: \""},
        {"AT+CPBS?", "+CPBS: \"SM\""},
        {"AT+CPMS?", "+CPMS: \"SM\""},
        {"AT+COPS?", "+COPS: 0,0,\""},
        {"AT+CNUM", "+CNUM: \"\",\"+15550109000\",145"},
        {"AT+CMGW=\"+15550101234\"", "> "},
    };
    for (const auto& [command, value] : reads) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(answers.count(command)) << "not in the list";
        EXPECT_NE(answers[command].find(value), std::string::npos) << answers[command];
    }
}

}  // namespace
