#pragma once

// How the system's messages reach the user. The window shows modal boxes; the command-line
// program prints; tests record.

#include "platform/Error.h"

#include <exception>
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
    // The error box for an error that a picture caused: the same text, and the picture's file
    // name as listed beside it. Where a front end has no place for the name, the box alone.
    virtual void pictureErrorBox(const std::string &text, const std::string &pictureName)
    {
        (void)pictureName;
        errorBox(text);
    }
};

// Shows an error that ended an operation: an error a picture caused with the picture's name.
inline void showError(Messages &messages, const std::exception &e)
{
    if (const auto *picture = dynamic_cast<const PictureError *>(&e))
        messages.pictureErrorBox(picture->what(), picture->pictureName());
    else
        messages.errorBox(e.what());
}

} // namespace pictavo
