/*
 * Checks that results report success, failure and the exact error code, also when the value and
 * error types are the same.
 */
#include "common/ClientCommon/Util/Result.h"

#include <gtest/gtest.h>

#include <string>

TEST(Results, ErrorTestsCompareTheCode) {
    enum class Err { A, B };
    // A SimpleResult built without an error is a success.
    KX::SimpleResult<Err> ok, failed(Err::A);
    EXPECT_FALSE(ok.isError(Err::A));
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_TRUE(failed.isError(Err::A));
    EXPECT_FALSE(failed.isError(Err::B));

    KX::Result<std::string, Err> value(std::string("x")), error(Err::B);
    EXPECT_FALSE(value.isError());
    EXPECT_EQ(value.value(), "x");
    EXPECT_TRUE(error.isError(Err::B));
    // value() gives an optional, empty on failure, so asking a failed result does not throw.
    EXPECT_FALSE(error.value().has_value());
    // Value and error of the same type stay distinguishable.
    auto sameTyped = KX::Result<int, int>::failure(3);
    EXPECT_TRUE(sameTyped.isError(3));
    EXPECT_FALSE(sameTyped.value().has_value());
}
