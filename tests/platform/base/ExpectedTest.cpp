/*
 * Runs Expected through a small port parser and reads the results by truth, value, fallback and
 * error, then does the same for a move-only value and for void. The death tests read the side that
 * is absent and match the message printed as the program ends.
 */
#include "platform/base/Expected.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using platform::Error;
using platform::Expected;

namespace {

Expected<int> parsePort(const std::string& text) {
    // The length cap comes before std::stoi, which throws out_of_range on a number too big for
    // int; five digits reach 99999 at most.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return Error{"test.Port", 1, "not a port: " + text};
    return std::stoi(text);
}

}  // namespace

TEST(Expected, HoldsAValueOrAnErrorAndSaysWhich) {
    const auto port = parsePort("8080");
    ASSERT_TRUE(port);
    EXPECT_EQ(*port, 8080);
    EXPECT_EQ(port.valueOr(1), 8080);

    const auto bad = parsePort("80a");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), (Error{"test.Port", 1, "not a port: 80a"}));
    EXPECT_EQ(bad.valueOr(1), 1);

    // A value that only moves (a lock, a descriptor) travels through it.
    Expected<std::unique_ptr<int>> owned(std::make_unique<int>(7));
    ASSERT_TRUE(owned);
    std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 7);

    Expected<void> done;
    EXPECT_TRUE(done);
    Expected<void> failed(Error{"test.Port", 2, "closed"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, 2);
}

TEST(ExpectedDeathTest, ReadingTheWrongSideEndsTheProgram) {
    EXPECT_DEATH((void)parsePort("x").value(), "value of an error read");
    EXPECT_DEATH((void)parsePort("1").error(), "error of a value read");
    EXPECT_DEATH((void)Expected<void>().error(), "error of a success read");
}
