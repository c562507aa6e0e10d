#pragma once
// quendal-cli ports: the connection-settings port list, built by the same code
// as the "Settings" window's "COM Port" list.

#include <iosfwd>
#include <string>
#include <vector>

class IDeviceSource;

// Runs "ports [--json]" (`operands` follow the word "ports"). Returns the exit
// status: 0 listed, 2 a usage error.
int RunPortsCommand(const std::vector<std::string>& operands, std::ostream& out, std::ostream& err);

// Prints the list from `source`: one entry per line as the window shows it,
// or with `json` one object per line with "port" and "description".
void PrintPorts(IDeviceSource& source, bool json, std::ostream& out);
