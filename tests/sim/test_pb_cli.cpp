// quendal-cli pb, calls and call against the in-process virtual module.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliMain.h"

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

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(PbCli, ListsPrintEveryEntryAsJson)
{
    CliRun r = Cli({"--virtual", "pb", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "{\"index\":3,\"number\":\"+391\",\"name\":\"Home Office\"}\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"name\":\"Dr. Rossi\"")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"name\":\"Zoë\"")) << r.out;
    r = Cli({"--virtual", "calls", "list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "{\"index\":123,\"number\":\"+441234567890\",\"name\":\"\"}\n")) << r.out;
}

TEST(PbCli, EditsAndRefusals)
{
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    };
    const Row rows[] = {
        {{"pb", "add", "--number", "+441", "--name", "Zoë"}, 0, "entry added\n", ""},
        {{"pb", "modify", "--index", "3", "--number", "0123", "--name", "Office"}, 0, "entry modified\n", ""},
        {{"pb", "delete", "--index", "3"}, 0, "entry deleted\n", ""},
        {{"pb", "add", "--number", "12a4", "--name", "Ann"}, 1, "", "The telephone number must not have letters"},
        {{"pb", "add", "--number", "\"123", "--name", "Ann"}, 1, "", "must not contain quotes"},
        {{"pb", "add", "--number", "123", "--name", "Ann\"\rATD112;"}, 1, "", "must not contain quotes"},
        {{"pb", "add", "--number", "+441", "--name", "A name far too long"}, 1, "", "error in adding an entry"},
        {{"call", "12a4"}, 1, "", "The telephone number must not have letters"},
        {{"pb", "modify", "--number", "1", "--name", "x"}, 2, "", "usage"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {"--virtual"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, row.status) << row.args[1] << r.err;
        EXPECT_EQ(r.out, row.out) << row.args[1];
        EXPECT_TRUE(Has(r.err, row.err)) << row.args[1] << ": " << r.err;
    }
}

TEST(PbCli, CallPrintsTheReportLines)
{
    CliRun r = Cli({"--virtual", "call", "123"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "WAIT...\nOK\nNO CARRIER\n");
    r = Cli({"--virtual", "call", "123", "--hangup-after", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "WAIT...\nOK\nDisconnected\n");
    r = Cli({"--virtual", "--profile", "busy", "call", "123"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "WAIT...\nBUSY\n");
}

}  // namespace
