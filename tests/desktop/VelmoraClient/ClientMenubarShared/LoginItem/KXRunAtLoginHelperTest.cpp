#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "desktop/VelmoraClient/ClientMenubarShared/LoginItem/KXRunAtLoginHelper.h"
#include "platform/session/Autostart.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

class RunAtLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(platform::Autostart::autostartDir());
        // An awkward program path: blank, quote, dollar, percent and backslash.
        appDir = testsupport::makeTempDir("app dir \"$x%") + "/b\\in";
        fs::create_directories(appDir);
        program = appDir + "/VelmoraMenubar";
        std::ofstream(program) << "#!/bin/sh\n";
        chmod(program.c_str(), 0755);
    }
    static std::string fileURL(const std::string& path) {
        std::string url = "file://";
        for (unsigned char c : path) {
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
                url += static_cast<char>(c);
            } else {
                char buf[4];
                snprintf(buf, sizeof buf, "%%%02X", c);
                url += buf;
            }
        }
        return url;
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(platform::Autostart::autostartDir(), ec)) out.push_back(e.path());
        return out;
    }
    std::string appDir, program;
};

TEST_F(RunAtLoginTest, EnableWritesOneEntryAndDisableRemovesIt) {
    const std::string url = fileURL(program);
    EXPECT_FALSE(KXRunAtLoginHelper::willStartAtLogin(url));
    KXRunAtLoginHelper::setStartAtLogin(url, true);
    KXRunAtLoginHelper::setStartAtLogin(url, true);  // twice: still one entry
    ASSERT_EQ(files().size(), 1u);
    EXPECT_TRUE(KXRunAtLoginHelper::willStartAtLogin(url));
    EXPECT_TRUE(KXRunAtLoginHelper::willStartAtLogin(program));  // a plain path names it too
    // A zero byte names no program, least of all the one before it.
    EXPECT_FALSE(KXRunAtLoginHelper::willStartAtLogin(program + std::string("\0x", 2)));
    KXRunAtLoginHelper::setStartAtLogin(url + std::string("\0x", 2), false);
    ASSERT_EQ(files().size(), 1u);

    struct stat st {};
    ASSERT_EQ(stat(files()[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    std::ifstream in(files()[0]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
    // The Exec line reads back as exactly the program.
    const auto at = text.find("Exec=");
    ASSERT_NE(at, std::string::npos);
    const std::string exec = text.substr(at + 5, text.find('\n', at) - at - 5);
    EXPECT_EQ(platform::Autostart::execProgram(exec), program);

    KXRunAtLoginHelper::setStartAtLogin(url, false);
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(KXRunAtLoginHelper::willStartAtLogin(url));
    KXRunAtLoginHelper::setStartAtLogin(url, false);  // absent: nothing changes
    EXPECT_TRUE(files().empty());
}

// A program file name as long as the file system allows still gets its entry.
TEST_F(RunAtLoginTest, LongProgramNameGetsAnEntry) {
    const std::string longProgram = appDir + "/" + std::string(255, 'L');
    std::ofstream(longProgram) << "#!/bin/sh\n";
    KXRunAtLoginHelper::setStartAtLogin(longProgram, true);
    EXPECT_TRUE(KXRunAtLoginHelper::willStartAtLogin(longProgram));
    EXPECT_EQ(files().size(), 1u);
}

TEST_F(RunAtLoginTest, EntriesThatDoNotResolveAreLeftAlone) {
    const std::string dir = platform::Autostart::autostartDir();
    fs::create_directories(dir);
    // Same file name as ours would get, but its program is gone.
    std::ofstream(dir + "/VelmoraMenubar.desktop") << "[Desktop Entry]\nType=Application\nExec=/gone/VelmoraMenubar\n";
    // Ours, but hidden (turned off in the session settings), and one that is malformed.
    std::ofstream(dir + "/hidden.desktop")
        << "[Desktop Entry]\nType=Application\nHidden=true\nExec=\"" << program << "\"\n";
    std::ofstream(dir + "/broken.desktop") << "[Desktop Entry]\nType=Application\nExec=\"" << program << "\n";
    std::ofstream(dir + "/off.desktop") << "[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=false\nExec="
                                        << "\"" << program << "\"\n";
    EXPECT_FALSE(KXRunAtLoginHelper::willStartAtLogin(program));

    KXRunAtLoginHelper::setStartAtLogin(program, true);
    EXPECT_TRUE(KXRunAtLoginHelper::willStartAtLogin(program));
    EXPECT_EQ(files().size(), 5u);
    EXPECT_TRUE(fs::exists(dir + "/VelmoraMenubar-2.desktop"));

    KXRunAtLoginHelper::setStartAtLogin(program, false);
    EXPECT_EQ(files().size(), 4u);  // only ours went
    EXPECT_TRUE(fs::exists(dir + "/VelmoraMenubar.desktop"));
    EXPECT_TRUE(fs::exists(dir + "/hidden.desktop"));
    EXPECT_TRUE(fs::exists(dir + "/off.desktop"));

    // A program that does not exist is never written.
    KXRunAtLoginHelper::setStartAtLogin("file:///gone/VelmoraMenubar", true);
    EXPECT_EQ(files().size(), 4u);
    EXPECT_FALSE(KXRunAtLoginHelper::willStartAtLogin("https://example.com/VelmoraMenubar"));
}

}  // namespace
