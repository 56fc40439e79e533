#include "desktop/KorvexMacToolkit/KXHash.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::writeFile;

}  // namespace

TEST(KXHash, Md5OfTextDataAndFiles) {
    EXPECT_EQ(KXHash::md5HashOfString("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(KXHash::md5HashOfString("abc", false), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(KXHash::md5HashOfData(std::vector<uint8_t>{}), "D41D8CD98F00B204E9800998ECF8427E");

    fs::path dir = testsupport::makeTempDir("hash");
    writeFile(dir / "empty", "");
    std::string big(10000, 'q');  // more than two read blocks
    writeFile(dir / "with space", big);
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("file://" + (dir / "empty").string()), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("file://" + dir.string() + "/with%20space"), KXHash::md5HashOfString(big));
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("https://example.com/file"), std::nullopt);
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("file://" + (dir / "missing").string()), std::nullopt);
    // A zero byte in the URL names no file; it must not hash the file named before it.
    EXPECT_EQ(KXHash::md5HashOfFileAtURL("file://" + (dir / "empty").string() + std::string("\0.x", 3)), std::nullopt);
    EXPECT_EQ(KXHash::md5HashOfFileAtPath(dir.string()), std::nullopt);  // a folder
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(KXHash::md5HashOfFileAtPath((dir / "fifo").string()), std::nullopt);  // returns, never blocks
}
