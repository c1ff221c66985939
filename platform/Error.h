#pragma once

#include <stdexcept>
#include <string>

namespace pictavo {

// what() is the text the user sees, without the error box's closing ".".
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text an error box shows: a "." is added when the last character's code is above
// that of ".", so texts ending in "!" or "." are left alone.
std::string errorBoxText(const std::string &text);

} // namespace pictavo
