#pragma once

#include "platform/Error.h"

#include <string>

namespace pictavo::test {

// The text of the Error that f throws, or "(no error)".
template <class F>
std::string errorOf(F &&f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace pictavo::test
