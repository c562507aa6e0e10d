#pragma once
// A small scripted module on a real pseudo-terminal: each command line gets
// exactly the bytes a test scripts for it, in pieces with pauses in between.
// For the framings the virtual module does not produce (a notice inside an
// answer, a line end arriving late, a module that never echoes).

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RawPty.h"

class ScriptedModule {
public:
    struct Piece {
        int delayMs = 0;  // pause before the bytes
        std::string bytes;
        bool hangUp = false;  // after the bytes the module is unplugged
    };
    using Answer = std::vector<Piece>;

    // With `echo` every command line is sent back (with its CR) before its answer.
    explicit ScriptedModule(bool echo = true);
    ~ScriptedModule();
    ScriptedModule(const ScriptedModule&) = delete;
    ScriptedModule& operator=(const ScriptedModule&) = delete;

    // The answer to a command line (without its CR, e.g. "AT+CGSN"); lines
    // without one are answered "\r\nERROR\r\n". Set before the program writes.
    void On(const std::string& line, Answer answer);
    void On(const std::string& line, const std::string& bytes) { On(line, Answer{{0, bytes}}); }

    const std::string& path() const { return pty_.path(); }
    // Every command line received so far, without its CR.
    std::vector<std::string> Commands() const;
    // Unsolicited output, sent at once.
    void Send(const std::string& bytes);
    // Closes the master: the program sees the link go away.
    void HangUp();

private:
    void Run();

    RawPty pty_;
    bool echo_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> commands_;
    bool stop_ = false;
    bool hungUp_ = false;
    std::thread thread_;
};
