#pragma once
// A name in Unicode's two canonical forms: composed (NFC, "é" as one code
// point, as most systems write names) and decomposed (NFD, "e" and a
// combining accent, as file names copied from a Mac often are). The two
// forms of a name read alike and are the same name to a person; byte for
// byte they differ.
//
// Guarantees: nothing throws but std::bad_alloc; any thread; text that is
// not valid UTF-8 has no form (std::nullopt), and neither has text ICU
// cannot normalise.

#include <optional>
#include <string>
#include <string_view>

namespace KX::UnicodeForms {

// TEXT in the composed form (NFC).
std::optional<std::string> composed(std::string_view text);

// TEXT in the decomposed form (NFD).
std::optional<std::string> decomposed(std::string_view text);

}  // namespace KX::UnicodeForms
