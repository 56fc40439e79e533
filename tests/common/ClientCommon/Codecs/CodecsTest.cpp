/*
 * Pins down the text that the hex, URL and UUID helpers produce and how the decoders treat
 * malformed input. The hex and URL tests compare encoded bytes with literal text and decode them
 * back, so the two directions are held to each other. The decoders fail differently: hex decoding
 * answers bad text with an empty result, while URL decoding keeps a bad escape as it stands. A
 * UUID has no expected value, so its test checks the shape of many ids and that they differ.
 */
#include "common/ClientCommon/UrlCodec.h"
#include "common/ClientCommon/Util/Uuid.h"
#include "common/ServiceCommon/hex_codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace VelmoraServiceCommon;
using namespace VelmoraClientCommon;

TEST(HexCodec, EncodesAndRoundTrips) {
    const std::vector<uint8_t> bytes{0x0A, 0xFF};
    EXPECT_EQ(hex_encode(bytes), "0aff");
    EXPECT_EQ(hex_encode(bytes, true), "0AFF");
    // The leading zero digit is dropped, which leaves an odd number of digits; hex_decode refuses
    // such text, as "abc" shows below.
    EXPECT_EQ(hex_encode_wo_allign(bytes), "aff");
    EXPECT_EQ(hex_encode({}), "");

    std::vector<uint8_t> all(256);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(hex_decode(hex_encode(all)), all);
    EXPECT_EQ(hex_decode(hex_encode(all, true)), all);
    EXPECT_EQ(hex_decode("0aFf"), bytes);
    EXPECT_EQ(hex_decode_each_character("0aF"), (std::vector<uint8_t>{0, 10, 15}));
}

TEST(HexCodec, MalformedTextDecodesToNothing) {
    // Blanks, a sign and "0x" are listed because strtol would accept them, while the decoder must
    // take pairs of hex digits only.
    for (const char* bad : {"abc", "1z", "zz", "0g", " 0a", "0a ", "+1", "0x0a"}) {
        EXPECT_TRUE(hex_decode(bad).empty()) << bad;
    }
    // The length is given so that the NUL is part of the text; without it the string would be "0",
    // which is merely of odd length.
    EXPECT_TRUE(hex_decode(std::string("0\0", 2)).empty());
    EXPECT_TRUE(hex_decode_each_character("12g").empty());
}

TEST(UrlCodec, EncodesAndDecodes) {
    struct Case {
        std::string plain;
        std::string encoded;
    };
    // The encoder escapes "-", "." and "_" too, in lower-case hex, but leaves "~!'()*" alone.
    const Case cases[] = {
        {"a b-c.d_e~!", "a%20b%2dc%2ed%5fe~!"},
        {"\xC3\xA9", "%c3%a9"},
        {"'()*", "'()*"},
        {"a/b?c=d&e", "a%2fb%3fc%3dd%26e"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlEncode(c.plain), c.encoded);
        EXPECT_EQ(UrlDecode(c.encoded), c.plain);
    }
    EXPECT_EQ(CharToHex(0xC3), "c3");
    EXPECT_EQ(CharToHex(0x05), "05");
    // "+" decodes to a space, although the encoder writes a space as "%20".
    EXPECT_EQ(UrlDecode("a+b%41"), "a bA");
}

TEST(UrlCodec, DecodingIncompleteEscapesCopiesThem) {
    // The text ends in "%" or "%" and one digit, or the escape is not hex:
    // nothing is read past the end and the characters are kept.
    struct Case {
        std::string in;
        std::string out;
    };
    // In "%%41" the first "%" is not followed by two hex digits, so it is copied alone and reading
    // resumes at the next character, where "%41" gives "A".
    const Case cases[] = {{"%", "%"}, {"a%", "a%"}, {"a%4", "a%4"}, {"%zz", "%zz"}, {"%%41", "%A"}, {"%4g1", "%4g1"}};
    for (const Case& c : cases) {
        // Decode a copy with no spare bytes behind it, so a read past the end
        // would be seen by the address sanitizer or valgrind.
        std::vector<char> exact(c.in.begin(), c.in.end());
        EXPECT_EQ(UrlDecode(std::string_view(exact.data(), exact.size())), c.out) << c.in;
    }
}

TEST(Uuid, IsRandomVersionFourInLowerCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = KX::Uuid::generate();
        // This must stop the test, since the fixed positions read below need all 36 characters: 32
        // digits and 4 hyphens.
        ASSERT_EQ(id.size(), 36u);
        for (size_t k = 0; k < id.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(id[k], '-') << id;
            } else {
                EXPECT_NE(std::string("0123456789abcdef").find(id[k]), std::string::npos) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        // The variant's top two bits are 1 and 0, which leaves 8, 9, a or b for this digit.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}
