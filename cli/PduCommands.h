#pragma once
// quendal-cli pdu: the SMS PDU codec from the command line.

#include <iosfwd>
#include <string>
#include <vector>

// Runs "pdu decode HEX" or "pdu encode --number N --text T [--ucs2]
// [--no-number]"; args start after the word "pdu". Returns the exit status:
// 0 done, 1 the PDU does not decode or the text does not fit one SMS, 2 a
// usage error.
int RunPduCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
