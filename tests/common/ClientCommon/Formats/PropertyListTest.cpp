/*
 * Exercises the property list parser, its typed lookups and its file reader from outside, through
 * the public functions alone. Small documents are wrapped by plist(), handed to parse(), and the
 * result is checked either as a value tree or as an error code. One test walks a dictionary
 * holding each kind of value, another runs a table of bad inputs, and the last goes through real
 * files in a temporary directory. The cases share no state, so they can run in any order.
 */
#include "common/ClientCommon/Formats/PropertyList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TestEnvironment.h"

namespace pl = KX::PropertyList;

namespace {

// Wraps BODY in the XML declaration and the plist root, so a test writes just the inner value.
// BODY is inserted unescaped, which lets the bad cases pass broken structure through.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

TEST(PropertyListTest, ReadsEveryValueType) {
    auto value = pl::parse(
        plist("<dict><key>s</key><string>a &amp; b</string><key>i</key><integer>-9223372036854775808</integer>"
              "<key>r</key><real>2.5</real><key>t</key><true/><key>f</key><false/>"
              "<key>d</key><date>2038-01-19T03:14:08Z</date><key>b</key><data>aGVs\n bG8=</data>"
              "<key>a</key><array><integer>1</integer><string/></array><key>e</key><dict/></dict>"));
    ASSERT_TRUE(value) << value.error().message;
    const pl::Dictionary& dict = *value->dictionary();
    EXPECT_EQ(*pl::stringFor(dict, "s"), "a & b");
    EXPECT_EQ(*pl::integerFor(dict, "i"), INT64_MIN);
    EXPECT_EQ(*dict.at("r").real(), 2.5);
    EXPECT_TRUE(pl::isTrue(dict, "t"));
    EXPECT_TRUE(pl::isFalse(dict, "f"));
    EXPECT_FALSE(pl::isTrue(dict, "f"));
    // One second past the largest signed 32-bit value (2147483647), so a date squeezed through 32
    // bits would fail here.
    EXPECT_EQ(dict.at("d").date()->secondsSince1970, 2147483648LL);
    // The encoded text holds a line break and a space in its middle; decoding has to skip both to
    // give the five bytes.
    EXPECT_EQ(dict.at("b").data()->bytes, "hello");
    ASSERT_EQ(pl::arrayFor(dict, "a")->size(), 2u);
    EXPECT_EQ(*pl::arrayFor(dict, "a")->at(1).string(), "");
    EXPECT_TRUE(pl::dictionaryFor(dict, "e")->empty());
    // Wrong types and missing keys read alike.
    EXPECT_EQ(pl::stringFor(dict, "i"), nullptr);
    EXPECT_EQ(pl::integerFor(dict, "missing"), nullptr);
    EXPECT_EQ(pl::arrayFor(dict, "s"), nullptr);
}

TEST(PropertyListTest, RepeatedKeyKeepsTheLastValue) {
    auto value = pl::parse(plist("<dict><key>k</key><string>1</string><key>k</key><string>2</string></dict>"));
    ASSERT_TRUE(value);
    EXPECT_EQ(*pl::stringFor(*value->dictionary(), "k"), "2");
}

// Builds LEVELS arrays inside one another: nested(2) has two opening tags, then two closing ones.
// The plist root comes on top and is not counted in LEVELS.
std::string nested(int levels) {
    std::string body;
    for (int i = 0; i < levels; ++i) body += "<array>";
    for (int i = 0; i < levels; ++i) body += "</array>";
    return plist(body);
}

struct BadCase {
    const char* name;
    std::string bytes;
    int code;
};

TEST(PropertyListTest, RefusesBadInputWithItsReason) {
    const std::string good = plist("<dict><key>a</key><string>b</string></dict>");
    // Each row pairs an input with the code it must give. The overflowing integer is INT64_MAX
    // plus one, and the 100000 levels check that deep input is refused rather than exhausting the
    // stack.
    const BadCase cases[] = {
        {"empty", "", pl::kNotXml},
        {"truncated", good.substr(0, good.size() / 2), pl::kNotXml},
        {"not xml", "bplist00\x01\x02", pl::kNotXml},
        {"other root", "<html><body/></html>", pl::kNotPlist},
        {"empty plist", plist(""), pl::kNotPlist},
        {"two values", plist("<string/><string/>"), pl::kNotPlist},
        {"key without value", plist("<dict><key>a</key></dict>"), pl::kBadValue},
        {"value without key", plist("<dict><string>a</string></dict>"), pl::kBadValue},
        {"integer overflow", plist("<integer>9223372036854775808</integer>"), pl::kBadValue},
        {"integer text", plist("<integer>12a</integer>"), pl::kBadValue},
        {"real text", plist("<real>x</real>"), pl::kBadValue},
        {"bad date", plist("<date>2020-13-01T00:00:00Z</date>"), pl::kBadValue},
        {"bad data", plist("<data>!!!!</data>"), pl::kBadValue},
        {"unknown element", plist("<set/>"), pl::kBadValue},
        {"string holding elements", plist("<string><b/></string>"), pl::kBadValue},
        {"too deep", nested(65), pl::kTooDeep},
        {"very deep", nested(100000), pl::kTooDeep},
    };
    for (const BadCase& c : cases) {
        auto value = pl::parse(c.bytes);
        // Stops at the first row that parses, because the lines below read error(), which needs a
        // failed result.
        ASSERT_FALSE(value) << c.name;
        EXPECT_EQ(value.error().domain, pl::kErrorDomain) << c.name;
        EXPECT_EQ(value.error().code, c.code) << c.name << ": " << value.error().message;
    }
    // The other side of the depth limit: 64 levels parse while the 65 in the table do not.
    EXPECT_TRUE(pl::parse(nested(64)));
}

TEST(PropertyListTest, FilesAreBoundedAndMustBeRegular) {
    const std::string dir = testsupport::makeTempDir("plist");
    const std::string file = dir + "/list.plist";
    // The 2000 characters fit the default limits but exceed the 1000 bytes set below, so the same
    // file is first accepted and then refused.
    testsupport::writeFile(file, plist("<string>" + std::string(2000, 'x') + "</string>"));
    EXPECT_TRUE(pl::readFile(file));
    pl::Limits small;
    small.maxBytes = 1000;
    auto tooLarge = pl::readFile(file, small);
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().code, pl::kTooLarge);
    // The size limit holds for bytes already in memory too, not just for files.
    EXPECT_EQ(pl::parse(testsupport::readFile(file), small).error().code, pl::kTooLarge);

    const std::string fifo = dir + "/fifo.plist";
    // Nobody ever opens this FIFO for writing, so an ordinary blocking open for reading would hang
    // the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto notRegular = pl::readFile(fifo);  // returns without waiting for a writer
    ASSERT_FALSE(notRegular);
    EXPECT_EQ(notRegular.error().code, pl::kUnreadable);
    EXPECT_EQ(pl::readFile(dir + "/missing.plist").error().code, pl::kUnreadable);
    EXPECT_EQ(pl::readFile(dir).error().code, pl::kUnreadable);
}

}  // namespace
