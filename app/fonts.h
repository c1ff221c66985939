#pragma once

// The faces the forms name, where installed, else the closest system face.

#include <QFont>

namespace pictavo {

// "MS Sans Serif", else the system's sans-serif face.
QFont formFont(int pixelSize);
// "Comic Sans MS", else a rounded or display face, else the sans-serif face.
QFont titleFont(int pixelSize);

} // namespace pictavo
