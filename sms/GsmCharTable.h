#pragma once
// The GSM 7-bit default alphabet written in Latin-1, and its reverse for the
// encoder. The Greek capitals and the escape code have no Latin-1 character:
// their entries hold '?' and the encoder never produces them. The extension
// table behind the escape code is not supported.

#include <array>
#include <cstdint>

// Indexed by the 7-bit GSM code; each entry is a Latin-1 character code.
extern const std::array<std::uint8_t, 128> GsmCharTable;

// The GSM code of a Latin-1 character: the first table entry that holds it,
// the placeholder entries (0x10, 0x12 to 0x1B) not counted. A character the
// alphabet lacks ('[', '~', '{', tab, ...) becomes 0x2A ('*').
std::uint8_t GsmCodeOf(unsigned char latin1);
