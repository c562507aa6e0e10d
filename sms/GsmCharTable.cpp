#include "GsmCharTable.h"

namespace {

constexpr std::array<std::uint8_t, 128> MakeTable() {
    std::array<std::uint8_t, 128> t{};
    for (int i = 0; i < 128; ++i) t[i] = static_cast<std::uint8_t>(i);
    // Codes 0x00 to 0x1F: accented letters, the Greek capitals (no Latin-1
    // form, shown as '?') and the escape code 0x1B.
    const std::uint8_t low[32] = {
        0x40, 0xA3, 0x24, 0xA5, 0xE8, 0xE9, 0xF9, 0xEC,  // @ £ $ ¥ è é ù ì
        0xF2, 0xC7, 0x0A, 0xD8, 0xF8, 0x0D, 0xC5, 0xE5,  // ò Ç LF Ø ø CR Å å
        0x3F, 0x5F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,  // Δ _ Φ Γ Λ Ω Π Ψ
        0x3F, 0x3F, 0x3F, 0x3F, 0xC6, 0xE6, 0xDF, 0xC9,  // Σ Θ Ξ ESC Æ æ ß É
    };
    for (int i = 0; i < 32; ++i) t[i] = low[i];
    // 0x24 is the currency sign in the alphabet; '$' is kept there as well.
    t[0x40] = 0xA1;  // ¡
    t[0x5B] = 0xC4;  // Ä
    t[0x5C] = 0xD6;  // Ö
    t[0x5D] = 0xD1;  // Ñ
    t[0x5E] = 0xDC;  // Ü
    t[0x5F] = 0xA7;  // §
    t[0x60] = 0xBF;  // ¿
    t[0x7B] = 0xE4;  // ä
    t[0x7C] = 0xF6;  // ö
    t[0x7D] = 0xF1;  // ñ
    t[0x7E] = 0xFC;  // ü
    t[0x7F] = 0xE0;  // à
    return t;
}

constexpr std::array<std::uint8_t, 128> kTable = MakeTable();

constexpr bool IsPlaceholder(int code) { return code == 0x10 || (code >= 0x12 && code <= 0x1B); }

constexpr std::array<std::uint8_t, 256> MakeReverse() {
    std::array<std::uint8_t, 256> r{};
    std::array<bool, 256> seen{};
    for (auto& v : r) v = 0x2A;
    for (int code = 0; code < 128; ++code) {
        if (IsPlaceholder(code)) continue;
        const std::uint8_t ch = kTable[code];
        if (!seen[ch]) {
            seen[ch] = true;
            r[ch] = static_cast<std::uint8_t>(code);
        }
    }
    return r;
}

constexpr std::array<std::uint8_t, 256> kReverse = MakeReverse();

}  // namespace

const std::array<std::uint8_t, 128> GsmCharTable = kTable;

std::uint8_t GsmCodeOf(unsigned char latin1) { return kReverse[latin1]; }
