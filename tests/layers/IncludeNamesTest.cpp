// What a header declares and what a file uses, as the stale-include check
// reads them: a use of a declared name, or of a member after ".", "->" or
// "::", keeps the include; mentions in comments, strings and include lines,
// and a member's name used bare, do not.

#include "IncludeNames.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string kHeader = R"(#pragma once
#include <string>
#define KX_WRITE_MODE 0600
namespace platform {
// class Mentioned {};
template <typename T, int N = 3>
class AtomicFile final : public Base {
public:
    struct Options { int mode = 0; };
    static Expected<void> write(const std::string& path, const Options& options);
    enum Replace { Never, Always };
private:
    int descriptor_ = -1;
    void flush() { int inner = 0; (void)inner; }
};
enum class Sync { Data, Full };
using Bytes = std::string;
typedef int (*Callback)(int);
inline constexpr int kLimit = 8;
bool installSink();
}  // namespace platform
)";

}  // namespace

TEST(IncludeNamesTest, DeclaredNamesAndTheirUses) {
    const auto header = layers::readNames(kHeader);
    for (const char* name :
         {"KX_WRITE_MODE", "AtomicFile", "Sync", "Data", "Bytes", "Callback", "kLimit", "installSink"})
        EXPECT_TRUE(header.names.count(name)) << name;
    for (const char* member : {"Options", "write", "Replace", "Never", "descriptor_", "flush"})
        EXPECT_TRUE(header.members.count(member)) << member;
    for (const char* other : {"Mentioned", "T", "N", "Base", "Expected", "path", "inner", "string", "platform"})
        EXPECT_FALSE(header.names.count(other) || header.members.count(other)) << other;

    struct Case {
        const char* user;
        bool uses;
    };
    const std::vector<Case> cases = {
        {"int f() { return platform::kLimit; }", true},
        {"auto g() { return platform::AtomicFile<int>::write(\"x\", {}); }", true},
        {"void h(Loop& loop) { loop.flush(); }", true},
        {"int mode = KX_WRITE_MODE;", true},
        {"bool ok = platform::installSink();", true},
        {"#include \"platform/base/AtomicFile.h\"\nint write(int);\nint x = write(1);", false},
        {"// AtomicFile kLimit\nconst char* text = \"AtomicFile\";", false},
        {"#include \"platform/base/AtomicFile.h\"\nint main() { return 0; }", false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(layers::usesNameOf(layers::readNames(test.user), header), test.uses) << test.user;
}
