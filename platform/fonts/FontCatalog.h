#pragma once
// The typefaces installed on this machine, as fontconfig knows them.
//
// Guarantees:
// - Any thread; each call asks fontconfig's current configuration afresh
//   (a face installed while the program runs is found once fontconfig has
//   rescanned).
// - Names are matched exactly, never approximated: a face that is missing is
//   reported missing, never replaced by fontconfig's nearest choice.
// - Nothing throws; a name longer than 256 bytes is missing.

#include <optional>
#include <string>

#include "platform/ui/Drawing.h"

namespace platform::fonts {

// The installed face whose PostScript name is NAME ("DejaVuSans-Bold"), as a
// Font of SIZE points with the face's family and weight (CSS scale); none
// when no such face is installed.
std::optional<ui::Font> faceWithPostScriptName(const std::string& name, double size);

}  // namespace platform::fonts
