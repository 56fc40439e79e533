/*
 * Checks that the relaunch helper is started from a private copy in the runtime folder, and that a
 * bad source or an unsuitable folder starts nothing. The first test makes a copy directly and then
 * provokes the refusals; the second launches the real helper and inspects it while it waits for
 * this process. Both use the same runtime folder, so the first must leave it empty of copies and
 * with its permissions restored.
 */
#include "desktop/VelmoraClient/Sources/DaemonControl/KXRelaunchHelperLauncher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"
#include "platform/base/Paths.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

std::string relaunchHelper() { return testsupport::tool("VelmoraRelaunchHelper"); }

TEST(RelaunchHelperLauncher, CopiesIntoThePrivateRuntimeFolderOrStartsNothing) {
    std::string copy = KXRelaunchHelperLauncher::makePrivateCopy(relaunchHelper());
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(fs::path(platform::Paths::runtimeDir()), fs::path(copy).parent_path());
    EXPECT_EQ(fs::file_size(relaunchHelper()), fs::file_size(copy));
    // Mode 0700: the owner can run the copy, and nobody else can read or replace its contents.
    EXPECT_EQ(fs::perms::owner_all, fs::status(copy).permissions());
    // makePrivateCopy leaves the file to its caller, and the next test looks through this folder
    // for leftovers.
    fs::remove(copy);

    EXPECT_FALSE(KXRelaunchHelperLauncher::launch(testsupport::sandboxDir() + "/absent", {"app"}));
    // A runtime folder others can write to is refused.
    fs::permissions(platform::Paths::runtimeDir(), fs::perms::all);
    EXPECT_FALSE(KXRelaunchHelperLauncher::launch(relaunchHelper(), {"app"}));
    // The folder must be private again, or the launch in the next test would be refused.
    fs::permissions(platform::Paths::runtimeDir(), fs::perms::owner_all);
}

TEST(RelaunchHelperLauncher, TheHelperWaitsForUsLeavesNoCopyAndIsNotTakenForThisApplication) {
    // This process as if launched from a desktop file.
    const std::string id = "com.korvex.KXLauncherTestClient";
    ::setenv("GIO_LAUNCHED_DESKTOP_FILE", ("/usr/share/applications/" + id + ".desktop").c_str(), 1);
    ::setenv("GIO_LAUNCHED_DESKTOP_FILE_PID", std::to_string(::getpid()).c_str(), 1);
    pid_t helper = -1;
    bool started = KXRelaunchHelperLauncher::launch(relaunchHelper(), {"com.korvex.none"}, &helper);
    ::unsetenv("GIO_LAUNCHED_DESKTOP_FILE");
    ::unsetenv("GIO_LAUNCHED_DESKTOP_FILE_PID");
    // Asserted after the variables are unset, so a failed launch does not leave them behind for
    // other tests.
    ASSERT_TRUE(started);
    ASSERT_GT(helper, 0);
    // With WNOHANG, 0 means a child that is still running; an exited one would give its id, and a
    // process that is not our child -1.
    EXPECT_EQ(0, ::waitpid(helper, nullptr, WNOHANG)) << "it waits while this process runs";
    EXPECT_EQ(-1, KXRunningProcessHelper::pidForProcess(id)) << "the waiting helper looks like this application";
    // The copy is already gone while the helper still runs: Linux keeps an unlinked program's
    // contents until the last process using it ends.
    for (const auto& entry : fs::directory_iterator(platform::Paths::runtimeDir()))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("VelmoraRelaunchHelper")) << entry.path();
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
}

}  // namespace
