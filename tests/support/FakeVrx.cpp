// Stands in for the maker's flashing tool: writes its working folder and its
// arguments, one per line, to the file named by QUENDAL_FAKE_VRX_RECORD.

#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    const char* record = std::getenv("QUENDAL_FAKE_VRX_RECORD");
    if (!record)
        return 1;
    const std::string partial = std::string(record) + ".part";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << std::filesystem::current_path().string() << "\n";
        for (int i = 1; i < argc; ++i)
            out << argv[i] << "\n";
    }
    // Appears complete or not at all.
    std::filesystem::rename(partial, record);
    return 0;
}
