#pragma once
// quendal-cli consume: the consumption service from the command line, through
// the same classes and commands as the consumption window.

#include <iosfwd>
#include <string>
#include <vector>

// True when the command line's command word is "consume" (after the port and
// line options).
bool IsConsumeCommand(const std::vector<std::string>& args);

// Runs "[port and line options] consume show | general | rule | action ...":
// connects as the main window does, tests the module for the service, then
// prints the configuration as one JSON object or saves one change. Returns
// the exit status: 0 done, 1 refused (no service, the module refused, a value
// that cannot be sent), 2 a usage error, a port that cannot be opened or no
// answer.
int RunConsumeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
