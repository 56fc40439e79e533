/*
 * Reports a failed assertion and ends the process; a null message prints as empty text, since "%s"
 * must not be given a null pointer.
 */
#include "common/ClientCommon/Util/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace KX {

void assertionFailed(const char* condition, const char* function, const char* file, int line,
                     const char* message) noexcept {
    std::fprintf(stderr, "***** Internal Program Error - assertion (%s) failed in %s: %s:%d: %s\n", condition, function,
                 file, line, message ? message : "");
    std::fflush(stderr);
    std::abort();
}

}  // namespace KX
