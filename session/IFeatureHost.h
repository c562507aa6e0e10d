#pragma once
// How an exchange reaches the user: message boxes and the terminal's views.

#include <string>
#include <string_view>

// Both calls may come from a worker thread.
class IFeatureHost {
public:
    virtual ~IFeatureHost() = default;
    // A plain message box (OK button, exclamation icon); returns when answered.
    virtual void Message(const std::string& text) = 0;
    // Shows and logs bytes read from the module (the terminal's ShowReceived).
    virtual void ShowReceived(std::string_view bytes) = 0;
};
