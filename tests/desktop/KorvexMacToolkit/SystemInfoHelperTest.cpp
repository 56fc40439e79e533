/*
 * Checks the system version, machine model, serial number and Bluetooth facts that
 * SystemInfoHelper takes from files. The fixture redirects the helper to a temporary tree, each
 * test writes the files it wants found, and teardown clears the redirection. One test covers
 * well-formed files, the other missing and malformed ones.
 */
#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using testsupport::writeFile;

}  // namespace

// The file root is set through a static call and so outlives the fixture object; TearDown must
// reset it, or later tests would still be pointed at this tree.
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

    EXPECT_EQ(SystemInfoHelper::GetOSVersion(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(SystemInfoHelper::GetMachineModel(), "ThinkPad X1 Carbon");
    // The machine id never leaves as it is: the serial number is its keyed
    // hash (checked against the openssl command's HMAC-SHA256, cut to 16 bytes).
    EXPECT_EQ(SystemInfoHelper::GetMachineSerialNumber(), "950653df202372e2342d98173ad9f337");
    EXPECT_EQ(SystemInfoHelper::GetSystemInfo(), "Debian GNU/Linux 12 (bookworm) 950653df202372e2342d98173ad9f337");
    // Equal to the serial number above, although the file ends in a newline: the line end is not
    // part of what is hashed.
    EXPECT_EQ(SystemInfoHelper::applicationSpecificId("0123456789abcdef0123456789abcdef"),
              "950653df202372e2342d98173ad9f337");
    EXPECT_EQ(SystemInfoHelper::applicationSpecificId("0123"), "unknown");
    EXPECT_EQ(SystemInfoHelper::getOSMajorVersion(), 12);
    EXPECT_EQ(SystemInfoHelper::getOSMinorVersion(), 4);
    // "12.4" has no third part, which gives 0; a version without a number gives -1 for the major
    // part, as the next test shows.
    EXPECT_EQ(SystemInfoHelper::getOSBugfixVersion(), 0);
    EXPECT_TRUE(SystemInfoHelper::isBTLEAvailable());
    EXPECT_TRUE(SystemInfoHelper::isBTLESupportByOS());
}

TEST_F(SystemInfoHelperTest, MissingOrOddFilesGiveFallbacks) {
    // Nothing has been written under root_ yet, so these are the answers with no file at all.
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
    EXPECT_EQ(SystemInfoHelper::GetOSVersion(), "ArchLinux rolling");
    EXPECT_EQ(SystemInfoHelper::getOSMajorVersion(), -1);
    EXPECT_EQ(SystemInfoHelper::GetMachineModel().size(), 256u);
    EXPECT_EQ(SystemInfoHelper::GetMachineSerialNumber(), "unknown");
    // A FIFO in the machine id's place is not waited on.
    fs::remove(root_ / "etc/machine-id");
    // Asserted because a missing machine id also gives "unknown": without the FIFO the last check
    // would pass and prove nothing.
    ASSERT_EQ(mkfifo((root_ / "etc/machine-id").c_str(), 0600), 0);
    EXPECT_EQ(SystemInfoHelper::GetMachineSerialNumber(), "unknown");
}
