#pragma once
// Where the command lists live and how they are read and written. The data
// directory is fixed per platform; the program creates it when it is missing
// and puts the shipped base list there on its first start.

#include <string>
#include <string_view>

namespace cmdlist {

inline constexpr const char* kCustomFileName = "ATCommands_Custom.txt";
inline constexpr const char* kBaseFileName = "ATCommands_Base.txt";

// "C:\MyProgramData\Kovra\QNDL\DATA" on Windows; elsewhere "Kovra/QNDL/DATA"
// below the user's data location (~/.local/share or $XDG_DATA_HOME).
std::string DataDirectory();

// Creates `dir` and its parents when missing. Returns the system's text for
// the error, or an empty text on success.
std::string EnsureDirectory(const std::string& dir);

// The base list shipped with the program (a resource); empty when the
// resource is not available.
std::string ShippedBaseList();

// Writes `content` as the base list of `dir` unless one is there already.
// Returns the system's text for the error, or an empty text.
std::string InstallBaseList(const std::string& dir, std::string_view content);

// A list file's content, or why there is none.
struct FileText {
    enum Status {
        kOk,
        kCreateFailed,  // the custom list was missing and could not be created
        kSizeFailed,    // its size could not be read; the content is empty
        kOpenFailed,    // the base list could not be opened
    };
    Status status = kOk;
    std::string content;
    std::string error;  // the text to show; empty when nothing is to be shown
};

// Reads the custom list whole, first creating it with the five default lines
// when it does not exist.
FileText ReadCustomList(const std::string& dir);
// Reads the base list.
FileText ReadBaseList(const std::string& dir);
// Replaces the custom list with `content`. True on failure.
bool WriteCustomList(const std::string& dir, const std::string& content);

std::string JoinPath(const std::string& dir, const char* name);

}  // namespace cmdlist
