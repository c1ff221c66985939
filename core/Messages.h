#pragma once

// How the system's messages reach the user. The window shows modal boxes; the command-line
// program prints; tests record.

#include <string>

namespace pictavo {

class Messages {
public:
    virtual ~Messages() = default;
    // A box captioned "Information" with the information sign and one OK button.
    virtual void information(const std::string &text) = 0;
    // A box captioned with the application title, with the text and an OK button.
    virtual void plainMessage(const std::string &text) = 0;
    // The error box: the application title, the error sign and errorBoxText(text).
    virtual void errorBox(const std::string &text) = 0;
};

} // namespace pictavo
