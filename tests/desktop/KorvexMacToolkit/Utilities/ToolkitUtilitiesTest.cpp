/*
 * Runs the toolkit's helpers against fixed inputs with known answers, from hashing and system
 * facts to URLs, exception text, casts, JSON members and string conversions. Two groups need the
 * disk: the MD5 test fills a temporary folder, and the SystemInfoHelperTest fixture builds a fake
 * system tree that the helper reads in place of the real one. The other tests create no files and
 * share no state with each other. Much of the checking is about bad input, which must come back as
 * an agreed fallback value.
 */
#include "desktop/KorvexMacToolkit/ExceptionHelper.h"
#include "desktop/KorvexMacToolkit/KXHash.h"
#include "desktop/KorvexMacToolkit/KXStringConversions.h"
#include "desktop/KorvexMacToolkit/KXUUID.h"
#include "desktop/KorvexMacToolkit/KXUtils.h"
#include "desktop/KorvexMacToolkit/KXWeakObjectWrapper.h"
#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Missing parent folders are created first, since ofstream does not do that. The temporary stream
// closes at the end of its statement, so the content is written out before the caller goes on to
// read the file.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

TEST(KXHash, Md5OfTextDataAndFiles) {
    EXPECT_EQ(KXHash::md5HashOfString("abc"), "900150983CD24FB0D6963F7D28E17F72");
    // Upper case is the default; passing false gives the same digest in lower case.
    EXPECT_EQ(KXHash::md5HashOfString("abc", false), "900150983cd24fb0d6963f7d28e17f72");
    // No bytes at all still have a digest, the same one the empty file below must give.
    EXPECT_EQ(KXHash::md5HashOfData(std::vector<uint8_t>{}), "D41D8CD98F00B204E9800998ECF8427E");

    fs::path dir = testsupport::makeTempDir("hash");
    writeFile(dir / "empty", "");
    std::string big(10000, 'q');  // more than two read blocks
    writeFile(dir / "with space", big);
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("file://" + (dir / "empty").string()), "D41D8CD98F00B204E9800998ECF8427E");
    // The %20 must be decoded to find the file, and its digest must equal that of the same bytes
    // held in memory.
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("file://" + dir.string() + "/with%20space"), KXHash::md5HashOfString(big));
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("https://example.com/file"), std::nullopt);
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("file://" + (dir / "missing").string()), std::nullopt);
    // A zero byte in the URL names no file; it must not hash the file named before it.
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("file://" + (dir / "empty").string() + std::string("\0.x", 3)), std::nullopt);
    EXPECT_EQ(KXHash::md5HashOfFileAtPath(dir.string()), std::nullopt);  // a folder
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The
    // assertion matters: were the FIFO not created, the path would be missing and give nullopt
    // anyway.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(KXHash::md5HashOfFileAtPath((dir / "fifo").string()), std::nullopt);  // returns, never blocks
}

// Puts a temporary folder in place of the file system root, so results do not depend on the host.
// The root is set through a static call, hence the reset in TearDown, which GoogleTest runs even
// after a failed assertion in the test.
class SystemInfoHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::makeTempDir("sysroot");
        SystemInfoHelper::setFileRootForTesting(root_.string());
    }
    void TearDown() override { SystemInfoHelper::setFileRootForTesting(""); }
    fs::path root_;
};

TEST_F(SystemInfoHelperTest, ReadsOsReleaseDmiAndMachineId) {
    writeFile(root_ / "etc/os-release",
              "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12.4\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    writeFile(root_ / "sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n");
    writeFile(root_ / "etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    fs::create_directories(root_ / "sys/class/bluetooth/hci0");

    // PRETTY_NAME wins over NAME and VERSION_ID, and its quotes are stripped.
    EXPECT_EQ(SystemInfoHelper::GetOSVersion(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(SystemInfoHelper::GetMachineModel(), "ThinkPad X1 Carbon");
    // The machine id never leaves as it is: the serial number is its keyed
    // hash (checked against the openssl command's HMAC-SHA256, cut to 16 bytes).
    EXPECT_EQ(SystemInfoHelper::GetMachineSerialNumber(), "950653df202372e2342d98173ad9f337");
    EXPECT_EQ(SystemInfoHelper::GetSystemInfo(), "Debian GNU/Linux 12 (bookworm) 950653df202372e2342d98173ad9f337");
    // The same 32 digits passed directly give the serial number read from the file, so the file's
    // newline is trimmed before hashing.
    EXPECT_EQ(SystemInfoHelper::applicationSpecificId("0123456789abcdef0123456789abcdef"),
              "950653df202372e2342d98173ad9f337");
    // Four digits are not a machine id; the input is refused instead of hashed.
    EXPECT_EQ(SystemInfoHelper::applicationSpecificId("0123"), "unknown");
    // These come from VERSION_ID: "12.4" splits into major 12 and minor 4, and the absent third
    // part reads as 0. PRETTY_NAME holds no minor number.
    EXPECT_EQ(SystemInfoHelper::getOSMajorVersion(), 12);
    EXPECT_EQ(SystemInfoHelper::getOSMinorVersion(), 4);
    EXPECT_EQ(SystemInfoHelper::getOSBugfixVersion(), 0);
    EXPECT_TRUE(SystemInfoHelper::isBTLEAvailable());
    EXPECT_TRUE(SystemInfoHelper::isBTLESupportByOS());
}

TEST_F(SystemInfoHelperTest, MissingOrOddFilesGiveFallbacks) {
    EXPECT_EQ(SystemInfoHelper::GetOSVersion(), "Linux");
    EXPECT_EQ(SystemInfoHelper::GetMachineModel(), "unknown");
    EXPECT_EQ(SystemInfoHelper::GetMachineSerialNumber(), "unknown");
    EXPECT_EQ(SystemInfoHelper::getOSMajorVersion(), -1);
    EXPECT_FALSE(SystemInfoHelper::isBTLEAvailable());

    // Fallback file, name without pretty name, control characters dropped,
    // an over-long file read only up to its bound, a malformed machine id.
    writeFile(root_ / "usr/lib/os-release", "NAME=Arch\x01Linux\nVERSION_ID=rolling\n");
    writeFile(root_ / "sys/class/dmi/id/product_name", std::string(100000, 'M'));
    writeFile(root_ / "etc/machine-id", "not-a-machine-id");
    // With no PRETTY_NAME, NAME and VERSION_ID are joined by a space; the \x01 vanishes without
    // leaving a gap.
    EXPECT_EQ(SystemInfoHelper::GetOSVersion(), "ArchLinux rolling");
    // "rolling" holds no number, so the major version is -1, just as with no file.
    EXPECT_EQ(SystemInfoHelper::getOSMajorVersion(), -1);
    // 100000 letters come back as 256: the value is cut, not rejected.
    EXPECT_EQ(SystemInfoHelper::GetMachineModel().size(), 256u);
    EXPECT_EQ(SystemInfoHelper::GetMachineSerialNumber(), "unknown");
    // A FIFO in the machine id's place is not waited on.
    fs::remove(root_ / "etc/machine-id");
    // mkfifo fails if the name exists, so the regular file had to go first. A failure here must
    // stop the test, since a missing id would also read as "unknown".
    ASSERT_EQ(mkfifo((root_ / "etc/machine-id").c_str(), 0600), 0);
    EXPECT_EQ(SystemInfoHelper::GetMachineSerialNumber(), "unknown");
}

TEST(URLHelper, AppendsFindsAndFetchesParameters) {
    // A slash at the end of the path is removed before the question mark goes in.
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("https://h.example/p/", "a", "1"), "https://h.example/p?a=1");
    // A URL that already has a query gets & instead of a second question mark.
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("https://h.example/p?x=1", "a", "1"), "https://h.example/p?x=1&a=1");
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("", "a", "1"), std::nullopt);
    // Values must arrive already percent-encoded: a raw space or a % without two hex digits gives
    // nullopt.
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("https://h/p", "a", "two words"), std::nullopt);
    EXPECT_EQ(URLHelper::URLByAppendingGETParameter("https://h/p", "a", "100%"), std::nullopt);

    const std::string url = "https://h/p?xid=1&id=2&id=3#frag";
    // The first of two equal names wins, and its value ends at the &.
    EXPECT_EQ(URLHelper::fetchGETParameterFromUrl(url, "id"), "2");
    EXPECT_EQ(URLHelper::fetchGETParameterFromUrl("https://h/p?v=a%20b", "v"), "a%20b");  // not decoded
    EXPECT_EQ(URLHelper::fetchGETParameterFromUrl(url, "frag"), std::nullopt);
    EXPECT_EQ(URLHelper::fetchGETParameterFromUrl(url, ""), std::nullopt);
    EXPECT_TRUE(URLHelper::UrlContainsGETParameter(url, "id"));
    // Only a parameter of exactly that name counts, not "xid=" nor the path.
    EXPECT_FALSE(URLHelper::UrlContainsGETParameter("https://h/p?xid=1", "id"));
    EXPECT_FALSE(URLHelper::UrlContainsGETParameter("https://h/id=1", "id"));
}

TEST(ExceptionHelper, DescribesInUpperCaseHex) {
    // Numbers are printed without padding, so 2 appears as 0x2. A carriage return and a line feed
    // separate the two lines.
    EXPECT_EQ(ExceptionHelper::GetExceptionDescription(1, 2, 3, 0x1F),
              "ExceptionType=0x1, ExceptionCode=0x2, ExceptionSubcode=0x3, ExceptionAddress=0x1F\r\n"
              "at ExceptionType=0x1, ExceptionCode=0x2. ExceptionAddress=0x1F(Unknown:0)");
    // The type -1 shows as the 32 bits of its two's complement, while the address uses its full 64
    // bits without a sign.
    EXPECT_EQ(ExceptionHelper::GetExceptionDescription(-1, 0xAB, 0, 0xFFFFFFFFFFFFFFFFULL),
              "ExceptionType=0xFFFFFFFF, ExceptionCode=0xAB, ExceptionSubcode=0x0, ExceptionAddress=0xFFFFFFFFFFFFFFFF\r\n"
              "at ExceptionType=0xFFFFFFFF, ExceptionCode=0xAB. ExceptionAddress=0xFFFFFFFFFFFFFFFF(Unknown:0)");
}

TEST(KXUtils, CollectionsAndWrappersAndStrings) {
    // Going from left to right, 3, 1 and 2 stay in order of first appearance.
    EXPECT_EQ(KXUtils::arrayWithoutDuplicates(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(KXUtils::areArraysHaveSimilarItems(std::vector<int>{1, 2, 2}, std::vector<int>{2, 1}));
    EXPECT_FALSE(KXUtils::areArraysHaveSimilarItems(std::vector<int>{1, 2}, std::vector<int>{1}));

    int a = 1, b = 1;
    std::unordered_set<KXWeakObjectWrapper<int>> set{KXWeakObjectWrapper<int>::wrapperForObject(&a)};
    // A fresh wrapper around &a must find the stored one, which takes both an equal hash and an
    // equal comparison.
    EXPECT_EQ(set.count(KXWeakObjectWrapper<int>(&a)), 1u);
    EXPECT_EQ(set.count(KXWeakObjectWrapper<int>(&b)), 0u);  // the same value is another object

    std::string id = KXUUID::generatedUUID();
    EXPECT_EQ(id.size(), 36u);
    // Digits, hyphens and A to F may remain; the 36 characters are 32 hex digits and four hyphens.
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);

    // The length 10 is given because the literal has a zero byte inside; built without it, the
    // string would end there before the conversion saw the tail.
    EXPECT_EQ(toNSString(std::string("caf\xC3\xA9\0tail", 10)), "caf\xC3\xA9");
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
        EXPECT_EQ(toNSString(std::string_view(bad)), std::nullopt) << bad;
    }
    EXPECT_EQ(toNSString(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(toStdString(std::nullopt), "");
    EXPECT_EQ(toStdString(std::optional<std::string>("x")), "x");
}

namespace {
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
// Derived and Other are siblings, so a cast from one to the other must fail although both are a
// Base.
struct Other : Base {};
}  // namespace

TEST(KXUtils, CastsTypedMembersAndFilePaths) {
    std::shared_ptr<Base> derived = std::make_shared<Derived>();
    std::shared_ptr<Base> other = std::make_shared<Other>();
    EXPECT_EQ(KXUtils::castFrom<Derived>(derived).get(), derived.get());
    EXPECT_EQ(KXUtils::castFrom<Derived>(other), nullptr);
    EXPECT_EQ(KXUtils::castFrom<Derived>(std::shared_ptr<Base>()), nullptr);
    EXPECT_EQ(KXUtils::castFrom<Base>(derived.get()), derived.get());
    EXPECT_EQ(KXUtils::castFrom<Other>(static_cast<Base*>(nullptr)), nullptr);

    Json::Value dict(Json::objectValue);
    dict["name"] = "Run";
    dict["count"] = 3;
    dict["ratio"] = 0.5;
    dict["on"] = true;
    dict["list"] = Json::Value(Json::arrayValue);
    dict["sub"]["a"] = 1;
    EXPECT_EQ(KXUtils::stringForKey(dict, "name"), "Run");
    EXPECT_EQ(KXUtils::stringForKey(dict, "count"), std::nullopt);
    EXPECT_EQ(KXUtils::stringForKey(dict, "missing"), std::nullopt);
    EXPECT_EQ(KXUtils::numberForKey(dict, "count")->asInt(), 3);
    EXPECT_DOUBLE_EQ(KXUtils::numberForKey(dict, "ratio")->asDouble(), 0.5);
    EXPECT_TRUE(KXUtils::numberForKey(dict, "on").has_value());
    EXPECT_EQ(KXUtils::numberForKey(dict, "name"), std::nullopt);  // digits in text do not count
    EXPECT_TRUE(KXUtils::arrayForKey(dict, "list").has_value());
    EXPECT_EQ(KXUtils::arrayForKey(dict, "sub"), std::nullopt);
    EXPECT_EQ((*KXUtils::dictionaryForKey(dict, "sub"))["a"].asInt(), 1);
    EXPECT_EQ(KXUtils::dictionaryForKey(dict, "list"), std::nullopt);
    EXPECT_EQ(KXUtils::valueForKeyWithClass(dict, "on", Json::booleanValue), Json::Value(true));
    // JsonCpp treats a lookup by name in an array or a string as an error, not as a miss, so the
    // container's type has to be checked first.
    for (const Json::Value& notADictionary : {Json::Value(Json::arrayValue), Json::Value("name"), Json::Value()}) {
        EXPECT_EQ(KXUtils::stringForKey(notADictionary, "name"), std::nullopt);
        EXPECT_EQ(KXUtils::numberForKey(notADictionary, "count"), std::nullopt);
    }

    std::vector<int> a{1, 2, 2}, b{2, 1};
    EXPECT_TRUE(KXUtils::areArraysHaveSimilarItems(&a, &b));
    EXPECT_TRUE(KXUtils::areArraysHaveSimilarItems<int>(nullptr, nullptr));
    EXPECT_FALSE(KXUtils::areArraysHaveSimilarItems<int>(&a, nullptr));

    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("file:///home/u/Music/a%20b.mp3"), "/home/u/Music/a b.mp3");
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("https://h/x"), "");
    // A zero byte, encoded or raw, would end the path early in C file calls, so the whole URL is
    // refused. The length 11 below carries the raw one into the string.
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("file:///a%00b"), "");
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString(std::string("file:///a\0b", 11)), "");
    // Paths as long as Linux allows are kept (more than the 1023 bytes of the
    // old fixed buffer); longer ones give the empty text.
    const std::string longPath = "/" + std::string(KXUtils::kMaxFilesystemPathLength - 1, 'p');
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("file://" + longPath), longPath);
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("file://" + longPath + "p"), "");
}

TEST(KXStringConversions, NoTextIsHandled) {
    // Building a std::string_view from a null pointer is undefined behaviour, so null must be
    // caught before any such step.
    EXPECT_EQ(toNSString(static_cast<const char*>(nullptr)), std::nullopt);
    EXPECT_EQ(toNSString("plain"), "plain");
    EXPECT_EQ(kx_nonNullString(std::nullopt), "");
    EXPECT_EQ(kx_nonNullString(std::optional<std::string>("x")), "x");
}
