// quendal-cli pdu decode / encode, run through RunPduCommand.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "PduCommands.h"

namespace {

struct CliCase {
    const char* label;
    std::vector<std::string> args;
    int exit;
    std::string out;
    std::string err;  // empty: nothing on stderr; "*": anything but nothing
};

void RunCase(const CliCase& c) {
    SCOPED_TRACE(c.label);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunPduCommand(c.args, out, err), c.exit);
    EXPECT_EQ(out.str(), c.out);
    if (c.err == "*") {
        EXPECT_NE(err.str(), "");
    } else {
        EXPECT_EQ(err.str(), c.err);
    }
}

std::string Json(const std::string& fields) { return "{" + fields + "}\n"; }

TEST(PduCli, Decode) {
    const CliCase cases[] = {
        {"deliver with an '@'",
         {"decode", "07915155100002F0040B915155101032F4000042102170021540" "08C834808E2ECBCB"},
         0,
         Json(R"("result":0,"incoming":1,"smscNumber":"15550100200","address":"+15550101234","alphabet":0,)"
              R"("dataCoding":0,"text":"Hi@there","date":"12-01-2024","time":"07:20:51 +1","headerElements":[])"),
         ""},
        {"UCS2 text in UTF-8",
         {"decode", "07915155100002F0040B915155101032F40008421021700215210420AC0041"},
         0,
         Json(R"("result":0,"incoming":1,"smscNumber":"15550100200","address":"+15550101234","alphabet":2,)"
              R"("dataCoding":8,"text":"€A","date":"12-01-2024","time":"07:20:51 +3","headerElements":[])"),
         ""},
        {"Latin-1 letters in UTF-8, submit",
         {"decode", "0011000b915155101032F40000be048F02640B"},
         0,
         Json(R"("result":0,"incoming":0,"smscNumber":"0","address":"+15550101234","alphabet":0,)"
              R"("dataCoding":0,"text":"åé?Ä","date":"","time":"","headerElements":[])"),
         ""},
        {"concatenation and ringtone header",
         {"decode", "07915155100002F0440B915155101032F4000042102170021540100B000311020105041581000020D3"},
         0,
         Json(R"("result":0,"incoming":1,"smscNumber":"15550100200","address":"+15550101234","alphabet":0,)"
              R"("dataCoding":0,"text":"Hi","date":"12-01-2024","time":"07:20:51 +1","headerElements":)"
              R"([{"type":1,"values":[17,2,1]},{"type":2,"values":[0,0,0]}])"),
         ""},
        {"JSON escapes",
         {"decode", "0011000b915155101032F40008be0a0022005C0001000D0041"},
         0,
         Json(R"("result":0,"incoming":0,"smscNumber":"0","address":"+15550101234","alphabet":2,)"
              R"("dataCoding":8,"text":"\"\\\u0001\rA","date":"","time":"","headerElements":[])"),
         ""},
        {"malformed: result in the JSON, exit 1",
         {"decode", "0011"},
         1,
         Json(R"("result":-17,"incoming":0,"smscNumber":"0","address":"","alphabet":0,)"
              R"("dataCoding":0,"text":"","date":"","time":"","headerElements":[])"),
         ""},
        {"no PDU", {"decode"}, 2, "", "*"},
        {"two PDUs", {"decode", "0011", "0011"}, 2, "", "*"},
    };
    for (const CliCase& c : cases) RunCase(c);
}

TEST(PduCli, Encode) {
    const std::string tooLong = "Text too long for one SMS (at most 160 GSM or 70 UCS2 characters)\n";
    std::string ucs2Text71;
    for (int i = 0; i < 71; ++i) ucs2Text71 += "é";
    std::string ucs2Text70 = ucs2Text71.substr(2);

    const CliCase cases[] = {
        {"7-bit, international number",
         {"encode", "--number", "+15550101234", "--text", "abc"},
         0,
         "0011000b915155101032F40000be0361F118\n",
         ""},
        {"UCS2 from UTF-8",
         {"encode", "--number", "+15550101234", "--text", "€A", "--ucs2"},
         0,
         "0011000b915155101032F40008be0420AC0041\n",
         ""},
        {"no number",
         {"encode", "--no-number", "--text", "abc"},
         0,
         "0011000081" "0000be0361F118\n",
         ""},
        {"UTF-8 letter to its GSM code",
         {"encode", "--number", "1", "--text", "é"},
         0,
         "0011000181F10000be0105\n",
         ""},
        {"empty text: no user data",
         {"encode", "--number", "1", "--text", ""},
         0,
         "0011000181F10000be00\n",
         ""},
        {"160 characters fit", {"encode", "--number", "1", "--text", std::string(160, 'a')}, 0, "*", ""},
        {"161 characters", {"encode", "--number", "1", "--text", std::string(161, 'a')}, 1, "", tooLong},
        {"161 characters written with 2-byte letters",
         {"encode", "--number", "1", "--text", ucs2Text71 + ucs2Text71 + std::string(19, 'a')},
         1,
         "",
         tooLong},
        {"70 UCS2 characters fit", {"encode", "--number", "1", "--text", ucs2Text70, "--ucs2"}, 0, "*", ""},
        {"71 UCS2 characters", {"encode", "--number", "1", "--text", ucs2Text71, "--ucs2"}, 1, "", tooLong},
        {"UCS2 text not UTF-8", {"encode", "--number", "1", "--text", "\xE9", "--ucs2"}, 2, "", "*"},
        {"no number", {"encode", "--text", "abc"}, 2, "", "*"},
        {"no text", {"encode", "--number", "1"}, 2, "", "*"},
        {"option without its value", {"encode", "--number", "1", "--text"}, 2, "", "*"},
        {"unknown option", {"encode", "--number", "1", "--text", "a", "--flash"}, 2, "", "*"},
        {"unknown command", {"frobnicate"}, 2, "", "*"},
        {"nothing", {}, 2, "", "*"},
    };
    for (const CliCase& c : cases) {
        if (c.out == "*") {
            SCOPED_TRACE(c.label);
            std::ostringstream out;
            std::ostringstream err;
            EXPECT_EQ(RunPduCommand(c.args, out, err), c.exit);
            EXPECT_NE(out.str(), "");
            EXPECT_EQ(err.str(), "");
        } else {
            RunCase(c);
        }
    }
}

// What encode prints, decode reads back.
TEST(PduCli, EncodeThenDecode) {
    std::ostringstream pdu;
    std::ostringstream err;
    ASSERT_EQ(RunPduCommand({"encode", "--number", "+15550101234", "--text", "Ünïcode café\r"}, pdu, err), 0);
    std::string hex = pdu.str();
    hex.pop_back();
    std::ostringstream json;
    ASSERT_EQ(RunPduCommand({"decode", hex}, json, err), 0);
    EXPECT_NE(json.str().find(R"("text":"Ün*code café\r")"), std::string::npos) << json.str();
}

}  // namespace
