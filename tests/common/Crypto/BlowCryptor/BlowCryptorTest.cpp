#include "common/Crypto/BlowCryptor/BlowCryptor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string text(const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string kKey = "velmora-key-0016";

}  // namespace

TEST(Base64, RoundTripsAndKnownTexts) {
    struct Case {
        std::string plain;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(c.plain), c.encoded) << c.encoded;
        EXPECT_EQ(text(base64Decode(c.encoded)), c.plain) << c.encoded;
    }
    // Long input: one line, no line breaks, exact round trip.
    std::string big(200000, '\0');
    std::mt19937 random(7);
    for (char& ch : big) ch = static_cast<char>(random());
    std::string encoded = base64Encode(big);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.size(), (big.size() + 2) / 3 * 4);
    EXPECT_EQ(text(base64Decode(encoded)), big);
}

TEST(Base64, MalformedTextDecodesToNothing) {
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm9v!A==", "Z===", "Zg==Zg==", "=Zg=", "Zm=v", "****"}) {
        EXPECT_TRUE(base64Decode(bad).empty()) << bad;
    }
}

TEST(BlowCryptor, MatchesIndependentBlowfishCbc) {
    // Made with the openssl command: Blowfish CBC, zero chaining value, each
    // 64-byte chunk zero-padded, chaining carried from chunk to chunk.
    const std::string plain = "The quick brown fox jumps over the lazy dog, then the cat naps.!X";
    const std::string expected =
        "YnBVrusr54rjMDn5Pl1K7QHQhAzkoL+wIsOwc3pd9NXUifeSRd3sAIJFzpF9IlBBh6XNAPf+39v07Yk4/FSH+g=="
        "s47cYqJwwFHUu+LrGxV25JhIjP30Szi864hWsGPbc82z2I5ogA6nclrToGjfl7Bw5nDHEeEiGTK92ha4hE87IQ==";
    ASSERT_EQ(plain.size(), 65u);
    EXPECT_EQ(blowEncrypt(plain, kKey), expected);
    EXPECT_EQ(blowDecrypt(expected, kKey), plain);
}

TEST(BlowCryptor, RoundTripsEveryLengthAroundTheChunkSize) {
    std::mt19937 random(11);
    for (size_t length : {0, 1, 8, 10, 16, 56, 63, 64, 65, 127, 128, 129, 1000}) {
        std::string plain(length, 'x');
        for (char& ch : plain) ch = static_cast<char>('!' + random() % 90);
        std::string enciphered = blowEncrypt(plain, kKey);
        EXPECT_EQ(enciphered.size(), (length + 63) / 64 * 88) << length;
        EXPECT_EQ(blowDecrypt(enciphered, kKey), plain) << length;
    }
    // A zero byte cuts the text; keys longer than Blowfish uses still work.
    EXPECT_EQ(blowDecrypt(blowEncrypt(std::string("ab\0cd", 5), kKey), kKey), "ab");
    // Also when what follows the zero byte fills further chunks.
    std::string cut = "ab" + std::string(1, '\0') + std::string(61, 'c') + "tail";
    EXPECT_EQ(blowDecrypt(blowEncrypt(cut, kKey), kKey), "ab");
    std::string longKey(100, 'k');
    EXPECT_EQ(blowDecrypt(blowEncrypt("secret", longKey), longKey), "secret");
    EXPECT_EQ(blowDecrypt(blowEncrypt("secret", ""), ""), "secret");
    EXPECT_NE(blowDecrypt(blowEncrypt("secret", kKey), "other key"), "secret");
}

TEST(BlowCryptor, MalformedTextThrowsOnlyItsOwnException) {
    // 88 characters without padding decode to 66 bytes: not our format.
    EXPECT_THROW(blowDecrypt(std::string(88, 'A'), kKey), BlowCryptorException);
    std::string good = blowEncrypt("hello", kKey);
    EXPECT_THROW(blowDecrypt(good + std::string(88, 'B'), kKey), BlowCryptorException);
    // Pieces that are not Base64 add nothing; short pieces never crash.
    EXPECT_EQ(blowDecrypt(std::string(88, '!'), kKey), "");
    EXPECT_EQ(blowDecrypt("", kKey), "");
    EXPECT_NO_THROW(blowDecrypt("QUJD", kKey));
    // Whatever text arrives, nothing but BlowCryptorException leaves.
    std::mt19937 random(3);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    for (int round = 0; round < 2000; ++round) {
        std::string junk(random() % 300, 'A');
        for (char& ch : junk) ch = alphabet[random() % alphabet.size()];
        try {
            blowDecrypt(junk, kKey);
        } catch (const BlowCryptorException&) {
        } catch (...) {
            FAIL() << "unexpected exception for " << junk;
        }
    }
}
