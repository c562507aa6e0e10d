#include "PduCommands.h"

#include <cstdint>
#include <ostream>
#include <string_view>

#include "CSmsPduCodec.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: quendal-cli pdu decode HEX\n"
    "       quendal-cli pdu encode --number N --text T [--ucs2] [--no-number]\n"
    "  decode         print the fields of an SMS-DELIVER or SMS-SUBMIT PDU as JSON;\n"
    "                 exit 0 decoded, 1 not (the JSON carries the negative result)\n"
    "  encode         print the SMS-SUBMIT PDU of a text (UTF-8), as the PDU page builds it\n"
    "  --number N     destination; a \"+\" makes it international\n"
    "  --text T       message text: at most 160 GSM characters, or 70 with --ucs2\n"
    "  --ucs2         send the text as UCS2 instead of the GSM 7-bit alphabet\n"
    "  --no-number    leave the destination empty (--number may then be left out)\n";

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Latin1ToUtf8(std::string_view s) {
    std::string out;
    for (const char c : s) AppendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

// Surrogate pairs joined; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t u = s[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

// Strict UTF-8 to code points; false on a malformed sequence.
bool DecodeUtf8(std::string_view s, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t cp;
        if (b < 0x80) {
            extra = 0;
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= static_cast<std::size_t>(extra)) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const bool overlong = (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out += cp;
        i += 1 + extra;
    }
    return true;
}

std::u16string ToUtf16(const std::u32string& cps) {
    std::u16string out;
    for (const char32_t cp : cps) {
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// The single-byte text the 7-bit encoder takes. UTF-8 input is turned into
// Latin-1 (characters beyond it become '*', which the GSM alphabet has);
// anything else is taken byte for byte.
std::string ToLatin1(std::string_view s) {
    std::u32string cps;
    if (!DecodeUtf8(s, cps)) return std::string(s);
    std::string out;
    for (const char32_t cp : cps) out += cp <= 0xFF ? static_cast<char>(cp) : '*';
    return out;
}

// A JSON string of UTF-8 text.
void WriteJsonString(std::ostream& out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out << '"';
    for (const char c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\b': out << "\\b"; break;
        case '\f': out << "\\f"; break;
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

int Decode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 2) {
        err << kUsage;
        return kExitUsage;
    }
    CSmsPduCodec codec;
    codec.Reset();
    const int result = codec.DecodePdu(args[1]);

    const std::string text = codec.alphabet == CSmsPduCodec::kAlphabetUcs2 ? Utf16ToUtf8(codec.decodedWideText)
                                                                            : Latin1ToUtf8(codec.decodedText);
    out << "{\"result\":" << result << ",\"incoming\":" << codec.incoming << ",\"smscNumber\":";
    WriteJsonString(out, Latin1ToUtf8(codec.smscNumber));
    out << ",\"address\":";
    WriteJsonString(out, Latin1ToUtf8(codec.address));
    out << ",\"alphabet\":" << codec.alphabet << ",\"dataCoding\":" << codec.dataCoding << ",\"text\":";
    WriteJsonString(out, text);
    out << ",\"date\":";
    WriteJsonString(out, Latin1ToUtf8(codec.dateText));
    out << ",\"time\":";
    WriteJsonString(out, Latin1ToUtf8(codec.timeText));
    out << ",\"headerElements\":[";
    for (int i = 0; i < codec.headerElements.count; ++i) {
        const SmsHeaderElement& e = codec.headerElements.records[i];
        out << (i ? "," : "") << "{\"type\":" << e.type << ",\"values\":[" << e.values[0] << ',' << e.values[1]
            << ',' << e.values[2] << "]}";
    }
    out << "]}\n";
    return result == CSmsPduCodec::kDecoded ? kExitOk : kExitError;
}

int Encode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string number;
    std::string text;
    bool haveNumber = false;
    bool haveText = false;
    bool ucs2 = false;
    bool noNumber = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if ((a == "--number" || a == "--text") && i + 1 >= args.size()) {
            err << "quendal-cli: " << a << " needs a value\n";
            return kExitUsage;
        }
        if (a == "--number") {
            number = args[++i];
            haveNumber = true;
        } else if (a == "--text") {
            text = args[++i];
            haveText = true;
        } else if (a == "--ucs2") {
            ucs2 = true;
        } else if (a == "--no-number") {
            noNumber = true;
        } else {
            err << "quendal-cli: unknown pdu encode option " << a << "\n" << kUsage;
            return kExitUsage;
        }
    }
    if (!haveText || (!haveNumber && !noNumber)) {
        err << kUsage;
        return kExitUsage;
    }

    CSmsPduCodec codec;
    std::string userText;
    if (ucs2) {
        std::u32string cps;
        if (!DecodeUtf8(text, cps)) {
            err << "quendal-cli: --text is not valid UTF-8\n";
            return kExitUsage;
        }
        const std::u16string wide = ToUtf16(cps);
        if (!CSmsPduCodec::FitsOneSms(wide)) {
            err << CSmsPduCodec::kTextTooLong << "\n";
            return kExitError;
        }
        userText = CSmsPduCodec::EncodeUcs2Hex(wide);
        codec.alphabet = CSmsPduCodec::kAlphabetUcs2;
    } else {
        userText = ToLatin1(text);
        codec.alphabet = CSmsPduCodec::kAlphabet7Bit;
    }
    if (!CSmsPduCodec::FitsOneSms(userText, ucs2)) {
        err << CSmsPduCodec::kTextTooLong << "\n";
        return kExitError;
    }
    out << codec.EncodeSubmit(number, userText, noNumber) << "\n";
    return kExitOk;
}

}  // namespace

int RunPduCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty() && args[0] == "decode") return Decode(args, out, err);
    if (!args.empty() && args[0] == "encode") return Encode(args, out, err);
    err << kUsage;
    return kExitUsage;
}
