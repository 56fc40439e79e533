/*
 * Checks how the client finds the service, connects to it and starts or stops it through a helper
 * tool. Real Unix sockets and copies of the sleep program stand in for the service, so the socket
 * and process lookups run against the real system. The command tests run a helper tool against a
 * fake system bus that records polkit questions and unit calls, and they are skipped unless run as
 * root.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"
#include "platform/base/Paths.h"
#include "tests/desktop/VelmoraClient/DaemonControl/FakeSystemBus.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Returns a listening descriptor that the caller must close, or -1. It never accepts: a client's
// connect completes once it is queued in the backlog, which is enough for these tests.
int listenAt(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // At most one byte less than the field is copied into the zeroed address, so the path always
    // ends in a zero byte.
    std::memcpy(a.sun_path, path.data(), std::min(path.size(), sizeof a.sun_path - 1));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Runs a program for the lifetime of the object. The destructor kills it and also waits for it,
// because an unreaped process would stay in the process list.
struct Child {
    pid_t pid = -1;
    explicit Child(const std::string& program) {
        pid = ::fork();
        if (pid == 0) {
            ::execl(program.c_str(), program.c_str(), "600", nullptr);
            ::_exit(127);
        }
    }
    ~Child() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST(DaemonController, ConnectedSocketRefusesAPathThatDoesNotFitTheAddress) {
    std::string dir = testsupport::makeTempDir("sock");
    std::string shortPath = dir + "/s";
    int server = listenAt(shortPath);
    ASSERT_GE(server, 0);
    int fd = KXDaemonController::connectedSocketWithPath(shortPath);
    EXPECT_GE(fd, 0);
    ::close(fd);

    // A socket at the first 104 bytes of a longer path must not be reached.
    std::string longPath = dir + "/" + std::string(200, 'x');
    // The decoy listens at the shortened path, so code that cut the long path to 104 bytes would
    // connect and return a valid descriptor instead of -1.
    std::string cut = longPath.substr(0, 104);
    int decoy = listenAt(cut);
    ASSERT_GE(decoy, 0);
    EXPECT_EQ(-1, KXDaemonController::connectedSocketWithPath(longPath));
    // On Linux a leading zero byte selects the abstract namespace, which has no file behind it.
    EXPECT_EQ(-1, KXDaemonController::connectedSocketWithPath(std::string(1, '\0') + "abstract"));
    EXPECT_EQ(-1, KXDaemonController::connectedSocketWithPath(dir + "/absent"));
    ::close(server);
    ::close(decoy);
}

TEST(DaemonController, MessengerOnlyWhenTheServiceSocketAnswers) {
    EXPECT_EQ(nullptr, KXDaemonController::messenger());
    std::string socketPath = platform::Paths::serviceSocketPath();
    ASSERT_TRUE(platform::Paths::ensureDirectory(fs::path(socketPath).parent_path().string()));
    // Closing a socket leaves its file in place, so the test unlinks it afterwards.
    int server = listenAt(socketPath);
    ASSERT_GE(server, 0);
    EXPECT_NE(nullptr, KXDaemonController::messenger());
    ::close(server);
    ::unlink(socketPath.c_str());
}

TEST(DaemonController, FindsTheServiceByExactCommandName) {
    std::string dir = testsupport::makeTempDir("procs");
    fs::copy_file("/bin/sleep", dir + "/xvelmorad");
    fs::copy_file("/bin/sleep", dir + "/velmorad");
    {
        // The decoy's name ends in the service's name, so a match on part of the name would find
        // it.
        Child decoy(dir + "/xvelmorad");
        EXPECT_FALSE(KXDaemonController::isDaemonRunning());
        // Starts at 7 so that the 0 checked below must have been written by the failing call.
        int pid = 7;
        EXPECT_FALSE(KXDaemonController::getDaemonPIDViaPs(&pid));
        EXPECT_EQ(0, pid);
        Child service(dir + "/velmorad");
        // The child may not have exec'd yet: look until its name shows.
        for (int i = 0; i < 500 && KXDaemonController::daemonPID() != service.pid; ++i) ::usleep(2000);
        EXPECT_EQ(service.pid, KXDaemonController::daemonPID());
        EXPECT_TRUE(KXDaemonController::isDaemonRunning());
        EXPECT_TRUE(KXDaemonController::getDaemonPIDViaPs(&pid));
        EXPECT_EQ(service.pid, pid);
        bool listed = false;
        for (const auto& record : KXRunningProcessHelper::getBSDProcessList())
            if (record.at("pid") == std::to_string(service.pid)) listed = record.at("pname") == "velmorad";
        EXPECT_TRUE(listed);
    }
    // Both children have been killed and reaped at the end of the block, so no match is left.
    EXPECT_EQ(-1, KXDaemonController::daemonPID());
}

class DaemonControllerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the tool's test build acts as root";
        // The bus is shared between tests, so recorded calls and settings from an earlier one are
        // wiped.
        fakeSystemBus().clear();
    }
    KXDaemonController controllerWith(const std::string& helperPath) {
        return KXDaemonController({helperPath, KXMakeDBusPolkitAuthority("unix:path=" CONTROL_TEST_BUS, true)});
    }
};

TEST_F(DaemonControllerCommands, CommandsRunTheToolAfterAskingPolkitWithInteraction) {
    auto controller = controllerWith(testsupport::tool("VelmoraDaemonHelper-test"));
    EXPECT_TRUE(controller.startDaemon());
    auto queries = fakeSystemBus().polkitQueries();
    ASSERT_EQ(2u, queries.size());
    EXPECT_EQ(static_cast<uint32_t>(::getpid()), queries[0].pid);
    EXPECT_EQ(1u, queries[0].flags) << "the client's own question allows the password dialog";
    EXPECT_EQ(0u, queries[1].flags) << "the tool's check does not";
    // Process id and start time together identify a process for polkit, so equal start times show
    // that both questions concern the same one.
    EXPECT_EQ(queries[0].startTime, queries[1].startTime);
    EXPECT_EQ("StartUnit " CONTROL_TEST_UNIT, fakeSystemBus().calls().back());

    fakeSystemBus().clear();
    // With StopUnit failing on the bus, the failure must travel back through the tool, and restart
    // must report it too.
    fakeSystemBus().setFailingMethod("StopUnit");
    EXPECT_FALSE(controller.stopDaemon());
    EXPECT_TRUE(controller.restartDaemon() == false);

    fakeSystemBus().clear();
    fakeSystemBus().setGrant(false);
    EXPECT_FALSE(controller.resetDaemon());
    EXPECT_TRUE(fakeSystemBus().calls().empty()) << "no tool runs without the right";
    // Only the client's own question is recorded; a tool that had started would have added a
    // second.
    EXPECT_EQ(1u, fakeSystemBus().polkitQueries().size());
}

TEST_F(DaemonControllerCommands, AToolKilledBySignalOrMissingIsAFailure) {
    std::string dir = testsupport::makeTempDir("tools");
    std::string killed = dir + "/killed";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run.
    std::ofstream(killed) << "#!/bin/sh\nkill -KILL $$\n";
    fs::permissions(killed, fs::perms::owner_all);
    auto controller = controllerWith(killed);
    EXPECT_FALSE(controller.startDaemon());
    // A death by signal is reported the way a shell does it: 128 + 9 gives 137, which cannot be
    // taken for success.
    EXPECT_EQ(128 + SIGKILL, controller.kx_runHelperTaskWithArguments({"--launch"}));
    EXPECT_FALSE(controllerWith(dir + "/absent").startDaemon());
}

}  // namespace
