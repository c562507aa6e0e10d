#pragma once
// quendal-cli pb, calls and call: the SIM phonebook, the last-dialled list
// and voice calls from the command line, through the same classes as the
// phonebook and calls windows.

#include <iosfwd>
#include <string>
#include <vector>

// True when the command line's command word is "pb", "calls" or "call".
bool IsPhonebookCommand(const std::vector<std::string>& args);

// Runs "[port and line options] pb list | pb add --number N --name NAME |
// pb modify --index I --number N --name NAME | pb delete --index I |
// calls list | call NUMBER [--hangup-after SECONDS]". Returns the exit
// status: 0 done (for call: the call was placed), 1 refused (invalid
// number or input, SIM not ready, the module refused), 2 a usage error, a
// port that cannot be opened or no answer.
int RunPhonebookCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
