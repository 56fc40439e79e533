#pragma once
// Reads the source tree for the rule of platform/base/MainThreadChecker.h:
// which code is main-thread only, and which of its public entry points does
// not begin with VELMORA_ASSERT_MAIN_THREAD.
//
// What is main-thread only, as MainThreadChecker.h states it:
// - every class a header defines, and every function it declares at namespace
//   scope, when the header says "Main thread only" (unquoted, as a header
//   says it);
// - every class of the back ends (platform/gtk, platform/headless) that
//   derives from such a class.
// An entry point is a public member function (or such a free function)
// defined out of line, in a source file of the header's own folder or in the
// header itself. Constructors, destructors, members whose body is in the class
// definition and functions of an anonymous namespace are not entry points.
//
// The reading is lexical (comments, literals and preprocessor lines blanked,
// braces matched): it knows the tree's own way of writing C++, not every way.

#include <string>
#include <vector>

namespace mainthread {

// The part of the tree read: paths (relative to the tree, '/'-separated) that
// begin with one of ONLY (all when empty) and with none of EXCEPT.
struct TreeSubset {
    std::vector<std::string> only;
    std::vector<std::string> except;
    bool covers(const std::string& path) const;
};

// An entry point whose first statement is not the check.
struct EntryPointFault {
    std::string file;   // relative to the tree
    int line = 0;       // of the definition's name
    std::string owner;  // the class, or the header for a free function
    std::string function;
};

struct EntryPointReport {
    std::vector<EntryPointFault> faults;
    std::vector<std::string> mainThreadHeaders;  // the headers that say it, in the subset
    size_t checkedEntryPoints = 0;               // entry points that do check
};

EntryPointReport readMainThreadEntryPoints(const std::string& root, const TreeSubset& subset);

// "FILE:LINE: OWNER::FUNCTION does not begin with VELMORA_ASSERT_MAIN_THREAD".
std::string describe(const EntryPointFault& fault);

}  // namespace mainthread
