// The one JSON reader: every caller's text is bounded by the size it names and
// by one nesting limit, and nothing it reads throws.

#include "common/ClientCommon/Util/JsonReader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Builds valid JSON of exactly the given depth: nested(2) is [[]].
std::string nested(unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(JsonReaderTest, BoundsSizeAndNestingAndNeverThrows) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t maxBytes;
        int error;  // 0: read
    };
    // The object {"a":1} has 7 bytes and just fits; a trailing space makes 8 and is refused for
    // its size although the JSON is valid. The deepest text has 200000 bytes, well below 1 << 20,
    // so it is the nesting limit that stops it.
    const std::vector<Case> cases = {
        {"an object", R"({"box": "keepLog", "on": true})", 4096, 0},
        {"comments are passed over", "// a page's note\n{\"on\": false /* off */}", 4096, 0},
        {"at the size limit", R"({"a":1})", 7, 0},
        {"one byte over it", R"({"a":1} )", 7, KX::kJsonTooLong},
        {"nested to the limit", nested(KX::kMaxJsonDepth), 4096, 0},
        {"nested one level deeper", nested(KX::kMaxJsonDepth + 1), 4096, KX::kJsonUnreadable},
        {"nested a hundred thousand deep", nested(100000), 1 << 20, KX::kJsonUnreadable},
        {"cut short", R"({"a": [1, 2)", 4096, KX::kJsonUnreadable},
        {"not JSON", "\xff\xfe<html>", 4096, KX::kJsonUnreadable},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto read = KX::readJson(test.text, test.maxBytes);
        if (test.error == 0) {
            // The message is streamed only if the expectation fails, so error() is not asked for
            // on a successful read.
            EXPECT_TRUE(read.hasValue()) << read.error().message;
            continue;
        }
        // An assertion, because the checks below read error(), which needs a failed result.
        ASSERT_FALSE(read.hasValue());
        EXPECT_EQ(read.error().domain, KX::kJsonErrorDomain);
        EXPECT_EQ(read.error().code, test.error) << read.error().message;
        EXPECT_FALSE(read.error().message.empty());
    }
}
