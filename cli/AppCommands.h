#pragma once
// quendal-cli app: the terminal's "Download Plexa binary", "Transfer Data"
// and "Reflash the Module" from the command line, through the same classes.

#include <iosfwd>
#include <string>
#include <vector>

// True when the command line's command word is "app" (after the port and
// line options).
bool IsAppCommand(const std::vector<std::string>& args);

// Runs "[port and line options] app download FILE [--launch | --no-launch]",
// "app transfer FILE" or "app reflash FILE --port PORT --speed SPEED [--yes]":
// connects as the main window does, then runs the command. Progress goes to
// the error stream (a bar on a terminal, a line per 5 % otherwise). Returns
// 0 done, 1 refused or failed (the message says why), 2 a usage error, a
// port that cannot be opened or no answer.
int RunAppCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
