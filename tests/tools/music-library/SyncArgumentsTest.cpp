// The command line of `music-library sync`, as a table of what people type.

#include "tools/music-library/SyncArguments.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

namespace {

using musiclibrary::parseSyncArguments;

// Runs the parser over a table of argument lists and compares the outcome with the text expected
// beside each one, then parses a longer line and checks the values it yields. Error texts are
// matched as substrings, so a message may say more than the table does. The key file written first
// serves both parts.
TEST(MusicLibrarySyncArgumentsTest, EveryOptionIsTakenAndEveryFaultSaid) {
    const std::string key = testsupport::makeTempDir("key") + "/watch.key";
    // The spaces, capitals and newline are deliberate: the parsed key must come out as "00aabb".
    testsupport::writeFile(key, "  00AABB\n");
    struct Case {
        std::vector<std::string> args;
        const char* error;  // "" when the line is good
    };
    // "abc" fails for its odd digit count, and 1025 bytes is one past the limit of 1024.
    const Case cases[] = {
        {{"--token-file", "t", "--playlist", "A", "--untick", "B"}, ""},
        {{"--token-file", "t", "--address", "10.0.0.7", "--psk-file", key, "--no-tls"}, ""},
        {{"--token-file", "t", "--site-api", "https://127.0.0.1:8443", "--site-ca", "ca.pem", "--settings", "s"}, ""},
        {{"--playlist", "A"}, "--token-file is needed"},
        {{"--token-file"}, "--token-file needs a value"},
        {{"--token-file", "t", "--site-api", "http://x"}, "--site-api must be https://HOST[:PORT]"},
        {{"--token-file", "t", "--address", "w", "--psk", "abc"}, "--psk must be the key as pairs of hex digits"},
        {{"--token-file", "t", "--psk", "00ab"}, "go with --address"},
        {{"--token-file", "t", "--playlist", "A", "--untick", "A"}, "\"A\" is both ticked and unticked"},
        {{"--token-file", "t", "--remove", "A"}, "unknown sync option \"--remove\""},
        {{"--token-file", "t", "--playlist", std::string(1025, 'n')}, "at most 1024 bytes"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseSyncArguments(c.args);
        if (*c.error == '\0') {
            EXPECT_TRUE(parsed) << c.args.back() << ": " << parsed.error().message;
        } else {
            // ASSERT, not EXPECT, because the next line reads the error, which exists only when
            // parsing failed.
            ASSERT_FALSE(parsed) << c.error;
            EXPECT_NE(parsed.error().message.find(c.error), std::string::npos) << parsed.error().message;
        }
    }
    const auto parsed = parseSyncArguments({"--token-file", "t", "--address", "10.0.0.7", "--psk-file", key, "--no-tls",
                                            "--playlist", "A", "--playlist", "B", "--untick", "C"});
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ(parsed->psk, std::optional<std::string>("00aabb"));
    EXPECT_FALSE(parsed->useTLS);
    // A repeated --playlist adds to the list in the order typed; it does not replace the earlier
    // name.
    EXPECT_EQ(parsed->tick, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(parsed->untick, std::vector<std::string>{"C"});
}

}  // namespace
