/*
 * Prints the failed condition to stderr, then ends the process by abort.
 */
#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace pictavo::fuzz {

void fail(const char *what)
{
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
}

} // namespace pictavo::fuzz
