// quendal-cli sms list / sms send against the in-process virtual module.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliMain.h"
#include "SmsCommands.h"

namespace {

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun Cli(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int status = RunCli(args, out, err);
    return {status, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(SmsCli, ListPrintsOneJsonObjectPerMessage)
{
    CliRun r = Cli({"--virtual", "sms", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "{\"index\":1,\"status\":1,\"address\":\"+33612345678\",\"date\":\"10-11-2024,13:28:54 +1\","
                        "\"text\":\"Rendez-vous au café à 18h, d'accord?\"}");
    EXPECT_EQ(lines[1], "{\"index\":2,\"status\":0,\"address\":\"+79161234567\",\"date\":\"12-11-2024,19:50:04 +2\","
                        "\"text\":\"Привет! Как дела?\"}");
    EXPECT_NE(lines[2].find("\"address\":\"Operator\""), std::string::npos);
    EXPECT_EQ(lines[5], "{\"index\":7,\"status\":2,\"address\":\"15550109876\",\"date\":\",\","
                        "\"text\":\"Draft: call me back after 5\"}");

    // Motorola's unquoted alpha field; an empty SIM.
    r = Cli({"--virtual", "--profile", "motorola", "sms", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 6u);
    r = Cli({"--virtual", "--profile", "empty-sim", "sms", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(SmsCli, SimWaitingForItsPin)
{
    CliRun r = Cli({"--virtual", "--profile", "sim-pin", "sms", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ME is waiting SIM PIN to be given"), std::string::npos) << r.err;
    r = Cli({"--virtual", "--profile", "sim-pin", "--pin", "1234", "sms", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out).size(), 6u);
}

TEST(SmsCli, Send)
{
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;  // a part of the error output; nullptr: empty
    };
    const Row rows[] = {
        {{"--virtual", "sms", "send", "--number", "+15550101234", "--text", "Café?"}, 0, "SMS message sent\n",
         nullptr},
        {{"--virtual", "--profile", "motorola", "sms", "send", "--number", "555-0101", "--text", "hi"}, 0,
         "SMS message sent\n", nullptr},
        {{"--virtual", "sms", "send", "--ucs2", "--number", "+7 916 123 45 67", "--text", "Привет"}, 0,
         "SMS message sent\n", nullptr},
        {{"--virtual", "sms", "send", "--number", "12a4", "--text", "hi"}, 1, "Error (-6) sending SMS message\n",
         "The telephone number must not have letters"},
        {{"--virtual", "sms", "send", "--ucs2", "--number", "+1555", "--text", std::string(71 * 2, 'x')}, 1, "",
         "Text too long for one SMS"},
        {{"--virtual", "sms", "send", "--ucs2", "--number", "", "--text", "x"}, 1, "",
         "there is no telephone number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.back());
        const CliRun r = Cli(row.args);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, row.out);
        if (row.err) {
            EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST(SmsCli, Usage)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--virtual", "sms"},
             {"--virtual", "sms", "send", "--number", "1"},
             {"--virtual", "sms", "list", "--text", "x"},
             {"sms", "list"},
             {"--virtual", "sms", "delete"}}) {
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("sms list"), std::string::npos);
    }
    EXPECT_TRUE(IsSmsCommand({"--port", "/dev/ttyUSB0", "--speed", "9600", "sms", "list"}));
    EXPECT_FALSE(IsSmsCommand({"--port", "sms", "at", "AT"}));
    EXPECT_FALSE(IsSmsCommand({"--virtual", "at", "sms"}));
}

}  // namespace
