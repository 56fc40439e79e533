#include "common/CrashDumpReporting/CrashFileManager.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "desktop/CrashDumpReporting/CrashFileIOMac.h"
#include "desktop/CrashDumpReporting/FileArchiverZip.h"
#include "platform/base/Paths.h"
#include "platform/process/Process.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
namespace pt = boost::posix_time;

namespace {

// What `unzip ARGS` prints; a run that fails fails the test.
std::string unzip(const std::vector<std::string>& args) {
    platform::LaunchOptions options;
    options.arguments = {"unzip"};
    options.arguments.insert(options.arguments.end(), args.begin(), args.end());
    options.searchPath = true;
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::pipe();
    auto child = platform::Process::start(options);
    if (!child) {
        ADD_FAILURE() << child.error().message;
        return "";
    }
    const auto printed = child->readOutput();
    const auto status = child->wait();
    if (!printed || !status || !status->succeeded()) ADD_FAILURE() << "unzip " << args.back() << " failed";
    return printed ? *printed : "";
}

const std::string kUuid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

std::string name(const std::string& seconds, char id, const char* suffix, const std::string& tag = "client") {
    return seconds + "-" + tag + "-" + std::string(32, id) + suffix;
}

// The real file access, with creation times a test may set by file name.
class TimedFileIO : public CrashFileIOMac {
public:
    bool getFileCreationTime(const std::string& path, pt::ptime& time) override {
        const auto it = times.find(fs::path(path).filename().string());
        if (it == times.end()) return CrashFileIOMac::getFileCreationTime(path, time);
        time = pt::from_time_t(it->second);
        return true;
    }
    std::map<std::string, std::time_t> times;
};

// An archiver that leaves a half-written archive behind and fails.
class BrokenArchiver : public IFileArchiver {
public:
    IFileArchiver* createArchive(const std::string& path) override {
        auto* bound = new BrokenArchiver;
        bound->path_ = path;
        return bound;
    }
    bool addFile(const std::string&) override { return write(); }
    bool addDir(const std::string&) override { return write(); }
    bool closeArchive() override { return false; }
    std::string getArchiveFileExtension() override { return "zip"; }

private:
    bool write() {
        testsupport::writeFile(path_, "PK half");
        return true;
    }
    std::string path_;
};

class CrashFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::makeTempDir("Minidumps");
        outside = testsupport::makeTempDir("outside");
        testsupport::writeFile(outside + "/precious", "keep me");
        makeStore(&archiver);
    }
    void makeStore(IFileArchiver* withArchiver) {
        store = std::make_unique<CrashFileManager>("client", folder, &io, &logs, withArchiver);
        store->setKeepSentCount(0);
        store->setMaxRemovePerCall(10);
    }
    void add(const std::string& file, const std::string& bytes = "MDMP") {
        testsupport::writeFile(folder + "/" + file, bytes);
    }
    bool exists(const std::string& file) const { return fs::exists(fs::symlink_status(folder + "/" + file)); }
    // The names of the folder's plain entries, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            if (!entry.is_directory()) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static mode_t modeOf(const std::string& path) {
        struct stat info {};
        lstat(path.c_str(), &info);
        return info.st_mode & 07777;
    }
    // The service's log files NAMES, each one record of this user.
    void serviceLogs(const std::vector<std::string>& names) {
        const std::string dir = platform::Paths::serviceLogPath();
        fs::create_directories(dir);
        for (const auto& n : names) testsupport::writeFile(dir + "/" + n, record("log " + n));
    }
    // A line of the service's log: a record of this user (or of USER) saying TEXT.
    static std::string record(const std::string& text, uid_t user = getuid()) {
        return "12/12 10:00:00 info [uid=" + std::to_string(user) + " pid=42 VelmoraClient]: " + text + "\n";
    }

    TimedFileIO io;
    CrashLogsGenerator logs{&io};
    FileArchiverZip archiver;
    std::string folder, outside;
    std::unique_ptr<CrashFileManager> store;
};

struct Transition {
    const char* what;
    const char* suffix;  // the dump's state before
    CrashDump::CrashDumpFileState to;
    bool result;
    const char* suffixAfter;  // "" when the file is gone
};

TEST_F(CrashFileManagerTest, StateChangesMoveTheFile) {
    const Transition cases[] = {
        {"pending to approved", ".p", CrashDump::Approved, true, ".a"},
        {"approved to sent", ".a", CrashDump::Sended, true, ".s"},
        {"approved to pending", ".a", CrashDump::Pending, true, ".p"},
        {"same state", ".p", CrashDump::Pending, false, ".p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string file = std::string(c.suffix) == ".dmp" ? kUuid + ".dmp" : name("1400000000", 'A', c.suffix);
        add(file);
        CrashDump dump(file);
        EXPECT_EQ(store->changeDumpState(dump, c.to), c.result);
        const std::string after =
            std::string(c.suffix) == ".dmp" ? kUuid + c.suffixAfter : name("1400000000", 'A', c.suffixAfter);
        EXPECT_EQ(files(), std::vector<std::string>{after});
        EXPECT_EQ(dump.getTargetName(), after);
    }
}

TEST_F(CrashFileManagerTest, AFailedMoveKeepsTheState) {
    CrashDump vanished(name("1400000000", 'A', ".p"));
    EXPECT_FALSE(store->changeDumpState(vanished, CrashDump::Approved));
    EXPECT_EQ(vanished.state, CrashDump::Pending);
    CrashDump stray("notes.txt");
    add("notes.txt");
    EXPECT_FALSE(store->changeDumpState(stray, CrashDump::Approved));
    EXPECT_TRUE(exists("notes.txt"));
}

struct GroupCase {
    const char* what;
    std::function<void(CrashFileManager&)> act;
    std::vector<std::string> after;
};

TEST_F(CrashFileManagerTest, GroupOperationsAsATable) {
    const std::vector<std::string> before = {kUuid + ".dmp", name("1400000001", 'A', ".p"),
                                             name("1400000002", 'B', ".p"), name("1400000003", 'C', ".a"),
                                             name("1400000004", 'D', ".s")};
    const GroupCase cases[] = {
        {"approve all pending",
         [](CrashFileManager& s) { EXPECT_TRUE(s.changeDumpStateOnGroup(CrashDump::Pending, CrashDump::Approved)); },
         {name("1400000001", 'A', ".a"), name("1400000002", 'B', ".a"), name("1400000003", 'C', ".a"),
          name("1400000004", 'D', ".s"), kUuid + ".dmp"}},
        {"remove all pending",
         [](CrashFileManager& s) { s.removeAllCrashDumpsWithState(CrashDump::Pending); },
         {name("1400000003", 'C', ".a"), name("1400000004", 'D', ".s"), kUuid + ".dmp"}},
        {"remove sent",
         [](CrashFileManager& s) { s.removeSendedCrashDumps(); },
         {name("1400000001", 'A', ".p"), name("1400000002", 'B', ".p"), name("1400000003", 'C', ".a"), kUuid + ".dmp"}},
        {"mark sent deletes at once",
         [](CrashFileManager& s) {
             CrashDump approved(name("1400000003", 'C', ".a"));
             EXPECT_TRUE(s.markCrashDumpAsSendedById(approved));
         },
         {name("1400000001", 'A', ".p"), name("1400000002", 'B', ".p"), kUuid + ".dmp"}},
        {"trim to 1 keeps the newest raw or pending",
         [](CrashFileManager& s) { EXPECT_EQ(s.removeMostRecentPendingMinidumps(1), 2u); },
         {name("1400000003", 'C', ".a"), name("1400000004", 'D', ".s"), kUuid + ".dmp"}},
        {"trim to 3 deletes nothing",
         [](CrashFileManager& s) { EXPECT_EQ(s.removeMostRecentPendingMinidumps(3), 0u); },
         {name("1400000001", 'A', ".p"), name("1400000002", 'B', ".p"), name("1400000003", 'C', ".a"),
          name("1400000004", 'D', ".s"), kUuid + ".dmp"}},
        {"trim to 0 deletes raw and pending",
         [](CrashFileManager& s) { EXPECT_EQ(s.removeMostRecentPendingMinidumps(0), 3u); },
         {name("1400000003", 'C', ".a"), name("1400000004", 'D', ".s")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        io.times.clear();
        std::time_t t = 1400000000;
        for (const auto& file : before) add(file), io.times[file] = t++;
        io.times[kUuid + ".dmp"] = 1500000000;  // the newest
        add("stray.p.txt");
        c.act(*store);
        auto expected = c.after;
        expected.push_back("stray.p.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files(), expected);
    }
}

TEST_F(CrashFileManagerTest, SentDumpsGoTenPerCall) {
    for (int i = 0; i < 25; ++i) add(name(std::to_string(1400000000 + i), 'A', ".s"));
    store->removeSendedCrashDumps();
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Sended), 15u);
    store->setKeepSentCount(-1);
    store->removeSendedCrashDumps();
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Sended), 15u);
}

TEST_F(CrashFileManagerTest, CrashTimeAdoptionMakesAPendingDumpWithLogsAndDescription) {
    serviceLogs({"a.log", "b.log", "c.log"});
    add(kUuid + ".dmp");
    EXPECT_TRUE(store->handleMinidump(folder, kUuid, "EXC_BAD_ACCESS at 0x0"));
    ASSERT_EQ(store->getCountOfDumpsWithState(CrashDump::Pending), 1u);
    CrashDump dump;
    ASSERT_TRUE(store->getNextDumpIdWithState(CrashDump::Pending, dump));
    EXPECT_EQ(dump.tag, "client");
    EXPECT_EQ(dump.guid, "0A1B2C3D4E5F60718293A4B5C6D7E8F9");
    EXPECT_EQ(store->getCrashDescriptionByDumpId(dump), "EXC_BAD_ACCESS at 0x0");
    const std::string logsDir = folder + "/logs/" + dump.getID();
    EXPECT_EQ(testsupport::readFile(logsDir + "/b.log"), record("log b.log"));
    EXPECT_EQ(testsupport::readFile(logsDir + "/c.log"), record("log c.log"));
    EXPECT_FALSE(fs::exists(logsDir + "/a.log"));
    // Owner only, everywhere.
    EXPECT_EQ(modeOf(folder + "/" + dump.fileName), 0600u);
    EXPECT_EQ(modeOf(logsDir), 0700u);
    EXPECT_EQ(modeOf(folder + "/logs"), 0700u);
    EXPECT_EQ(modeOf(logsDir + "/c.log"), 0600u);
    EXPECT_EQ(modeOf(folder + "/description/" + dump.getID()), 0600u);
    // Ids that are not a raw dump's are refused before any path is made.
    EXPECT_FALSE(store->handleMinidump(folder, "../outside/precious", "x"));
    EXPECT_FALSE(store->handleMinidump(folder, "a$(id)", "x"));
    EXPECT_EQ(testsupport::readFile(outside + "/precious"), "keep me");
}

// The service's log is machine-wide: the copies that go with a dump keep
// only the crashing user's records, scrubbed; other users' records, the
// service's own lines and lines that name no user stay behind.
TEST_F(CrashFileManagerTest, LogCopiesHoldOnlyTheUsersOwnRecordsScrubbed) {
    fs::remove_all(platform::Paths::serviceLogPath());
    fs::create_directories(platform::Paths::serviceLogPath());
    const uid_t me = getuid(), other = me + 1000, prefix = me * 10 + 1;
    const std::string mine = record("[KXWebViewWindowController] page loaded");
    const std::string log = record("Authorization: Bearer sekr1t-of-mine") + mine +
                            record("Scanning /home/erin/Music for playlists", other) +
                            record("Authorization: Bearer eyJ-erins-token", other) + record("prefix of my id", prefix) +
                            "12/12 10:00:01 info velmorad: service started for uid=" + std::to_string(me) + "\n" +
                            "  a continuation line with access_token=abc\n" +
                            "12/12 10:00:02 info [pid=7 uid=" + std::to_string(me) + "]: password=hunter2 and more\n";
    testsupport::writeFile(platform::Paths::serviceLogPath() + "/b.log", log);
    add(kUuid + ".dmp");
    ASSERT_TRUE(store->handleMinidump(folder, kUuid, "d"));
    store->getCountOfDumpsWithState(CrashDump::Pending);
    CrashDump dump;
    ASSERT_TRUE(store->getNextDumpIdWithState(CrashDump::Pending, dump));
    ASSERT_FALSE(store->getCompressedLogsContentByDumpId(dump).empty());
    const std::string uploaded = unzip({"-p", folder + "/logs/" + dump.getID() + ".zip", "b.log"});
    EXPECT_NE(uploaded.find(mine), std::string::npos) << uploaded;
    EXPECT_NE(uploaded.find("Authorization: Bearer <!--"), std::string::npos) << uploaded;
    for (const char* gone : {"sekr1t", "erin", "prefix of my id", "service started", "continuation", "hunter2"})
        EXPECT_EQ(uploaded.find(gone), std::string::npos) << gone << " in " << uploaded;
    EXPECT_EQ(std::count(uploaded.begin(), uploaded.end(), '\n'), 3) << uploaded;
    fs::remove_all(platform::Paths::serviceLogPath());
}

// A log file that cannot be copied (here a FIFO in the service's log
// folder) fails the adoption, but the dump is pending and keeps its description.
TEST_F(CrashFileManagerTest, ALogThatCannotBeCopiedStillLeavesTheDescription) {
    fs::remove_all(platform::Paths::serviceLogPath());
    serviceLogs({"a.log"});
    ASSERT_EQ(mkfifo((platform::Paths::serviceLogPath() + "/b.log").c_str(), 0600), 0);
    add(kUuid + ".dmp");
    EXPECT_FALSE(store->handleMinidump(folder, kUuid, "EXC_BAD_ACCESS at 0x0"));
    CrashDump dump;
    store->getCountOfDumpsWithState(CrashDump::Pending);
    ASSERT_TRUE(store->getNextDumpIdWithState(CrashDump::Pending, dump));
    EXPECT_EQ(store->getCrashDescriptionByDumpId(dump), "EXC_BAD_ACCESS at 0x0");
    fs::remove_all(platform::Paths::serviceLogPath());
}

TEST_F(CrashFileManagerTest, LostDumpsAreAdoptedWithoutLogs) {
    add(kUuid + ".dmp");
    const std::string young = "11111111-2222-3333-4444-555555555555.dmp";
    add(young);
    io.times[kUuid + ".dmp"] = 1400000000;
    EXPECT_EQ(store->handleLostMinidumps(10), 1u);
    EXPECT_TRUE(exists(young));
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Pending), 1u);
    CrashDump dump;
    ASSERT_TRUE(store->getNextDumpIdWithState(CrashDump::Pending, dump));
    EXPECT_EQ(dump.tag, "undefined");
    EXPECT_EQ(store->getCrashDescriptionByDumpId(dump), "Unknown");
    EXPECT_FALSE(fs::exists(folder + "/logs"));
}

TEST_F(CrashFileManagerTest, ArchivesHoldTheDumpAndTheLogsAtTopLevel) {
    serviceLogs({"x.log", "y.log"});
    add(kUuid + ".dmp", std::string(1000, 'M'));
    ASSERT_TRUE(store->handleMinidump(folder, kUuid, "d"));
    store->getCountOfDumpsWithState(CrashDump::Pending);  // re-reads the folder
    CrashDump dump;
    ASSERT_TRUE(store->getNextDumpIdWithState(CrashDump::Pending, dump));
    const auto archive = store->getCompressedDumpContentById(dump);
    ASSERT_GT(archive.size(), 4u);
    EXPECT_EQ(std::string(archive.begin(), archive.begin() + 2), "PK");
    const std::string id = dump.getID();
    EXPECT_EQ(unzip({"-Z1", folder + "/dumps/" + id + ".zip"}), id + ".dmp\n");
    const auto logsZip = store->getCompressedLogsContentByDumpId(dump);
    ASSERT_FALSE(logsZip.empty());
    EXPECT_FALSE(fs::exists(folder + "/logs/" + id));  // folder gone once archived
    const std::string logs = unzip({"-Z1", folder + "/logs/" + id + ".zip"});
    EXPECT_TRUE(logs == "x.log\ny.log\n" || logs == "y.log\nx.log\n") << logs;
    EXPECT_EQ(modeOf(folder + "/dumps"), 0700u);
    // The archives are owner-only like every file of the store.
    EXPECT_EQ(modeOf(folder + "/dumps/" + id + ".zip"), 0600u);
    EXPECT_EQ(modeOf(folder + "/logs/" + id + ".zip"), 0600u);
    // Removing the dump removes every companion.
    CrashDump pending = dump;
    EXPECT_TRUE(store->removeCrashDumpById(pending));
    EXPECT_TRUE(fs::is_empty(folder + "/logs"));
    EXPECT_TRUE(fs::is_empty(folder + "/dumps"));
    EXPECT_TRUE(fs::is_empty(folder + "/description"));
}

TEST_F(CrashFileManagerTest, AFailedArchiveLeavesNoArchiveAndKeepsTheLogs) {
    BrokenArchiver broken;
    makeStore(&broken);
    serviceLogs({"x.log"});
    add(kUuid + ".dmp");
    ASSERT_TRUE(store->handleMinidump(folder, kUuid, "d"));
    store->getCountOfDumpsWithState(CrashDump::Pending);  // re-reads the folder
    CrashDump dump;
    ASSERT_TRUE(store->getNextDumpIdWithState(CrashDump::Pending, dump));
    EXPECT_TRUE(store->getCompressedDumpContentById(dump).empty());
    EXPECT_TRUE(store->getCompressedLogsContentByDumpId(dump).empty());
    const std::string id = dump.getID();
    EXPECT_FALSE(fs::exists(folder + "/dumps/" + id + ".zip"));
    EXPECT_FALSE(fs::exists(folder + "/dumps/" + id + ".partial.zip"));
    EXPECT_FALSE(fs::exists(folder + "/logs/" + id + ".zip"));
    EXPECT_TRUE(fs::exists(folder + "/logs/" + id + "/x.log"));
    // A later try with a working archiver still has everything it needs.
    makeStore(&archiver);
    EXPECT_FALSE(store->getCompressedLogsContentByDumpId(dump).empty());
}

TEST_F(CrashFileManagerTest, ADumpOfZeroBytesStillArchives) {
    add(name("1400000000", 'A', ".a"), "");
    const CrashDump dump(name("1400000000", 'A', ".a"));
    EXPECT_FALSE(store->getCompressedDumpContentById(dump).empty());
}

TEST_F(CrashFileManagerTest, RemovingADumpKeepsDiagnosticFilesOthersUse) {
    // Dump A, then diagnostic file 1 (A's), then dump B, then diagnostic file 2 (B's).
    fs::create_directories(folder + "/diagnostic");
    const std::string a = name("1400000000", 'A', ".a"), b = name("1400000100", 'B', ".a");
    add(a), add(b);
    testsupport::writeFile(folder + "/diagnostic/1400000050", "diag 1");
    testsupport::writeFile(folder + "/diagnostic/1400000150", "diag 2");
    io.times = {{a, 1400000000}, {b, 1400000100}, {"1400000050", 1400000050}, {"1400000150", 1400000150}};
    EXPECT_FALSE(store->maintenanceDiagnosticLogs());  // both dumps have one: nothing to make
    std::string found;
    ASSERT_TRUE(store->findDiagnosticLogForDumpId(CrashDump(a), found));
    EXPECT_EQ(found, "1400000050");
    const auto bytes = store->getCompressedDiagnosticLogsContentByDumpId(CrashDump(a));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "diag 1");
    // Removing the newer dump B must not take the older dump's file.
    EXPECT_TRUE(store->removeCrashDumpById(CrashDump(b)));
    EXPECT_TRUE(fs::exists(folder + "/diagnostic/1400000050"));
    // Once A goes too, its file is no one's.
    EXPECT_TRUE(store->removeCrashDumpById(CrashDump(a)));
    store->getCountOfDumpsWithState(CrashDump::Approved);
    add(name("1400000200", 'C', ".a"));
    io.times[name("1400000200", 'C', ".a")] = 1400000200;
    EXPECT_TRUE(store->removeCrashDumpById(CrashDump(name("1400000200", 'C', ".a"))));
    EXPECT_FALSE(fs::exists(folder + "/diagnostic/1400000050"));
}

TEST_F(CrashFileManagerTest, OddEntriesAreNeverTouched) {
    const std::vector<std::string> odd = {
        "with space.p", "quote\".a", "1-x-$(touch pwned).a", "new\nline.p", std::string(250, 'n') + ".p",
        "-rf.a",        ".a"};
    for (const auto& file : odd) add(file);
    // A link named like a dump, pointing outside, and a FIFO named like one.
    const std::string link = name("1400000000", 'E', ".p"), fifo = name("1400000001", 'F', ".a");
    fs::create_symlink(outside + "/precious", folder + "/" + link);
    ASSERT_EQ(mkfifo((folder + "/" + fifo).c_str(), 0600), 0);
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Pending), 1u);
    EXPECT_TRUE(store->getCompressedDumpContentById(CrashDump(fifo)).empty());  // no hang, nothing read
    EXPECT_TRUE(store->getCompressedDumpContentById(CrashDump(link)).empty());
    EXPECT_TRUE(store->changeDumpStateOnGroup(CrashDump::Pending, CrashDump::Approved));
    store->removeAllCrashDumpsWithState(CrashDump::Approved);
    EXPECT_EQ(store->removeMostRecentPendingMinidumps(0), 0u);
    EXPECT_FALSE(exists(name("1400000000", 'E', ".a")));  // the link itself went
    EXPECT_EQ(testsupport::readFile(outside + "/precious"), "keep me");
    for (const auto& file : odd) EXPECT_TRUE(exists(file)) << file;
    EXPECT_FALSE(fs::exists(folder + "/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(CrashFileManagerTest, AMissingFolderFailsQuietly) {
    fs::remove_all(folder);
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Pending), 0u);
    EXPECT_FALSE(store->handleMinidump(folder, kUuid, "x"));
    EXPECT_EQ(store->handleLostMinidumps(10), 0u);
    EXPECT_TRUE(store->changeDumpStateOnGroup(CrashDump::Pending, CrashDump::Approved));
    EXPECT_FALSE(store->maintenanceDiagnosticLogs());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(CrashFileManagerTest, AFolderThatWentAwayHoldsNoDumps) {
    add(name("1400000000", 'A', ".p"));
    add(name("1400000001", 'B', ".a"));
    ASSERT_EQ(store->getCountOfDumpsWithState(CrashDump::Pending), 1u);
    fs::remove_all(folder);
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Pending), 0u);
    CrashDump dump;
    EXPECT_FALSE(store->getNextDumpIdWithState(CrashDump::Approved, dump));
    EXPECT_FALSE(store->getLastDumpIdWithState(CrashDump::Pending, dump));
    EXPECT_TRUE(store->changeDumpStateOnGroup(CrashDump::Pending, CrashDump::Approved));
    EXPECT_EQ(store->removeMostRecentPendingMinidumps(0), 0u);
    EXPECT_TRUE(store->getCompressedDumpContentById(CrashDump(name("1400000001", 'B', ".a"))).empty());
    EXPECT_TRUE(store->getCompressedLogsContentByDumpId(CrashDump(name("1400000001", 'B', ".a"))).empty());
    EXPECT_EQ(store->getCrashDescriptionByDumpId(CrashDump(name("1400000001", 'B', ".a"))), "Unknown");
    EXPECT_FALSE(fs::exists(folder));
}

// A diagnostic maker that only counts its starts.
class CountingGenerator : public ICrashDiagnosticLogsGenerator {
public:
    bool startGenerating(const std::string&) override { return ++starts, true; }
    void cancelGenerating() override {}
    void setCompletionCallback(std::function<void(const std::string&)>) override {}
    void setErrorCallback(std::function<void()>) override {}
    int starts = 0;
};

// Every entry below FOLDER (folders end in "/") with its content.
std::map<std::string, std::string> tree(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_directory())
            out[relative + "/"] = "";
        else
            out[relative] = testsupport::readFile(entry.path().string());
    }
    return out;
}

// Bytes that no archiver can make smaller.
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) text += {digits[c >> 4], digits[c & 15]};
    return text;
}

std::string incompressible(size_t size) {
    std::mt19937 random(17);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// The store over a folder that cannot take a byte more: one it may not
// write to, and one whose file system is full.
class CrashFileManagerFolderTest : public CrashFileManagerTest {
protected:
    void SetUp() override {
        CrashFileManagerTest::SetUp();
        mountPoint = testsupport::makeTempDir("mount");
    }
    void TearDown() override {
        store.reset();
        restoreModes();
        mount.reset();
    }
    // The folder on a tmpfs of BYTES; skips when none can be mounted.
    void mountFolder(size_t bytes) {
        std::string whyNot;
        mount = testsupport::ScratchMount::make(mountPoint, bytes, whyNot);
        if (!mount) GTEST_SKIP() << whyNot;
        folder = mountPoint + "/Minidumps";
        fs::create_directories(folder);
        makeStore(&archiver);
    }
    // Dumps in each state, an adopted one with its log copies and description.
    void populate(const std::string& dumpBytes = "MDMP") {
        add(kUuid + ".dmp", dumpBytes);
        io.times[kUuid + ".dmp"] = 1400000000;  // old enough to count as lost
        add(name("1400000001", 'B', ".p"), dumpBytes);
        adopted = name("1400000002", 'A', ".a");
        add(adopted, dumpBytes);
        add(name("1400000003", 'D', ".s"), dumpBytes);
        const std::string id = CrashDump(adopted).getID();
        fs::create_directories(folder + "/logs/" + id);
        testsupport::writeFile(folder + "/logs/" + id + "/c.log", "log c");
        fs::create_directories(folder + "/description");
        testsupport::writeFile(folder + "/description/" + id, "EXC_BAD_ACCESS");
    }
    // Nobody may write to the folder: a read-only mount when this run is
    // root (root writes through any mode), else every folder made 0500.
    void makeUnwritable() {
        if (mount) {
            ASSERT_TRUE(mount->makeReadOnly());
            return;
        }
        if (geteuid() == 0) GTEST_SKIP() << "root writes through folder modes, and no tmpfs could be mounted";
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_directory()) readOnly.push_back(entry.path().string());
        readOnly.push_back(folder);
        for (const auto& dir : readOnly) chmod(dir.c_str(), 0500);
    }
    void restoreModes() {
        for (const auto& dir : readOnly) chmod(dir.c_str(), 0700);
        readOnly.clear();
    }

    std::string mountPoint, adopted;
    std::unique_ptr<testsupport::ScratchMount> mount;
    std::vector<std::string> readOnly;
    CountingGenerator generator;
};

TEST_F(CrashFileManagerFolderTest, AnUnwritableFolderGivesFailuresAndStaysAsItWas) {
    if (geteuid() == 0) {
        mountFolder(1024 * 1024);
        if (IsSkipped()) return;
    }
    populate();
    serviceLogs({"a.log"});
    store->setDiagnosticLogsGeneratorAndCallback(&generator, [] {});
    makeUnwritable();
    if (IsSkipped()) return;
    const auto before = tree(folder);

    EXPECT_FALSE(store->handleMinidump(folder, kUuid, "EXC_BAD_ACCESS"));
    EXPECT_EQ(store->handleLostMinidumps(10), 0u);
    EXPECT_FALSE(store->changeDumpStateOnGroup(CrashDump::Pending, CrashDump::Approved));
    CrashDump dump(adopted);
    EXPECT_FALSE(store->changeDumpState(dump, CrashDump::Pending));
    EXPECT_EQ(dump.state, CrashDump::Approved);
    EXPECT_FALSE(store->markCrashDumpAsSendedById(dump));
    EXPECT_EQ(dump.state, CrashDump::Approved);
    EXPECT_FALSE(store->removeCrashDumpById(dump));
    EXPECT_EQ(store->removeMostRecentPendingMinidumps(0), 0u);
    store->removeAllCrashDumpsWithState(CrashDump::Approved);
    store->removeSendedCrashDumps();
    EXPECT_TRUE(store->getCompressedDumpContentById(dump).empty());
    EXPECT_TRUE(store->getCompressedLogsContentByDumpId(dump).empty());
    EXPECT_EQ(store->getCrashDescriptionByDumpId(dump), "EXC_BAD_ACCESS");
    EXPECT_FALSE(store->maintenanceDiagnosticLogs());
    EXPECT_EQ(generator.starts, 0);
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Approved), 1u);

    EXPECT_EQ(tree(folder), before);
    EXPECT_EQ(testsupport::readFile(outside + "/precious"), "keep me");
}

TEST_F(CrashFileManagerFolderTest, AFullFolderLeavesNoPartFilesAndCanStillBeTrimmed) {
    mountFolder(512 * 1024);
    if (IsSkipped()) return;
    // Dumps that do not compress, so that neither a copy nor an archive fits.
    const std::string noise = incompressible(64 * 1024);
    populate(noise);
    fs::remove_all(platform::Paths::serviceLogPath());  // other tests' logs
    serviceLogs({"a.log", "b.log"});
    std::string records;  // records of this user that do not compress either
    for (size_t at = 0; records.size() < noise.size(); at += 48) records += record(hexOf(noise.substr(at, 48)));
    testsupport::writeFile(platform::Paths::serviceLogPath() + "/b.log", records);
    const std::string filler = mountPoint + "/filler";
    ASSERT_TRUE(mount->fill(filler, 16 * 1024));
    const auto before = tree(folder);

    CrashDump dump(adopted);
    EXPECT_TRUE(store->getCompressedDumpContentById(dump).empty());
    EXPECT_EQ(dump.state, CrashDump::Approved);
    // Nothing half-made is left: no copy, no partial archive, no temporary file.
    auto after = tree(folder);
    after.erase("dumps/");
    EXPECT_EQ(after, before);

    // Adoption moves the dump (a rename needs no room) but cannot copy the
    // logs; the few bytes of the description still fit.
    EXPECT_FALSE(store->handleMinidump(folder, kUuid, "EXC_BAD_ACCESS"));
    EXPECT_FALSE(exists(kUuid + ".dmp"));
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Pending), 2u);
    CrashDump pending;  // the newest name sorts last
    ASSERT_TRUE(store->getLastDumpIdWithState(CrashDump::Pending, pending));
    EXPECT_EQ(store->getCrashDescriptionByDumpId(pending), "EXC_BAD_ACCESS");
    for (const auto& [file, content] : tree(folder)) EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;

    // Deleting needs no room: trimming still works and gives the room back.
    EXPECT_EQ(store->removeMostRecentPendingMinidumps(0), 2u);
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Pending), 0u);
    EXPECT_EQ(testsupport::readFile(folder + "/" + adopted), noise);
    EXPECT_FALSE(store->getCompressedDumpContentById(dump).empty());
}

TEST_F(CrashFileManagerFolderTest, AnArchiveThatDoesNotFitLeavesNoPart) {
    mountFolder(512 * 1024);
    if (IsSkipped()) return;
    const std::string noise = incompressible(96 * 1024);
    adopted = name("1400000002", 'A', ".a");
    add(adopted, noise);
    // Room for the copy of the dump, not for its archive as well.
    ASSERT_TRUE(mount->fill(mountPoint + "/filler", 128 * 1024));
    CrashDump dump(adopted);
    EXPECT_TRUE(store->getCompressedDumpContentById(dump).empty());
    std::set<std::string> made;
    for (const auto& entry : fs::directory_iterator(folder + "/dumps")) made.insert(entry.path().filename().string());
    // The copy for the archive stays for the next try (it goes with the dump); no archive, whole or part.
    EXPECT_EQ(made, std::set<std::string>{dump.getID() + ".dmp"});
    EXPECT_EQ(testsupport::readFile(folder + "/" + adopted), noise);
    // With room again the archive is made whole.
    fs::remove(mountPoint + "/filler");
    const auto archive = store->getCompressedDumpContentById(dump);
    ASSERT_GT(archive.size(), 2u);
    EXPECT_EQ(std::string(archive.begin(), archive.begin() + 2), "PK");
}

// Sizes at both ends: an empty dump is an ordinary one; one over the read
// limit is adopted, trimmed and kept like any other but never read, copied
// or archived, and the store says why.
TEST_F(CrashFileManagerTest, DumpsOfNoBytesAndOfTwoGigabytes) {
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    std::optional<KX::Log::ScopedSink> installed(std::in_place, KX::Log::Channel::Service, recorder);
    const auto said = [&] {
        std::vector<std::string> texts;
        for (const auto& record : recorder->records()) texts.push_back(record.text);
        return texts;
    };
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const long peakBefore = usage.ru_maxrss;
    const uint64_t twoGigabytes = 2ull * 1024 * 1024 * 1024;
    struct SizeCase {
        const char* what;
        uint64_t bytes;
        bool archived;
    };
    const SizeCase cases[] = {{"no bytes", 0, true}, {"two gigabytes", twoGigabytes, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder = std::make_shared<KX::Log::RecordingLogSink>();
        installed.reset();
        installed.emplace(KX::Log::Channel::Service, recorder);
        fs::remove_all(folder);
        fs::create_directories(folder);
        add(kUuid + ".dmp", "");
        ASSERT_EQ(truncate((folder + "/" + kUuid + ".dmp").c_str(), static_cast<off_t>(c.bytes)), 0);
        io.times[kUuid + ".dmp"] = 1400000000;
        // Adopted as a lost dump, approved, archived (or not).
        ASSERT_EQ(store->handleLostMinidumps(10), 1u);
        ASSERT_TRUE(store->changeDumpStateOnGroup(CrashDump::Pending, CrashDump::Approved));
        CrashDump dump;
        ASSERT_TRUE(store->getNextDumpIdWithState(CrashDump::Approved, dump));
        EXPECT_EQ(fs::file_size(folder + "/" + dump.getTargetName()), c.bytes);
        const auto archive = store->getCompressedDumpContentById(dump);
        EXPECT_EQ(!archive.empty(), c.archived);
        EXPECT_EQ(fs::exists(folder + "/dumps/" + dump.getID() + ".dmp"), c.archived);  // never a 2 GB copy
        EXPECT_EQ(fs::exists(folder + "/dumps/" + dump.getID() + ".zip"), c.archived);
        if (c.archived) {
            EXPECT_TRUE(said().empty());
        } else {
            ASSERT_EQ(said().size(), 1u);
            EXPECT_NE(said()[0].find(dump.getID()), std::string::npos) << said()[0];
            EXPECT_NE(said()[0].find("not uploaded"), std::string::npos) << said()[0];
        }
        char* data = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(io.readFile(folder + "/" + dump.getTargetName(), data, size), c.archived);
        std::free(data);
        // Trimming and removal take it like any other.
        ASSERT_TRUE(store->changeDumpState(dump, CrashDump::Pending));
        EXPECT_EQ(store->removeMostRecentPendingMinidumps(0), 1u);
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
    installed.reset();
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peakBefore, 64 * 1024) << "kilobytes more at the peak";
}

// Whether the thread TID of this process sleeps in a futex wait (a lock).
bool blockedInAFutex(pid_t tid) {
    const std::string syscall = testsupport::readFile("/proc/self/task/" + std::to_string(tid) + "/syscall");
    return syscall.rfind(std::to_string(SYS_futex) + " ", 0) == 0;
}

// A file access whose moves, during a group change, wait until a reader on
// another thread has either read the store or is held by the store's lock.
class ReaderGateFileIO : public CrashFileIOMac {
public:
    bool moveFile(const std::string& folder, const std::string& from, const std::string& to) override {
        if (read) read();
        return CrashFileIOMac::moveFile(folder, from, to);
    }
    std::function<void()> read;
};

// A group change edits the listing's entries: a reader must wait for it and
// never see an entry whose state is changed but whose file is not moved yet.
TEST_F(CrashFileManagerTest, ReadersDuringAGroupChangeSeeWholeEntries) {
    ReaderGateFileIO gated;
    store = std::make_unique<CrashFileManager>("client", folder, &gated, &logs, &archiver);
    for (char id = 'A'; id <= 'C'; ++id) add(name("1400000000", id, ".p"));
    std::vector<std::string> seen;  // the approved dumps the reader saw while their files did not exist
    std::atomic<pid_t> readerTid{0};
    std::atomic<bool> done{false};
    std::thread reader;
    gated.read = [&] {
        reader = std::thread([&] {
            readerTid = static_cast<pid_t>(syscall(SYS_gettid));
            CrashDump dump;
            if (store->getLastDumpIdWithState(CrashDump::Approved, dump) && !exists(dump.getTargetName()))
                seen.push_back(dump.fileName);
            done = true;
        });
        // The reader either got through or waits for the lock: a state, not a time.
        while (!done && !(readerTid && blockedInAFutex(readerTid))) std::this_thread::yield();
        gated.read = nullptr;  // the next moves go on at once
    };
    EXPECT_TRUE(store->changeDumpStateOnGroup(CrashDump::Pending, CrashDump::Approved));
    ASSERT_TRUE(reader.joinable());
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(seen.empty()) << "a reader saw " << seen.front() << " approved before its file was";
    store->removeAllCrashDumpsWithState(CrashDump::Approved);
    EXPECT_EQ(files(), std::vector<std::string>{});
}

}  // namespace
