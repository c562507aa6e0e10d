#include "ScriptedModule.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

ScriptedModule::ScriptedModule(bool echo) : echo_(echo) { thread_ = std::thread([this] { Run(); }); }

ScriptedModule::~ScriptedModule() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    thread_.join();
}

void ScriptedModule::On(const std::string& line, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[line] = std::move(answer);
}

std::vector<std::string> ScriptedModule::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void ScriptedModule::Send(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!hungUp_) pty_.Send(bytes);
}

void ScriptedModule::HangUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    hungUp_ = true;
    pty_.HangUp();
}

void ScriptedModule::Run() {
    std::string line;
    for (;;) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            if (!hungUp_) fd = pty_.master();
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        char c = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (hungUp_ || ::read(fd, &c, 1) != 1) continue;
        }
        if (c == '\n') continue;
        if (c != '\r') {
            line += c;
            continue;
        }
        Answer answer{{0, "\r\nERROR\r\n"}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!line.empty()) commands_.push_back(line);
            if (const auto it = answers_.find(line); it != answers_.end()) answer = it->second;
        }
        if (echo_) Send(line + "\r");
        for (const Piece& piece : answer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(piece.delayMs));
            Send(piece.bytes);
            if (piece.hangUp) HangUp();
        }
        line.clear();
    }
}
