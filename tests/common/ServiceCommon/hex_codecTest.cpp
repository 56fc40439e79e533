/*
 * Checks the hex codec both ways: bytes to text in both letter cases, and text back to bytes.
 * Malformed input is expected to yield an empty vector.
 */
#include "common/ServiceCommon/hex_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelmoraServiceCommon;

TEST(HexCodec, EncodesAndRoundTrips) {
    const std::vector<uint8_t> bytes{0x0A, 0xFF};
    EXPECT_EQ(hex_encode(bytes), "0aff");
    EXPECT_EQ(hex_encode(bytes, true), "0AFF");
    EXPECT_EQ(hex_encode_wo_allign(bytes), "aff");
    EXPECT_EQ(hex_encode({}), "");

    std::vector<uint8_t> all(256);
    // An int counter, since a uint8_t would wrap at 255 and never end the loop.
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(hex_decode(hex_encode(all)), all);
    EXPECT_EQ(hex_decode(hex_encode(all, true)), all);
    EXPECT_EQ(hex_decode("0aFf"), bytes);
    EXPECT_EQ(hex_decode_each_character("0aF"), (std::vector<uint8_t>{0, 10, 15}));
}

TEST(HexCodec, MalformedTextDecodesToNothing) {
    for (const char* bad : {"abc", "1z", "zz", "0g", " 0a", "0a ", "+1", "0x0a"}) {
        EXPECT_TRUE(hex_decode(bad).empty()) << bad;
    }
    // The explicit length keeps the NUL as a second character; a plain literal would end at "0".
    EXPECT_TRUE(hex_decode(std::string("0\0", 2)).empty());
    EXPECT_TRUE(hex_decode_each_character("12g").empty());
}
