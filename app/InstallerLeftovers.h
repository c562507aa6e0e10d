#pragma once
// Removes what the installer leaves behind in its temporary folder. Only the
// Windows installer leaves anything; elsewhere this does nothing.
void RemoveInstallerLeftovers();
