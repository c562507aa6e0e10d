#include "InstallerLeftovers.h"

#include <filesystem>
#include <system_error>

void RemoveInstallerLeftovers()
{
#ifdef _WIN32
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path folder = "c:\\temp\\QNDLtemp";
    fs::remove(folder / "Vrx Ver_2.0.23 - ZNK_2.0.39.exe", ignored);
    fs::remove(folder / "ModifyMsiToEnableLaunchApplication.js", ignored);
    // Removes the folder only when it is empty now; no message either way.
    fs::remove(folder, ignored);
#endif
}
