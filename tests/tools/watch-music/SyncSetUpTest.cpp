// The token file as the sync tools read it: tokens go into HTTP headers, so
// one that could end or split a header is refused, and never echoed.

#include "tools/watch-music/SyncSetUp.h"

#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

namespace {

TEST(SyncSetUpTest, TokensThatCouldSplitAHeaderAreRefused) {
    const std::string path = testsupport::makeTempDir("tokens") + "/tokens";
    const struct {
        std::string text;
        bool read;
    } cases[] = {
        {"acc.ess-1_~+/=\nrefresh\n", true},      {"access\r\nrefresh\r\n", true},
        {"access\rX-Other: 1\nrefresh\n", false}, {"access token\nrefresh\n", false},
        {"access\nref\tresh\n", false},           {std::string("acc\0ss\nrefresh\n", 15), false},
        {"access\nrefresh\x7f\n", false},         {"access\nrefresh\x01\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::writeFile(path, c.text);
        const auto tokens = watchmusic::readTokenFile(path, "test");
        EXPECT_EQ(tokens.hasValue(), c.read) << (tokens ? "" : tokens.error().message);
        if (tokens) continue;
        const std::string error = tokens.error().message;
        EXPECT_NE(error.find("holds a token with a space or a control character"), std::string::npos) << error;
        EXPECT_EQ(error.find("refresh"), std::string::npos) << "the tokens are never told";
    }
}

}  // namespace
