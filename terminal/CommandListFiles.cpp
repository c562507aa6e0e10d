#include "CommandListFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "CommandLists.h"

namespace cmdlist {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string SystemError(int error)
{
    return std::strerror(error);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Writes the whole content to a new file (truncating an old one). Returns the
// system's error text, or an empty text.
std::string WriteFile(const std::string& path, std::string_view content)
{
    File file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return SystemError(errno);
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file.get()) != content.size())
        return SystemError(errno);
    if (std::fclose(file.release()) != 0)
        return SystemError(errno);
    return {};
}

}  // namespace

std::string JoinPath(const std::string& dir, const char* name)
{
    if (dir.empty())
        return name;
    const char last = dir.back();
    return (last == '/' || last == '\\') ? dir + name : dir + "/" + name;
}

std::string DataDirectory()
{
#ifdef Q_OS_WIN
    return "C:\\MyProgramData\\Kovra\\QNDL\\DATA";
#else
    return (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            QStringLiteral("/Kovra/QNDL/DATA"))
        .toStdString();
#endif
}

std::string EnsureDirectory(const std::string& dir)
{
    const QString path = QString::fromStdString(dir);
    if (QDir(path).exists() || QDir().mkpath(path))
        return {};
#ifdef Q_OS_WIN
    return SystemError(EACCES);
#else
    // mkpath keeps the reason to itself: find the first level that fails.
    std::string partial;
    for (const QString& part : QDir::cleanPath(QDir::fromNativeSeparators(path)).split(QLatin1Char('/'))) {
        partial += part.toStdString();
        if (!partial.empty() && !Exists(partial) && ::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            return SystemError(errno);
        partial += '/';
    }
    return SystemError(EACCES);
#endif
}

std::string ShippedBaseList()
{
    QFile file(QStringLiteral(":/quendal/ATCommands_Base.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

std::string InstallBaseList(const std::string& dir, std::string_view content)
{
    const std::string path = JoinPath(dir, kBaseFileName);
    if (Exists(path))
        return {};
    return WriteFile(path, content);
}

FileText ReadCustomList(const std::string& dir)
{
    FileText result;
    const std::string path = JoinPath(dir, kCustomFileName);
    if (!Exists(path)) {
        const std::string error = WriteFile(path, DefaultCustomList());
        if (!error.empty()) {
            result.status = FileText::kCreateFailed;
            result.error = error;
            return result;
        }
    }
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        // Still not there: nothing to load and nothing to say.
        result.status = FileText::kCreateFailed;
        return result;
    }
    struct stat st {};
    if (::fstat(fileno(file.get()), &st) != 0 || st.st_size < 0) {
        result.status = FileText::kSizeFailed;
        result.error = "function GetFileSize(...) failed";
        return result;
    }
    result.content.resize(static_cast<size_t>(st.st_size));
    const size_t got = std::fread(result.content.data(), 1, result.content.size(), file.get());
    result.content.resize(got);
    // A NUL ends the text, as it would in a C string.
    if (const size_t nul = result.content.find('\0'); nul != std::string::npos)
        result.content.resize(nul);
    return result;
}

FileText ReadBaseList(const std::string& dir)
{
    FileText result;
    File file(std::fopen(JoinPath(dir, kBaseFileName).c_str(), "rb"));
    if (!file) {
        result.status = FileText::kOpenFailed;
        result.error = SystemError(errno);
        return result;
    }
    char buffer[8192];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        result.content.append(buffer, n);
    return result;
}

bool WriteCustomList(const std::string& dir, const std::string& content)
{
    return !WriteFile(JoinPath(dir, kCustomFileName), content).empty();
}

}  // namespace cmdlist
