/*
 * Checks that a generated UUID has 36 characters and no lower-case hex digits.
 */
#include "desktop/KorvexMacToolkit/KXUUID.h"

#include <gtest/gtest.h>

#include <string>

TEST(KXUUID, GeneratedInUpperCase) {
    std::string id = KXUUID::generatedUUID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
}
