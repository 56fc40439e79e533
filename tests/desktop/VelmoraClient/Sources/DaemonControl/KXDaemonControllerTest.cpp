/*
 * Exercises the controller that finds, reaches and commands the background service, with real
 * sockets, processes and scripts standing where the service and its tool would be. The first tests
 * bind listeners with listenAt and compare what the lookup calls answer. The later ones, on the
 * DaemonControllerCommands fixture, send a command through a polkit question and then a helper
 * tool, and read back what the fake bus or the tool recorded. The service socket path and the fake
 * bus are shared between tests, so a test unlinks the socket when done and the fixture clears the
 * bus before a command test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"
#include "platform/base/Paths.h"
#include "tests/desktop/VelmoraClient/Sources/DaemonControl/LaunchedChild.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/OtherUser.h"
#include "tests/support/systembus/FakeSystemBus.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using testsupport::Child;

namespace {

// Returns a listening descriptor the caller must close, or -1 when bind or listen fails. Nothing
// here accepts: clients connect only into the backlog of 4. Closing the descriptor leaves the
// socket file behind, so a path that is used again has to be unlinked as well.
int listenAt(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // At most 107 of the 108 bytes Linux gives sun_path are copied; the structure was zeroed, so
    // the last one stays the terminating zero.
    std::memcpy(a.sun_path, path.data(), std::min(path.size(), sizeof a.sun_path - 1));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(DaemonController, ConnectedSocketRefusesAPathThatDoesNotFitTheAddress) {
    std::string dir = testsupport::makeTempDir("sock");
    std::string shortPath = dir + "/s";
    int server = listenAt(shortPath);
    ASSERT_GE(server, 0);
    // The short path is the control: it shows that a listener made this way can be reached, so the
    // -1 answers below come from the paths themselves.
    int fd = KXDaemonController::connectedSocketWithPath(shortPath);
    EXPECT_GE(fd, 0);
    ::close(fd);

    // A socket at the first 104 bytes of a longer path must not be reached.
    std::string longPath = dir + "/" + std::string(200, 'x');
    std::string cut = longPath.substr(0, 104);
    int decoy = listenAt(cut);
    ASSERT_GE(decoy, 0);
    EXPECT_EQ(-1, KXDaemonController::connectedSocketWithPath(longPath));
    // On Linux a leading zero byte selects the abstract namespace, which has no file and no folder
    // permissions behind it.
    EXPECT_EQ(-1, KXDaemonController::connectedSocketWithPath(std::string(1, '\0') + "abstract"));
    EXPECT_EQ(-1, KXDaemonController::connectedSocketWithPath(dir + "/absent"));
    ::close(server);
    ::close(decoy);
}

// A service that stopped accepting, its backlog full, must not hold the
// caller: the connection fails at once.
TEST(DaemonController, ConnectingToAServiceThatNoLongerAcceptsFailsAtOnce) {
    std::string path = testsupport::makeTempDir("sock") + "/busy";
    int server = listenAt(path);
    ASSERT_GE(server, 0);
    std::vector<int> connected;
    int fd = -1;
    // Each success is kept open so that it goes on occupying a place in the backlog; closing it
    // here could let the loop run on. The bound of 64 only ends the test if the queue of 4 never
    // fills.
    for (int i = 0; i < 64 && (fd = KXDaemonController::connectedSocketWithPath(path)) >= 0; ++i)
        connected.push_back(fd);
    EXPECT_EQ(fd, -1) << "the backlog of 4 never filled";
    // EAGAIN is what a non-blocking connect to a full Unix socket queue reports on Linux. A
    // blocking one would wait here instead, since nobody accepts.
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_FALSE(connected.empty());
    for (int c : connected) ::close(c);
    ::close(server);
}

TEST(DaemonController, MessengerOnlyWhenTheServiceSocketAnswers) {
    // Needs the service path to be free of a listener, which is why the tests that bind it unlink
    // it at their end.
    EXPECT_EQ(nullptr, KXDaemonController::messenger());
    std::string socketPath = platform::Paths::serviceSocketPath();
    // bind creates the socket file but not the folders above it.
    ASSERT_TRUE(platform::Paths::ensureDirectory(fs::path(socketPath).parent_path().string()));
    int server = listenAt(socketPath);
    ASSERT_GE(server, 0);
    // This process never calls accept, so a listening socket is enough to get a messenger.
    EXPECT_NE(nullptr, KXDaemonController::messenger());
    ::close(server);
    ::unlink(socketPath.c_str());
}

// The service is the process accepting on the service socket, as its peer
// credentials show: processes named "velmorad", of this user or any other,
// count for nothing; a stale socket file with no listener is no service.
TEST(DaemonController, FindsTheServiceByItsSocketsPeerNotByName) {
    std::string dir = testsupport::makeTempDir("procs");
    // The kernel takes a process's command name from the file it executes, so a copy of sleep
    // under this name passes for the service by name alone.
    fs::copy_file("/bin/sleep", dir + "/velmorad");
    const std::string socketPath = platform::Paths::serviceSocketPath();
    ASSERT_TRUE(platform::Paths::ensureDirectory(fs::path(socketPath).parent_path().string()));
    {
        Child namesake(dir + "/velmorad");
        // Until its exec the child still carries the name of this test program. The wait lasts up
        // to about a minute (30000 times 2 ms), and the assertion after it tells a timeout from
        // success.
        for (int i = 0; i < 30000 && KXRunningProcessHelper::commandName(namesake.pid) != "velmorad"; ++i)
            ::usleep(2000);
        ASSERT_EQ(KXRunningProcessHelper::commandName(namesake.pid), std::optional<std::string>("velmorad"));
        EXPECT_FALSE(KXDaemonController::isDaemonRunning());
        // Starts at a value that is neither 0 nor a likely answer, so the 0 below proves that a
        // failed lookup overwrites the caller's variable.
        int pid = 7;
        EXPECT_FALSE(KXDaemonController::getDaemonPIDViaPs(&pid));
        EXPECT_EQ(0, pid);

        // The namesake is still running here, so the answers below must pick the listener over the
        // process with the matching name.
        const int server = listenAt(socketPath);
        ASSERT_GE(server, 0);
        EXPECT_EQ(::getpid(), KXDaemonController::daemonPID()) << "the listener is this process";
        EXPECT_TRUE(KXDaemonController::isDaemonRunning());
        EXPECT_TRUE(KXDaemonController::getDaemonPIDViaPs(&pid));
        EXPECT_EQ(::getpid(), pid);
        ::close(server);
        EXPECT_FALSE(KXDaemonController::isDaemonRunning()) << "only a socket file is left";
        ::unlink(socketPath.c_str());
    }
    // The namesake has been killed and the socket file removed, so the lookup reports -1 for no
    // service.
    EXPECT_EQ(-1, KXDaemonController::daemonPID());
}

// A listener of another user on a socket in a folder that user does not own
// is not the service: only root or the folder's owner can have put the
// service's socket there.
TEST(DaemonController, AnotherUsersListenerIsNotTheService) {
    // Switching to a second user is not possible everywhere; the reason returned becomes the skip
    // message.
    if (auto why = testsupport::otherUserUnavailable()) GTEST_SKIP() << *why;
    testsupport::openSandboxForOtherUsers();
    const std::string socketPath = platform::Paths::serviceSocketPath();
    const std::string folder = fs::path(socketPath).parent_path().string();
    ASSERT_TRUE(platform::Paths::ensureDirectory(folder));
    // Every folder on the way reachable, the last one writable by the other user.
    for (fs::path p = folder; p.string().size() > testsupport::sandboxDir().size(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    // Creating a socket file needs write permission on its folder, so without this the other
    // user's bind would fail and the test would prove nothing.
    fs::permissions(folder, fs::perms::all);
    ::unlink(socketPath.c_str());
    // The child reports through this pipe once it has tried to listen, so the lookup below cannot
    // run before the foreign listener exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    auto other = testsupport::forkChild([&] {
        // The group has to change first: after setuid to an ordinary user the process may no
        // longer change its group.
        if (::setgid(testsupport::otherGroupId()) != 0 || ::setuid(testsupport::otherUserId()) != 0) return 126;
        const int server = listenAt(socketPath);
        const char byte = server >= 0 ? 'y' : 'n';
        // After this byte the child pauses with the socket open, which keeps the listener alive
        // until the parent kills it.
        if (::write(ready[1], &byte, 1) != 1) return 1;
        ::pause();
        return 0;
    });
    ::close(ready[1]);
    ASSERT_TRUE(other);
    char byte = 0;
    // The parent has closed its own write end, so a child that dies before writing gives end of
    // file, a count of 0, instead of blocking this read for good.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(byte, 'y') << "the other user could not listen there";
    // Checked only after 'y' has shown a live listener, so -1 means it was rejected and not that
    // nothing was there.
    EXPECT_EQ(-1, KXDaemonController::daemonPID());
    EXPECT_FALSE(KXDaemonController::isDaemonRunning());
    (void)other->signal(SIGKILL);
    (void)other->wait();
    ::unlink(socketPath.c_str());
    // Back to mode 0755, replacing the open mode set above, because later tests use the same
    // folder.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

class DaemonControllerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (::geteuid() != 0) GTEST_SKIP() << "the tool's test build acts as root";
        fakeSystemBus().clear();
    }
    // Builds a controller that runs the given program as its tool and puts its polkit questions to
    // the test's own bus instead of the system one.
    KXDaemonController controllerWith(const std::string& helperPath) {
        auto polkit = platform::makePolkitAuthority(platform::BusAddress::peer("unix:path=" CONTROL_TEST_BUS));
        return KXDaemonController({helperPath, polkit});
    }
};

TEST_F(DaemonControllerCommands, CommandsRunTheToolAfterAskingPolkitWithInteraction) {
    auto controller = controllerWith(testsupport::tool("VelmoraDaemonHelper-test"));
    EXPECT_TRUE(controller.startDaemon());
    auto queries = fakeSystemBus().polkitQueries();
    // One command asks twice: the client before it starts the tool, then the tool before it acts.
    ASSERT_EQ(2u, queries.size());
    EXPECT_EQ(static_cast<uint32_t>(::getpid()), queries[0].pid);
    EXPECT_EQ(1u, queries[0].flags) << "the client's own question allows the password dialog";
    EXPECT_EQ(0u, queries[1].flags) << "the tool's check does not";
    // A process id can be reused, so polkit identifies a process by id and start time together;
    // both questions must name the same start time.
    EXPECT_EQ(queries[0].startTime, queries[1].startTime);
    EXPECT_EQ("StartUnit " CONTROL_TEST_UNIT, fakeSystemBus().calls().back());

    fakeSystemBus().clear();
    fakeSystemBus().setFailingMethod("StopUnit");
    EXPECT_FALSE(controller.stopDaemon());
    // Only StopUnit is made to fail, yet a restart fails too: it must not report success when the
    // stop did not work.
    EXPECT_TRUE(controller.restartDaemon() == false);

    fakeSystemBus().clear();
    fakeSystemBus().setGrant(false);
    EXPECT_FALSE(controller.resetDaemon());
    EXPECT_TRUE(fakeSystemBus().calls().empty()) << "no tool runs without the right";
    // The single question is the client's own; its refusal ends the command before a tool could
    // ask the second.
    EXPECT_EQ(1u, fakeSystemBus().polkitQueries().size());
}

TEST_F(DaemonControllerCommands, TheToolGetsTheFormAndNothingElseOfTheCaller) {
    std::string dir = testsupport::makeTempDir("tool-view");
    std::string leaked = dir + "/leaked";
    // Such a descriptor survives an exec unless the launcher closes it, which is what the last
    // check of this test looks for.
    int fd = ::open(leaked.c_str(), O_CREAT | O_WRONLY, 0600);  // no close-on-exec
    ASSERT_GE(fd, 0);
    ::setenv("KX_CALLER_SECRET", "1", 1);
    // A stand-in tool that records what it was given.
    std::string tool = dir + "/tool";
    // The script writes through descriptor 9 to a file of its own, so the record does not depend
    // on where its standard output goes. wc reads standard input to its end, so it would hang if
    // the controller left that open.
    std::ofstream(tool) << "#!/bin/sh\n"
                        << "exec 9>\"" << dir << "/seen\"\n"
                        << "echo \"args=$*\" >&9\n"
                        << "echo \"stdin=$(wc -c)\" >&9\n"
                        << "env >&9\n"
                        << "for f in /proc/$$/fd/*; do echo \"fd=$(readlink \"$f\")\" >&9; done\n";
    fs::permissions(tool, fs::perms::owner_all);

    // The script's last command succeeds, so it exits with 0 and the controller reports success,
    // although no unit was touched.
    EXPECT_TRUE(controllerWith(tool).restartDaemon());
    ::unsetenv("KX_CALLER_SECRET");
    ::close(fd);
    std::ifstream in(dir + "/seen");
    std::string seen(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(std::string::npos, seen.find("args=--relaunch\n")) << seen;
    // Exactly 32 bytes arrive on standard input, followed by end of file.
    EXPECT_NE(std::string::npos, seen.find("stdin=32\n")) << seen;
    EXPECT_EQ(std::string::npos, seen.find("KX_CALLER_SECRET")) << seen;
    // HOME stands for the ordinary variables: even those are not passed on, so the environment is
    // not a filtered copy that merely lacks the secret.
    EXPECT_EQ(std::string::npos, seen.find("HOME=")) << seen;
    EXPECT_EQ(std::string::npos, seen.find("fd=" + leaked)) << seen;
}

// System-log lines are copied to standard error from the first one on.
const bool kLogCopied = ::setenv("VELMORA_SYSLOG_STDERR", "1", 0) == 0;

// Standard error (where the system log is copied) while BODY runs.
template <typename Body>
std::string stderrOf(Body body) {
    std::string path = testsupport::makeTempDir("stderr") + "/err";
    // The close-on-exec flag stays with this descriptor; the duplicate made on standard error does
    // not have it, so a child that inherits standard error writes to the file too.
    int file = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    // The body has to return normally, because standard error is put back by the plain statements
    // after it.
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DaemonControllerCommands, ANonZeroToolStatusIsAFailureAndIsLogged) {
    std::string dir = testsupport::makeTempDir("tools");
    std::string refusing = dir + "/refusing";
    std::ofstream(refusing) << "#!/bin/sh\nexit 64\n";
    fs::permissions(refusing, fs::perms::owner_all);
    // Holds the result of setenv from static initialisation. With 0 as its last argument a value
    // already in the environment is kept, and that counts as success too.
    ASSERT_TRUE(kLogCopied);
    // Starts as true, so the false expected below can only come from the call.
    bool stopped = true;
    std::string log = stderrOf([&] { stopped = controllerWith(refusing).stopDaemon(); });
    EXPECT_FALSE(stopped);
    EXPECT_NE(std::string::npos, log.find("Helper task exited with status 64.")) << log;
}

TEST_F(DaemonControllerCommands, AToolKilledBySignalOrMissingIsAFailure) {
    std::string dir = testsupport::makeTempDir("tools");
    std::string killed = dir + "/killed";
    std::ofstream(killed) << "#!/bin/sh\nkill -KILL $$\n";
    fs::permissions(killed, fs::perms::owner_all);
    auto controller = controllerWith(killed);
    EXPECT_FALSE(controller.startDaemon());
    // A death by signal is reported the way a shell does it: 128 + 9 = 137 for SIGKILL. The direct
    // call works only because startDaemon above left its grant in this controller.
    EXPECT_EQ(128 + SIGKILL, controller.kx_runHelperTaskWithArguments({"--launch"}));
    EXPECT_FALSE(controllerWith(dir + "/absent").startDaemon());

    // Without an authorisation to hand over, no tool is started at all.
    std::string marker = dir + "/ran";
    std::string recording = dir + "/recording";
    std::ofstream(recording) << "#!/bin/sh\ntouch \"" << marker << "\"\n";
    fs::permissions(recording, fs::perms::owner_all);
    auto unauthorised = controllerWith(recording);
    // A new controller holds no grant, so no task can be built; the grant given to the other
    // controller does not carry over.
    EXPECT_EQ(nullptr, unauthorised.kx_helperTaskWithArguments({"--launch"}));
    EXPECT_NE(0, unauthorised.kx_runHelperTaskWithArguments({"--launch"}));
    ASSERT_TRUE(unauthorised.kx_preauthorizeRights());
    // Building a task does not run it: the marker must still be absent at the end.
    EXPECT_NE(nullptr, unauthorised.kx_helperTaskWithArguments({"--launch"}));
    fakeSystemBus().setGrant(false);
    EXPECT_FALSE(unauthorised.startDaemon());
    EXPECT_EQ(nullptr, unauthorised.kx_helperTaskWithArguments({"--launch"})) << "a refusal drops the earlier grant";
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
