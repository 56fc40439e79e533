#include "desktop/VelmoraClient/VelmoraMenubar/Sources/ClientDetector.h"

#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/process/Process.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/OtherUser.h"
#include "tests/support/SessionBus.h"
#include "tests/support/systembus/FakeSystemBus.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A copy of sleep under NAME in its own folder, started as a child (as the
// other user when AS_OTHER); killed and reaped when the object goes.
struct Program {
    pid_t pid = -1;
    Program(const std::string& path, bool asOther = false) {
        platform::LaunchOptions options;
        options.arguments = {path, "600"};
        auto started = asOther ? testsupport::forkChild([&] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(testsupport::otherGroupId()) != 0 ||
                ::setuid(testsupport::otherUserId()) != 0)
                return 126;
            ::execl(path.c_str(), path.c_str(), "600", nullptr);
            return 127;
        })
                               : platform::Process::start(options);
        if (!started) return;
        process.emplace(std::move(*started));
        pid = process->pid();
    }
    void stop() {
        process.reset();  // kills and reaps it
        pid = -1;
    }

private:
    std::optional<platform::Process> process;
};

std::string copyOfSleep(const std::string& dir, const std::string& name) {
    fs::create_directories(dir);
    fs::copy_file("/bin/sleep", dir + "/" + name, fs::copy_options::overwrite_existing);
    fs::permissions(dir + "/" + name, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return dir + "/" + name;
}

// Looks until DONE holds: the state a test needs, not a time (LIMIT only
// ends a test whose state never comes).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

// What the notifications and the callback reported, from the detector's thread.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> notifications;
    std::vector<bool> polls;
    platform::NotificationCenter::Token opened, closed;
    Reports() {
        auto& center = platform::NotificationCenter::defaultCenter();
        auto record = [this](const platform::Notification& n) {
            std::lock_guard<std::mutex> lock(mutex);
            notifications.push_back(n.name);
        };
        opened = center.addObserver(kClientApplicationOpenedNotification, record);
        closed = center.addObserver(kClientApplicationClosedNotification, record);
    }
    ~Reports() {
        platform::NotificationCenter::defaultCenter().removeObserver(opened);
        platform::NotificationCenter::defaultCenter().removeObserver(closed);
    }
    ClientDetector::Callback callback() {
        return [this](bool opened) {
            std::lock_guard<std::mutex> lock(mutex);
            polls.push_back(opened);
        };
    }
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> lock(mutex);
        return notifications;
    }
    size_t pollCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return polls.size();
    }
};

// The machine's process list may hold clients of other test runs: a test
// that looks at the real table runs again in a pid namespace of its own,
// where only its own processes are seen. Answers true in that run.
bool inOwnProcessTable(const std::string& test) {
    if (std::getenv("KX_MENUBAR_OWN_PID_NAMESPACE")) return true;
    std::vector<std::string> args = {"/usr/bin/unshare"};
    if (::geteuid() != 0) args.push_back("--map-root-user");
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        ADD_FAILURE() << "no path of this program";
        return false;
    }
    args.insert(args.end(), {"--pid", "--fork", "--mount-proc", self, "--gtest_filter=ClientDetectorTest." + test});
    auto r = runProgram(args, environmentWith({"KX_MENUBAR_OWN_PID_NAMESPACE=1"}));
    if (::geteuid() != 0 && r.output.find("[ RUN") == std::string::npos) {
        std::printf("no pid namespace for this user: skipped\n");
        return false;
    }
    EXPECT_EQ(0, r.exitCode) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("[  PASSED  ] 1 test")) << r.output;
    return false;
}

}  // namespace

// The client is the owner of its name on the user's session bus: programs
// named like the client, wherever they lie, count for nothing; the name
// counts while it is owned.
TEST(ClientDetectorTest, RecognisesTheClientByItsBusNameNotItsExecutable) {
    if (!inOwnProcessTable("RecognisesTheClientByItsBusNameNotItsExecutable")) return;
    if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
    const std::string dir = testsupport::makeTempDir("detector");
    EXPECT_FALSE(ClientDetector::ClientExist());
    {
        Program named(copyOfSleep(dir + "/anywhere/else/bin", "VelmoraClient"));
        ASSERT_TRUE(eventually([&] {
            std::error_code ec;
            return fs::read_symlink("/proc/" + std::to_string(named.pid) + "/exe", ec).filename() == "VelmoraClient";
        }));
        EXPECT_TRUE(ClientDetector::ClientExistIn("/proc")) << "the process table does hold it";
        EXPECT_FALSE(ClientDetector::ClientExist());
    }
    testsupport::OwnedBusName client(ClientDetector::kClientBusName);
    ASSERT_TRUE(client.owned());
    EXPECT_TRUE(ClientDetector::ClientExist());
    EXPECT_FALSE(ClientDetector::ClientExistAs("com.korvex.VelmoraClient.Other"));
    client.release();
    EXPECT_FALSE(ClientDetector::ClientExist());
}

// The client program itself, started as a person starts it, is seen while it
// runs and no longer once it has ended.
TEST(ClientDetectorTest, SeesTheRealClientComeAndGo) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the client needs a display";
    if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
    ASSERT_FALSE(ClientDetector::ClientExist());
    const std::string program = testsupport::tool("VelmoraClient");
    platform::LaunchOptions options;
    options.arguments = {program, "--run-for", "600"};
    options.standardOutput = platform::ChildStream::null();
    options.standardError = platform::ChildStream::null();
    auto client = platform::Process::start(options);
    ASSERT_TRUE(client);
    // Started and registered: however long a loaded machine takes.
    const bool seen =
        eventually([&] { return ClientDetector::ClientExist() || !client->running(); }, std::chrono::minutes(2));
    EXPECT_TRUE(seen && ClientDetector::ClientExist()) << "the client never took its name";
    (void)client->terminate(std::chrono::seconds(30));
    // The bus lets the name go once it sees the connection closed.
    EXPECT_TRUE(eventually([] { return !ClientDetector::ClientExist(); }));
}

TEST(ClientDetectorTest, AnotherUsersClientIsNotThisSessionsClient) {
    if (!inOwnProcessTable("AnotherUsersClientIsNotThisSessionsClient")) return;
    testsupport::OtherUserPrograms programs;
    const std::string program = programs.copy("/bin/sleep", "VelmoraClient");
    if (auto why = programs.unavailable()) GTEST_SKIP() << *why;
    Program theirs(program, true);
    // Its process is there (exec done once its executable reads as the copy).
    ASSERT_TRUE(eventually([&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(theirs.pid) + "/exe", ec).string() == program;
    }));
    EXPECT_FALSE(ClientDetector::ClientExist());
}

// The table is read whole: a client listed after the first 1024 processes is
// found, and entries that are not processes or whose links are broken are
// passed over.
TEST(ClientDetectorTest, ScansEveryProcessOfABusyTable) {
    const std::string proc = testsupport::makeTempDir("proc");
    for (int pid = 1; pid <= 1500; ++pid) {
        fs::create_directory(proc + "/" + std::to_string(pid));
        if (pid % 3 == 0) fs::create_symlink("/usr/bin/other-program", proc + "/" + std::to_string(pid) + "/exe");
    }
    fs::create_directory(proc + "/self");
    fs::create_symlink("/opt/x/VelmoraClient", proc + "/self/exe");
    fs::create_directory(proc + "/0");
    fs::create_symlink("/opt/x/VelmoraClient", proc + "/0/exe");
    EXPECT_FALSE(ClientDetector::ClientExistIn(proc));
    // The client is the process the scan reaches last, in the folder's own
    // order (what readdir gives, not the numbers' order): a scan that stops
    // early misses it.
    std::string last;
    size_t position = 0, lastPosition = 0;
    DIR* dir = opendir(proc.c_str());
    ASSERT_NE(dir, nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos || name == "0") continue;
        last = name, lastPosition = ++position;
    }
    closedir(dir);
    ASSERT_GT(lastPosition, 1400u);
    fs::remove(proc + "/" + last + "/exe");
    fs::create_symlink("/opt/Korvex/bin/VelmoraClient", proc + "/" + last + "/exe");
    EXPECT_TRUE(ClientDetector::ClientExistIn(proc));
    EXPECT_FALSE(ClientDetector::ClientExistIn(proc + "/absent"));
}

// Notifications on changes only, the callback on every poll; a stop counts
// the client as closed, so a new start reports it opened again at once.
TEST(ClientDetectorTest, ReportsChangesAndStartsAfreshAfterAStop) {
    if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
    Reports reports;
    ClientDetector detector(20ms);
    EXPECT_FALSE(detector.IsClientOpened());
    detector.Start(reports.callback());
    detector.Start(reports.callback());  // already started: nothing more
    ASSERT_TRUE(eventually([&] { return reports.pollCount() >= 3; }));
    EXPECT_TRUE(reports.names().empty());
    {
        testsupport::OwnedBusName client(ClientDetector::kClientBusName);
        ASSERT_TRUE(client.owned());
        ASSERT_TRUE(eventually([&] { return detector.IsClientOpened(); }));
        const size_t polls = reports.pollCount();
        ASSERT_TRUE(eventually([&] { return reports.pollCount() >= polls + 2; }));
        EXPECT_EQ(reports.names(), std::vector<std::string>{kClientApplicationOpenedNotification});

        detector.Stop();
        EXPECT_FALSE(detector.IsClientOpened());
        EXPECT_FALSE(detector.IsStarted());
        detector.Start(reports.callback());
        ASSERT_TRUE(eventually([&] { return reports.names().size() == 2; }));
        EXPECT_EQ(reports.names()[1], kClientApplicationOpenedNotification);
    }
    ASSERT_TRUE(eventually([&] { return !detector.IsClientOpened(); }));
    ASSERT_TRUE(eventually([&] { return reports.names().size() == 3; }));
    EXPECT_EQ(reports.names()[2], kClientApplicationClosedNotification);
    detector.Stop();
    detector.Stop();
}

// A stop does not wait out a long interval, and the opened flag may be read
// from any thread while the detector writes it.
TEST(ClientDetectorTest, StopsAtOnceAndIsReadFromOtherThreads) {
    ClientDetector detector(std::chrono::hours(1));
    Reports reports;
    detector.Start(reports.callback());
    ASSERT_TRUE(eventually([&] { return reports.pollCount() == 1; }));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!done) {
            (void)detector.IsClientOpened();
            ++reads;
        }
    });
    while (reads.load() == 0) std::this_thread::yield();
    detector.Stop();  // returns although the next poll is an hour away
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(reports.pollCount(), 1u);
}
