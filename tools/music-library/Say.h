#pragma once
// How music-library speaks: every message names the program and passes its
// text through tools::printable, so file and playlist names from outside
// never reach the terminal as control bytes.

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/common/PrintableText.h"

namespace musiclibrary {

// "music-library: TEXT" on the standard error.
inline void note(std::string_view text) { std::fprintf(stderr, "music-library: %s\n", tools::printable(text).c_str()); }

// Notes WHY; the exit status of a failure.
inline int fail(std::string_view why) {
    note(why);
    return 1;
}

// TEXT from outside for a line of standard output.
inline std::string shown(std::string_view text) { return tools::printable(text); }

}  // namespace musiclibrary
