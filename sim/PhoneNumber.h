#pragma once
// The telephone number rule of the phonebook, calls, SMS and consumption
// windows.

#include <string>
#include <string_view>

// True when the number may be sent: '+', '*' and '#' appear at most as the
// first character, every later character is a digit or '-', and the first
// character is not a letter. An empty number passes.
bool IsValidPhoneNumber(std::string_view number);

// The number without the separators ' ', '_' and '-', as it goes into a PDU.
std::string StripNumberSeparators(std::string_view number);
