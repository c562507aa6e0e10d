#include "PhoneNumber.h"

namespace {

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool IsValidPhoneNumber(std::string_view number)
{
    if (number.empty())
        return true;
    const std::size_t special = number.find_first_of("+*#");
    if (special != std::string_view::npos && special != 0)
        return false;
    for (std::size_t i = 1; i < number.size(); ++i) {
        const char c = number[i];
        if (!(c >= '0' && c <= '9') && c != '-')
            return false;
    }
    return !IsAsciiLetter(number[0]);
}

std::string StripNumberSeparators(std::string_view number)
{
    std::string out;
    for (const char c : number) {
        if (c != ' ' && c != '_' && c != '-')
            out += c;
    }
    return out;
}
