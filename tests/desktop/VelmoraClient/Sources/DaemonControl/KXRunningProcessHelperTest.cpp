#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/desktop/VelmoraClient/Sources/DaemonControl/LaunchedChild.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using testsupport::Child;
using testsupport::kOwnPid;

TEST(KXRunningProcessHelper, FindsARunningApplicationByItsDesktopFileIdBeforeAnyCommandName) {
    std::string dir = testsupport::makeTempDir("apps");
    std::string program = dir + "/kxtestapp";
    fs::copy_file("/bin/sleep", program);
    const std::string id = "com.korvex.KXTestApp";
    Child plain(program);
    Child app(program, "/usr/share/applications/" + id + ".desktop");
    auto named = [](pid_t pid, const std::string& name) {
        for (int i = 0; i < 30000 && KXRunningProcessHelper::commandName(pid) != name; ++i) ::usleep(2000);
    };
    named(plain.pid, "kxtestapp");
    named(app.pid, "kxtestapp");
    EXPECT_EQ(app.pid, KXRunningProcessHelper::pidForProcess(id));
    EXPECT_EQ(app.pid, KXRunningProcessHelper::pidForProcess(id + ".desktop"));
    EXPECT_TRUE(KXRunningProcessHelper::isProcessRunning(id));
    // The application is named by its desktop-file id, so its command name
    // finds only the other process.
    EXPECT_EQ(plain.pid, KXRunningProcessHelper::pidForProcess("kxtestapp"));
    auto info = KXRunningProcessHelper::infoForPID(app.pid);
    ASSERT_TRUE(info);
    EXPECT_EQ(id + ".desktop", info->at("CFBundleIdentifier"));
    EXPECT_FALSE(KXRunningProcessHelper::infoForPID(plain.pid));
    EXPECT_EQ(-1, KXRunningProcessHelper::pidForProcess(""));
}

// Only the process GIO started from a desktop file is that application: a
// process that merely inherited the variables (a program started from a
// launched terminal, a helper the application spawned) is named by its
// command, and is never taken for the application, neither by a lookup nor
// by the check before a signal.
TEST(KXRunningProcessHelper, AProcessIsTheApplicationOfADesktopFileOnlyWhenGioStartedItself) {
    std::string dir = testsupport::makeTempDir("apps");
    std::string program = dir + "/kxtestchild";
    fs::copy_file("/bin/sleep", program);
    const std::string id = "com.korvex.KXTestParent";
    const std::string desktopFile = "/usr/share/applications/" + id + ".desktop";
    struct Case {
        std::string launchedPid;
        bool isTheApplication;
    } cases[] = {
        {kOwnPid, true},      {std::to_string(::getpid()), false},  // the application's child
        {"", false},                                                // no id: nothing tells it is the one started
        {"1", false},         {"0", false},
        {"not a pid", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("GIO_LAUNCHED_DESKTOP_FILE_PID=" + c.launchedPid);
        Child child(program, desktopFile, c.launchedPid);
        if (c.launchedPid == kOwnPid)
            for (int i = 0; i < 30000 && KXRunningProcessHelper::pidForProcess(id) != child.pid; ++i) ::usleep(2000);
        else
            for (int i = 0; i < 30000 && KXRunningProcessHelper::commandName(child.pid) != "kxtestchild"; ++i)
                ::usleep(2000);
        EXPECT_EQ(c.isTheApplication ? child.pid : -1, KXRunningProcessHelper::pidForProcess(id));
        EXPECT_EQ(c.isTheApplication ? -1 : child.pid, KXRunningProcessHelper::pidForProcess("kxtestchild"));
        EXPECT_EQ(c.isTheApplication, KXRunningProcessHelper::infoForPID(child.pid).has_value());
        std::string pname;
        for (const auto& record : KXRunningProcessHelper::getBSDProcessList())
            if (record.at("pid") == std::to_string(child.pid)) pname = record.at("pname");
        EXPECT_EQ(c.isTheApplication ? id + ".desktop" : "kxtestchild", pname);
    }
}
