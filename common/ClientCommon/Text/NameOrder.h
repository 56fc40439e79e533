#pragma once
// The order in which names are shown to a person: playlist names, language
// names, any list a person reads through.
//
// Names are compared as a person reads them, by the collation of the user's
// locale (LC_ALL, else LC_COLLATE, else LANG; the root collation, which
// orders every script sensibly, for "C", "POSIX" or none). Letter case is
// ignored in every script ("Été" and "été" read alike); accents are not
// ("e" before "é"). A run of digits compares by its value, as file managers
// order names ("Track 2" before "Track 10", "007" with "7"). Text that is not valid UTF-8 compares by its bytes after
// the valid text.
//
// Guarantees: nothing throws; any thread (each thread keeps its own
// collator); compare() is a consistent order (antisymmetric, transitive), so
// comesBefore() is a strict weak order fit for std::sort.

#include <string_view>

namespace KX::NameOrder {

// <0, 0, >0 as A comes before, with or after B for a reader; 0 for names
// that differ only in letter case or in a number's leading zeros.
int compare(std::string_view a, std::string_view b);

// Whether A comes before B: by compare(), then names that read alike by
// their bytes (so the order is total and the same on every run).
bool comesBefore(std::string_view a, std::string_view b);

}  // namespace KX::NameOrder
