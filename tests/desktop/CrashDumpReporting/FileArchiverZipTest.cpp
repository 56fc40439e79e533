#include "desktop/CrashDumpReporting/FileArchiverZip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "desktop/CrashDumpReporting/CrashFileIOMac.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// The entries of ARCHIVE, one a line, sorted (unzip's listing).
std::string entries(const std::string& archive) {
    const std::string list = archive + ".list";
    FileArchiverZip::runProgram("/bin/sh", {"sh", "-c", "unzip -Z1 \"$0\" | sort > \"$1\"", archive, list}, "/");
    return testsupport::readFile(list);
}

TEST(FileArchiverZipTest, NamesThatAShellWouldRunStayNames) {
    const std::string dir = testsupport::makeTempDir("zip");
    const std::string marker = dir + "/pwned";
    // Each name would run a command if it were put into a shell's command line.
    const std::vector<std::string> names = {
        "1-x-$(touch pwned).a", "q\"; touch pwned; \"", "`touch pwned`", "-rf", "new\nline", "sp ace"};
    FileArchiverZip factory;
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        testsupport::writeFile(dir + "/" + n, "x");
        std::unique_ptr<IFileArchiver> archive(factory.createArchive(dir + "/out.zip"));
        ASSERT_NE(archive, nullptr);
        EXPECT_TRUE(archive->addFile(dir + "/" + n));
        EXPECT_TRUE(archive->closeArchive());
        EXPECT_FALSE(fs::exists(marker));
        const std::string listed = entries(dir + "/out.zip");
        EXPECT_NE(listed.find(n.substr(0, n.find('\n'))), std::string::npos) << listed;
    }
}

TEST(FileArchiverZipTest, FolderContentsGoAtTopLevelAndLinksStayLinks) {
    const std::string dir = testsupport::makeTempDir("zip");
    fs::create_directories(dir + "/logs/ID");
    testsupport::writeFile(dir + "/logs/ID/a.log", "a");
    testsupport::writeFile(dir + "/logs/ID/b.log", "b");
    fs::create_symlink("/etc/shadow", dir + "/logs/ID/c.log");
    FileArchiverZip factory;
    std::unique_ptr<IFileArchiver> archive(factory.createArchive(dir + "/logs/ID.zip"));
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(archive->addDir(dir + "/logs/ID"));
    EXPECT_EQ(entries(dir + "/logs/ID.zip"), "a.log\nb.log\nc.log\n");
    // The link went in as a link: the archive holds no copy of its target.
    const std::string bytes = testsupport::readFile(dir + "/logs/ID.zip");
    EXPECT_NE(bytes.find("/etc/shadow"), std::string::npos);
    // A new archive at the same path starts empty.
    std::unique_ptr<IFileArchiver> again(factory.createArchive(dir + "/logs/ID.zip"));
    EXPECT_FALSE(fs::exists(dir + "/logs/ID.zip"));
    EXPECT_TRUE(again->addFile(dir + "/logs/ID/a.log"));
    EXPECT_EQ(entries(dir + "/logs/ID.zip"), "a.log\n");
}

TEST(FileArchiverZipTest, FailuresAreFalse) {
    const std::string dir = testsupport::makeTempDir("zip");
    FileArchiverZip factory;
    EXPECT_FALSE(factory.addFile(dir + "/x"));  // no archive bound
    EXPECT_FALSE(factory.closeArchive());
    std::unique_ptr<IFileArchiver> archive(factory.createArchive(dir + "/out.zip"));
    EXPECT_FALSE(archive->addFile(dir + "/missing"));
    EXPECT_FALSE(archive->addDir(dir + "/missing-folder"));
    EXPECT_FALSE(FileArchiverZip::runProgram("/nonexistent/zip", {"zip"}, dir));
}

TEST(CrashFileIOMacTest, FilesAndFoldersAreTheOwnersOnly) {
    const std::string dir = testsupport::makeTempDir("io");
    CrashFileIOMac io;
    ASSERT_TRUE(io.createDirectoryAccessAll(dir + "/d"));
    EXPECT_TRUE(io.createDirectoryAccessAll(dir + "/d"));
    EXPECT_FALSE(io.createDirectoryAccessAll(dir + "/missing/d"));
    ASSERT_TRUE(io.writeFile(dir + "/d/f", "abc", 3));
    struct stat info {};
    stat((dir + "/d").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    stat((dir + "/d/f").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Listing a missing folder leaves the names as they were.
    std::vector<std::string> names = {"kept"};
    EXPECT_FALSE(io.getDirectoryList(dir + "/missing", names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    // Copying the logs of a missing service log folder copies nothing and succeeds.
    CrashLogsGenerator logs(&io);
    EXPECT_TRUE(logs.copyLastLogs(dir + "/no-logs", dir + "/d"));
    // A link is removed as a link; a read through it is refused.
    testsupport::writeFile(dir + "/target", "keep");
    fs::create_symlink(dir + "/target", dir + "/d/link");
    char* data = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(io.readFile(dir + "/d/link", data, size));
    EXPECT_FALSE(io.setFilePermissionsAccessAll(dir + "/d/link"));
    EXPECT_TRUE(io.removeDirectory(dir + "/d"));
    EXPECT_EQ(testsupport::readFile(dir + "/target"), "keep");
}

}  // namespace
