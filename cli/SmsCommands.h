#pragma once
// quendal-cli sms: the inbox and the text page's send from the command line,
// through the same classes as the SMS window.

#include <iosfwd>
#include <string>
#include <vector>

// True when the command line's command word is "sms" (after the port and
// line options).
bool IsSmsCommand(const std::vector<std::string>& args);

// Runs "[port and line options] sms list" or "... sms send --number N
// --text T [--ucs2]": connects as the main window does, then lists the
// SIM's messages (one JSON object per line) or sends one. Returns the exit
// status: 0 done, 1 refused (module not accepted, SIM not ready, send
// failed, text too long), 2 a usage error, a port that cannot be opened or
// no answer.
int RunSmsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
