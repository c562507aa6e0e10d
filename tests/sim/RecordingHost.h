#pragma once
// An IFeatureHost that records the messages shown and the bytes passed to
// the terminal, for the exchange tests.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "SimCheck.h"

class RecordingHost : public IFeatureHost {
public:
    void Message(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(text);
    }
    void ShowReceived(std::string_view bytes) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.append(bytes);
    }
    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    std::string shown() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return shown_;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
        shown_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
    std::string shown_;
};
