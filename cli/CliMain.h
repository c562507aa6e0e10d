#pragma once
// quendal-cli: drives a module from the command line through the same channel
// and exchange code as the windows.

#include <iosfwd>
#include <string>
#include <vector>

// Runs the command line (without the program name). Returns the exit status:
// 0 every command answered OK, 1 a command answered ERROR, 2 a time-out, a
// port that cannot be opened, or a usage error. `outIsTerminal`: `out` is a
// terminal, where module output is shown with its control bytes escaped.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool outIsTerminal = false);
