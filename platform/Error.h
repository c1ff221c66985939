#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace pictavo {

// what() is the text the user sees, without the error box's closing ".".
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An error that a picture caused while it was measured: what() is the text as for any other
// error, pictureName() the picture's file name as listed, which the front ends show with it.
class PictureError : public Error {
public:
    PictureError(std::string pictureName, const std::string &text)
        : Error(text), name(std::move(pictureName))
    {
    }
    const std::string &pictureName() const { return name; }

private:
    std::string name;
};

// Runs measure, the measuring of the picture listed as pictureName; an Error it raises comes
// out as a PictureError naming that picture.
template <typename Measure>
auto measuringPicture(const std::string &pictureName, Measure &&measure) -> decltype(measure())
{
    try {
        return measure();
    } catch (const PictureError &) {
        throw;
    } catch (const Error &e) {
        throw PictureError(pictureName, e.what());
    }
}

// The text an error box shows: a "." is added when the last character's code is above
// that of ".", so texts ending in "!" or "." are left alone.
std::string errorBoxText(const std::string &text);

} // namespace pictavo
