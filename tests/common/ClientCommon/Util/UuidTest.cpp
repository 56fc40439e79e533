/*
 * Generates 200 ids and checks that each is a dashed, lower-case hexadecimal UUID of 36 characters
 * and that none repeats.
 */
#include "common/ClientCommon/Util/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(Uuid, IsRandomVersionFourInLowerCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = KX::Uuid::generate();
        ASSERT_EQ(id.size(), 36u);
        for (size_t k = 0; k < id.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(id[k], '-') << id;
            } else {
                EXPECT_NE(std::string("0123456789abcdef").find(id[k]), std::string::npos) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        // The variant's top two bits are 1 and 0, which leaves 8, 9, a or b here.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}
