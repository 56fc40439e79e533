#pragma once
// Reads the source tree for the rule of platform/base/MainThreadChecker.h:
// which code keeps to the main thread, and which of its public entry points does
// not begin with VELMORA_ASSERT_MAIN_THREAD.
//
// What keeps to the main thread, as MainThreadChecker.h states it:
// - every class a header defines, and every function it declares at namespace
//   scope, when the header says "Main thread only" (unquoted, as a header
//   says it, in any case and spelling: "main-thread only." as well);
// - every class of the back ends (platform/gtk, platform/headless) that
//   derives from such a class.
// An entry point is a public member function defined out of line in any
// file of the tree (the tests' classes in tests/, the product's outside it),
// one written in the class body that does more than return a field or a
// constant (a getter's result, a field's cast, an unused parameter set aside
// count as no more), or such a free function defined in its header's folder. Its first
// statement is the check naming its class (a free function, its header, by
// path or name). A public member declared and defined nowhere the reader
// sees (made by a macro) is refused as well. A member whose own comment says
// it runs elsewhere ("Any thread", "not on the main thread") is the header's
// stated exception and no entry point. Constructors, destructors and
// functions of an anonymous namespace are not entry points.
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

enum class Fault {
    Unchecked,          // its first statement is not the check
    CheckNamesAnother,  // the check names another class (or header)
    DefinedUnseen,      // declared, and defined nowhere the reader sees (a macro's expansion)
};

// An entry point whose first statement is not the check naming its owner.
struct EntryPointFault {
    std::string file;   // relative to the tree
    int line = 0;       // of the definition's name (of the declaration's, for one defined unseen)
    std::string owner;  // the class, or the header for a free function
    std::string function;
    Fault kind = Fault::Unchecked;
};

struct EntryPointReport {
    std::vector<EntryPointFault> faults;
    std::vector<std::string> mainThreadHeaders;  // the headers that say it, in the subset
    size_t checkedEntryPoints = 0;               // entry points that do check
};

EntryPointReport readMainThreadEntryPoints(const std::string& root, const TreeSubset& subset);

// "FILE:LINE: OWNER::FUNCTION does not begin with VELMORA_ASSERT_MAIN_THREAD",
// "... begins with VELMORA_ASSERT_MAIN_THREAD naming another", or "... is
// defined where no reader sees it (a macro's expansion?)".
std::string describe(const EntryPointFault& fault);

}  // namespace mainthread
