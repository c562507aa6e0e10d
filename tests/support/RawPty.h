#pragma once
// A bare pseudo-terminal pair for device-layer tests: the test plays the
// module on the master side, the code under test opens the slave by path.

#include <string>

class RawPty {
public:
    RawPty();
    ~RawPty();
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }

    void Send(const std::string& bytes);
    // Reads until `count` bytes arrived or timeoutMs passed.
    std::string Receive(size_t count, int timeoutMs = 2000);
    // Reads until `text` is among what arrived or timeoutMs passed.
    std::string ReceiveUntil(const std::string& text, int timeoutMs = 2000);
    // Closes the master: the slave's user sees the link go away.
    void HangUp();

private:
    int master_ = -1;
    int keeper_ = -1;  // our own slave descriptor, so the master never sees a hang-up
    std::string path_;
};
