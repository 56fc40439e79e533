// What a file of ours declares and what it names, read from its text without
// a compiler, for telling a stale include (an include of a header none of
// whose names the includer uses) from one that is used. The reading is
// lexical: comments, strings and character literals are passed over, and
// scopes are told apart by their braces (a namespace, a class, an enum, or
// anything else: a function's body, an initializer). It errs on the side of
// "used": a name spelled like one of the header's counts, whatever it means.
#pragma once

#include <set>
#include <string>

namespace layers {

struct FileNames {
    // Declared at namespace scope (types, functions, variables, aliases,
    // unscoped enumerators) or by #define: a use is any mention.
    std::set<std::string> names;
    // Declared inside a class (members, nested types, its enumerators): a use
    // is a mention after ".", "->" or "::".
    std::set<std::string> members;
    // Every identifier the file mentions outside its #include lines, and those
    // of them that follow ".", "->" or "::".
    std::set<std::string> words;
    std::set<std::string> memberWords;
};

FileNames readNames(const std::string& text);

// Whether a file with the names USER mentions something HEADER declares.
bool usesNameOf(const FileNames& user, const FileNames& header);
// Whether it mentions one of HEADER's members after ".", "->" or "::".
bool usesMemberOf(const FileNames& user, const FileNames& header);

}  // namespace layers
