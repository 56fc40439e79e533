/*
 * Checks the exact two-line text built from an exception's type, code, subcode and address, with
 * each number in unpadded upper-case hex.
 */
#include "desktop/KorvexMacToolkit/ExceptionHelper.h"

#include <gtest/gtest.h>

TEST(ExceptionHelper, DescribesInUpperCaseHex) {
    EXPECT_EQ(ExceptionHelper::GetExceptionDescription(1, 2, 3, 0x1F),
              "ExceptionType=0x1, ExceptionCode=0x2, ExceptionSubcode=0x3, ExceptionAddress=0x1F\r\n"
              "at ExceptionType=0x1, ExceptionCode=0x2. ExceptionAddress=0x1F(Unknown:0)");
    // A negative type prints as its 32-bit pattern, so -1 gives 0xFFFFFFFF, while the address
    // keeps all 64 bits.
    EXPECT_EQ(
        ExceptionHelper::GetExceptionDescription(-1, 0xAB, 0, 0xFFFFFFFFFFFFFFFFULL),
        "ExceptionType=0xFFFFFFFF, ExceptionCode=0xAB, ExceptionSubcode=0x0, ExceptionAddress=0xFFFFFFFFFFFFFFFF\r\n"
        "at ExceptionType=0xFFFFFFFF, ExceptionCode=0xAB. ExceptionAddress=0xFFFFFFFFFFFFFFFF(Unknown:0)");
}
