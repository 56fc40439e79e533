// The crash handler and minidump writer against a real crashing process:
// crash_child crashes in each of the six ways (also on another thread and
// with a corrupt heap); the dump is read back with our reader and, when lldb
// is installed, opened by lldb.

#include "desktop/ExceptionHandling/ExceptionHandler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "tests/desktop/ExceptionHandling/MinidumpReader.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

struct CrashCase {
    const char* mode;
    int signal;
    int type;
    int code;
    const char* function;  // the function that faults, as lldb names it
    bool badAccess;
};

const CrashCase kCases[] = {
    {"segv", SIGSEGV, 1, 1, "crashBySegv", true},
    {"bus", SIGBUS, 1, 10, "crashByBus", true},
    {"ill", SIGILL, 2, 1, "crashByIll", false},
    {"fpe", SIGFPE, 3, 1, "crashByFpe", false},
    {"abort", SIGABRT, 5, 0x10002, "crashByAbort", false},
    {"trap", SIGTRAP, 6, 2, "crashByTrap", false},
};

struct ChildRun {
    int status = -1;  // as waitpid() gives it
    std::string output;
};

// Runs ARGS with standard output and error into a file; its wait status and output.
ChildRun run(const std::vector<std::string>& args, const std::string& outputFile) {
    platform::LaunchOptions options;
    options.arguments = args;
    options.searchPath = true;
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::file(outputFile);
    options.standardError = platform::ChildStream::standardOutput();
    ChildRun result;
    if (const auto ended = platform::Process::run(options))
        result.status = ended->signaled ? W_EXITCODE(0, ended->code) : W_EXITCODE(ended->code, 0);
    result.output = testsupport::readFile(outputFile);
    return result;
}

std::vector<std::string> dumpsIn(const std::string& folder) {
    std::vector<std::string> dumps;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".dmp") dumps.push_back(entry.path().string());
    return dumps;
}

// The callback's record: "ID TYPE CODE SUBCODE ADDRESS THREAD SUCCEEDED NS".
struct Record {
    std::string id;
    int type = -1, code = -1, subcode = -1;
    unsigned long long address = 0;
    unsigned thread = 0;
    int succeeded = -1;
};

std::optional<Record> readRecord(const std::string& path) {
    std::istringstream in(testsupport::readFile(path));
    Record r;
    if (!(in >> r.id >> r.type >> r.code >> r.subcode >> r.address >> r.thread >> r.succeeded)) return std::nullopt;
    return r;
}

bool haveLldb() { return access("/usr/bin/lldb", X_OK) == 0; }

// Besides the program's own threads, every dump holds GLib's worker thread
// ("gmain"), which the handler's set-up readies (and starts when GLib had not).
constexpr size_t kGLibWorker = 1;

class CrashCapture : public ::testing::TestWithParam<CrashCase> {
protected:
    void crash(const std::vector<std::string>& extra = {}) {
        folder_ = testsupport::makeTempDir("dumps");
        record_ = testsupport::makeTempDir("record") + "/callback";
        std::vector<std::string> args = {child(), GetParam().mode, folder_, "--record", record_};
        args.insert(args.end(), extra.begin(), extra.end());
        result_ = run(args, testsupport::makeTempDir("out") + "/output");
    }
    static std::string child() { return testsupport::tool("crash_child"); }
    unsigned crasherTid() const { return std::stoul(testsupport::readFile(folder_ + "/crasher.tid")); }

    // The process ended with the exception type, leaving one dump named by an
    // upper-case UUID, whose streams describe the crash on the crashing thread.
    void expectDump(size_t threadCount, bool callbackRecorded = true) {
        const CrashCase& c = GetParam();
        ASSERT_TRUE(WIFEXITED(result_.status)) << result_.output;
        EXPECT_EQ(WEXITSTATUS(result_.status), c.type);
        const auto dumps = dumpsIn(folder_);
        ASSERT_EQ(dumps.size(), 1u);
        dump_ = dumps[0];
        const std::string id = fs::path(dump_).stem().string();
        EXPECT_TRUE(
            std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
            << id;
        struct stat st;
        ASSERT_EQ(stat(dump_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        testsupport::MinidumpReader reader;
        ASSERT_TRUE(reader.read(dump_));
        EXPECT_EQ(reader.version & 0xffff, 0xa793u);
        EXPECT_EQ(reader.architecture, 9);
        EXPECT_EQ(reader.platform, 0x8201u);
        EXPECT_TRUE(reader.pid.has_value());
        EXPECT_EQ(reader.threads.size(), threadCount);
        const unsigned tid = crasherTid();
        ASSERT_TRUE(reader.exception.has_value());
        const auto& e = *reader.exception;
        EXPECT_EQ(e.tid, tid);
        EXPECT_EQ(e.code, static_cast<uint32_t>(c.signal));
        ASSERT_EQ(e.parameters.size(), 3u);
        EXPECT_EQ(e.parameters[0], static_cast<uint64_t>(c.type));
        EXPECT_EQ(e.parameters[1], static_cast<uint64_t>(c.code));
        const auto* crashing = reader.thread(tid);
        ASSERT_NE(crashing, nullptr);
        EXPECT_EQ(crashing->contextFlags & 0x00100000u, 0x00100000u);
        if (c.badAccess) {
            EXPECT_EQ(e.address, e.parameters[2]);
            EXPECT_NE(e.address, 0u);
        } else {
            EXPECT_EQ(e.address, crashing->rip);
            EXPECT_EQ(e.parameters[2], 0u);
        }
        EXPECT_GT(crashing->stackSize, 0u);
        EXPECT_TRUE(reader.memoryCovers(crashing->rsp));
        for (const auto& t : reader.threads) EXPECT_NE(t.rip, 0u) << "thread " << t.tid << " has no registers";

        const auto* self = reader.moduleNamed(fs::canonical(child()).string());
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(self->codeViewSignature, 0x4270454cu);
        EXPECT_EQ(self->buildId, testsupport::buildIdOfFile(child()));
        EXPECT_FALSE(self->buildId.empty());
        EXPECT_GE(crashing->rip, 0u);
        EXPECT_NE(reader.moduleNamed("/usr/lib/x86_64-linux-gnu/libc.so.6"), nullptr);
        EXPECT_NE(reader.rawStreams[0x47670009].find(fs::canonical(child()).string()), std::string::npos);
        EXPECT_EQ(reader.rawStreams[0x47670003].rfind("Name:", 0), 0u);

        if (!callbackRecorded) return;
        const auto record = readRecord(record_);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->id, id);
        EXPECT_EQ(record->type, c.type);
        EXPECT_EQ(record->code, c.code);
        EXPECT_EQ(record->address, e.address);
        EXPECT_EQ(record->subcode, static_cast<int>(e.parameters[2]));
        EXPECT_EQ(record->thread, tid);
        EXPECT_EQ(record->succeeded, 1);
    }

    // lldb opens the dump and shows the crashing thread stopped by the
    // signal, in the function that crashed.
    void expectLldbShowsCrash() {
        if (!haveLldb()) GTEST_SKIP() << "lldb is not installed";
        const CrashCase& c = GetParam();
        const ChildRun lldb = run({"lldb", "--batch", "-c", dump_, "-o", "thread list", "-o", "bt"},
                                  testsupport::makeTempDir("lldb") + "/output");
        const std::string tid = std::to_string(crasherTid());
        const std::string signal = std::string("signal SIG") + sigabbrev_np(c.signal);
        EXPECT_NE(lldb.output.find("tid = " + tid), std::string::npos) << lldb.output;
        EXPECT_NE(lldb.output.find(signal), std::string::npos) << lldb.output;
        EXPECT_NE(lldb.output.find(std::string("crash_child`") + "(anonymous namespace)::" + c.function),
                  std::string::npos)
            << lldb.output;
    }

    std::string folder_, record_, dump_;
    ChildRun result_;
};

TEST_P(CrashCapture, MainThread) {
    crash();
    expectDump(1 + kGLibWorker);
    expectLldbShowsCrash();
}

TEST_P(CrashCapture, OtherThreadWhileOthersWait) {
    crash({"--thread", "--threads", "3"});
    expectDump(5 + kGLibWorker);
    expectLldbShowsCrash();
}

TEST_P(CrashCapture, CorruptHeap) {
    crash({"--corrupt-heap"});
    expectDump(1 + kGLibWorker, false);
    expectLldbShowsCrash();
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashCapture, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.mode); });

class CrashCaptureCases : public ::testing::Test {
protected:
    ChildRun runChild(const std::vector<std::string>& args) {
        std::vector<std::string> all = {testsupport::tool("crash_child")};
        all.insert(all.end(), args.begin(), args.end());
        return run(all, testsupport::makeTempDir("out") + "/output");
    }
};

// The allocator fails on the corrupted heap while its own code runs (an
// abort when it notices, else a fault in it): the handler still writes the
// dump, and the process ends with the matching exception type.
TEST_F(CrashCaptureCases, CrashInsideTheAllocator) {
    for (const std::string where : {"", "--thread"}) {
        const std::string folder = testsupport::makeTempDir("dumps");
        const ChildRun r = where.empty() ? runChild({"heap", folder}) : runChild({"heap", folder, where});
        ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
        const auto dumps = dumpsIn(folder);
        ASSERT_EQ(dumps.size(), 1u);
        testsupport::MinidumpReader reader;
        ASSERT_TRUE(reader.read(dumps[0]));
        ASSERT_TRUE(reader.exception.has_value());
        const uint32_t signal = reader.exception->code;
        EXPECT_TRUE(signal == SIGABRT || signal == SIGSEGV || signal == SIGBUS) << signal;
        EXPECT_EQ(WEXITSTATUS(r.status), signal == SIGABRT ? 5 : 1);
    }
}

// A folder that cannot take the dump: the callback hears of the failure,
// nothing is left behind, and the process still ends with the type.
TEST_F(CrashCaptureCases, MissingFolderReportsFailure) {
    const std::string folder = testsupport::makeTempDir("dumps") + "/missing";
    const std::string record = testsupport::makeTempDir("record") + "/callback";
    const ChildRun r = runChild({"segv", folder, "--record", record});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    const auto rec = readRecord(record);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->succeeded, 0);
    EXPECT_FALSE(fs::exists(folder));
}

// The filter refuses: no dump, no callback, and the signal goes on to the
// default action.
TEST_F(CrashCaptureCases, FilterRefusalPassesTheSignalOn) {
    for (const auto& [mode, signal] : std::vector<std::pair<std::string, int>>{{"segv", SIGSEGV}, {"abort", SIGABRT}}) {
        const std::string folder = testsupport::makeTempDir("dumps");
        const std::string record = testsupport::makeTempDir("record") + "/callback";
        const ChildRun r = runChild({mode, folder, "--record", record, "--refuse"});
        ASSERT_TRUE(WIFSIGNALED(r.status)) << mode << ": " << r.output;
        EXPECT_EQ(WTERMSIG(r.status), signal);
        EXPECT_TRUE(dumpsIn(folder).empty());
        EXPECT_FALSE(fs::exists(record));
    }
}

// A library's handler installed before ours (as the web engine's script
// engine's is) still takes the faults of its own code, and the faults it
// passes on are ours: the dump shows them, also a stack overflow, which the
// library's handler (without an alternate stack) could not have run on.
TEST_F(CrashCaptureCases, APreviousHandlerKeepsItsFaultsAndPassesTheOthersOn) {
    for (const std::string mode : {"segv", "overflow"}) {
        SCOPED_TRACE(mode);
        const std::string folder = testsupport::makeTempDir("dumps");
        const ChildRun r = runChild({mode, folder, "--previous"});
        ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status) << "\n" << r.output;
        EXPECT_EQ(WEXITSTATUS(r.status), 1);
        EXPECT_EQ(testsupport::readFile(folder + "/library.txt"), "handled");
        const auto dumps = dumpsIn(folder);
        ASSERT_EQ(dumps.size(), 1u);
        testsupport::MinidumpReader reader;
        ASSERT_TRUE(reader.read(dumps[0]));
        ASSERT_TRUE(reader.exception.has_value());
        EXPECT_EQ(reader.exception->code, static_cast<uint32_t>(SIGSEGV));
        EXPECT_EQ(reader.exception->tid, std::stoul(testsupport::readFile(folder + "/crasher.tid")));
    }
}

// A dump without an exception: every thread, no exception stream, type 0
// in the callback, and the process goes on.
TEST_F(CrashCaptureCases, DumpWithoutCrash) {
    const std::string folder = testsupport::makeTempDir("dumps");
    const std::string record = testsupport::makeTempDir("record") + "/callback";
    const ChildRun r = runChild({"dump", folder, "--record", record, "--threads", "4"});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    const auto dumps = dumpsIn(folder);
    ASSERT_EQ(dumps.size(), 1u);
    testsupport::MinidumpReader reader;
    ASSERT_TRUE(reader.read(dumps[0]));
    EXPECT_FALSE(reader.exception.has_value());
    EXPECT_EQ(reader.threads.size(), 5u + kGLibWorker);
    const auto rec = readRecord(record);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->type, 0);
    EXPECT_EQ(rec->address, 0u);
    EXPECT_EQ(rec->succeeded, 1);
}

// A stack overflow on each kind of thread we start: every one has its own
// alternate signal stack, so the handler runs, the dump shows the crashing
// thread in the function that recursed, and the process ends with type 1.
struct OverflowCase {
    const char* name;
    std::vector<std::string> args;
};

const OverflowCase kOverflowCases[] = {
    {"TaskQueue", {"--on", "taskqueue"}},
    {"TaskQueueThreadOlderThanTheHandler", {"--on", "taskqueue", "--early-pool"}},
    {"RunLoop", {"--on", "runloop"}},
    {"EventLoopThread", {"--on", "eventloop"}},
};

class StackOverflow : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(StackOverflow, OnOurThreadsGivesADump) {
    const std::string folder = testsupport::makeTempDir("dumps");
    const std::string record = testsupport::makeTempDir("record") + "/callback";
    std::vector<std::string> args = {testsupport::tool("crash_child"), "overflow", folder, "--record", record};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const ChildRun r = run(args, testsupport::makeTempDir("out") + "/output");
    ASSERT_TRUE(WIFEXITED(r.status)) << "ended by signal " << (WIFSIGNALED(r.status) ? WTERMSIG(r.status) : 0) << "\n"
                                     << r.output;
    EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.output;
    const auto dumps = dumpsIn(folder);
    ASSERT_EQ(dumps.size(), 1u);
    const unsigned tid = std::stoul(testsupport::readFile(folder + "/crasher.tid"));
    if (fs::exists(folder + "/early.tid")) {  // the pool thread that ran before the handler came
        EXPECT_EQ(std::stoul(testsupport::readFile(folder + "/early.tid")), tid);
    }

    testsupport::MinidumpReader reader;
    ASSERT_TRUE(reader.read(dumps[0]));
    ASSERT_TRUE(reader.exception.has_value());
    EXPECT_EQ(reader.exception->tid, tid);
    EXPECT_EQ(reader.exception->code, static_cast<uint32_t>(SIGSEGV));
    ASSERT_EQ(reader.exception->parameters.size(), 3u);
    EXPECT_EQ(reader.exception->parameters[0], 1u);
    const auto* crashing = reader.thread(tid);
    ASSERT_NE(crashing, nullptr);
    EXPECT_GT(crashing->stackSize, 0u);
    EXPECT_TRUE(reader.memoryCovers(crashing->rsp));
    const auto rec = readRecord(record);
    ASSERT_TRUE(rec.has_value());
    EXPECT_EQ(rec->type, 1);
    EXPECT_EQ(rec->thread, tid);
    EXPECT_EQ(rec->succeeded, 1);

    if (!haveLldb()) GTEST_SKIP() << "lldb is not installed";
    const ChildRun lldb = run({"lldb", "--batch", "-c", dumps[0], "-o", "thread list", "-o", "bt 8"},
                              testsupport::makeTempDir("lldb") + "/output");
    EXPECT_NE(lldb.output.find("tid = " + std::to_string(tid)), std::string::npos) << lldb.output;
    EXPECT_NE(lldb.output.find("signal SIGSEGV"), std::string::npos) << lldb.output;
    EXPECT_NE(lldb.output.find("crash_child`(anonymous namespace)::crashByOverflow"), std::string::npos) << lldb.output;
    // The stack above the guard page is in the dump: lldb walks on into the callers.
    const size_t caller = lldb.output.find("frame #1: ");
    ASSERT_NE(caller, std::string::npos) << lldb.output;
    EXPECT_NE(lldb.output.substr(caller, lldb.output.find('\n', caller) - caller).find("crashByOverflow"),
              std::string::npos)
        << lldb.output;
}

INSTANTIATE_TEST_SUITE_P(Threads, StackOverflow, ::testing::ValuesIn(kOverflowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A dump folder that cannot take the dump: one nobody may write to (a
// read-only mount when this run is root, else a folder of mode 0500) and
// one on a full file system. No dump and no part of one is left, the
// callback hears of the failure, and the process still ends with the
// exception type.
class CrashCaptureFolders : public CrashCaptureCases {
protected:
    void TearDown() override {
        if (!modeToRestore_.empty()) chmod(modeToRestore_.c_str(), 0700);
        mount_.reset();
    }
    // A folder nobody may write to; "" when none can be made here.
    std::string unwritableFolder() {
        const std::string folder = testsupport::makeTempDir("dumps");
        if (geteuid() != 0) {
            chmod(folder.c_str(), 0500);
            modeToRestore_ = folder;
            return folder;
        }
        mount_ = testsupport::ScratchMount::make(folder, 64 * 1024, whyNot_);
        if (!mount_) return "";
        if (!mount_->makeReadOnly()) {
            whyNot_ = "the tmpfs could not be made read-only";
            return "";
        }
        return folder;
    }
    // A folder on a small file system; "" when none can be mounted here.
    std::string smallFolder() {
        const std::string folder = testsupport::makeTempDir("dumps");
        mount_ = testsupport::ScratchMount::make(folder, 256 * 1024, whyNot_);
        return mount_ ? folder : "";
    }
    void expectNoDumpAndTheType(const std::string& mode, const std::string& folder, int type) {
        SCOPED_TRACE(mode);
        const std::string record = testsupport::makeTempDir("record") + "/callback";
        const ChildRun r = runChild({mode, folder, "--record", record});
        ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
        EXPECT_EQ(WEXITSTATUS(r.status), type);
        EXPECT_TRUE(dumpsIn(folder).empty());
        const auto rec = readRecord(record);
        ASSERT_TRUE(rec.has_value());
        EXPECT_EQ(rec->type, type);
        EXPECT_EQ(rec->succeeded, 0);
    }
    std::unique_ptr<testsupport::ScratchMount> mount_;
    std::string modeToRestore_, whyNot_;
};

TEST_F(CrashCaptureFolders, AnUnwritableFolderStillEndsTheProcess) {
    const std::string folder = unwritableFolder();
    if (folder.empty()) GTEST_SKIP() << whyNot_;
    for (const auto& [mode, type] : std::vector<std::pair<std::string, int>>{{"segv", 1}, {"abort", 5}}) {
        expectNoDumpAndTheType(mode, folder, type);
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// The crashing program runs as another user, and the folder is this run's
// (mode 0755): that user may look into it but not write to it.
TEST_F(CrashCaptureFolders, AFolderOfAnotherUserStillEndsTheProcess) {
    testsupport::OtherUserPrograms programs;
    const std::string crashChild = programs.tool("crash_child");
    if (const auto why = programs.unavailable()) GTEST_SKIP() << *why;
    const std::string folder = testsupport::makeTempDir("dumps");
    const std::string records = testsupport::makeTempDir("records");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(records.c_str(), testsupport::otherUserId(), testsupport::otherGroupId()), 0);
    for (const auto& [mode, type] : std::vector<std::pair<std::string, int>>{{"segv", 1}, {"abort", 5}}) {
        SCOPED_TRACE(mode);
        const std::string record = records + "/" + mode;
        std::vector<std::string> args = {crashChild, mode, folder, "--record", record};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int status = testsupport::runAsOtherUser([&] {
            execv(argv[0], argv.data());
            return 127;
        });
        EXPECT_EQ(status, type);
        EXPECT_TRUE(fs::is_empty(folder));
        const auto rec = readRecord(record);
        ASSERT_TRUE(rec.has_value());
        EXPECT_EQ(rec->type, type);
        EXPECT_EQ(rec->succeeded, 0);
    }
}

TEST_F(CrashCaptureFolders, AFullFolderKeepsNoPartOfADump) {
    const std::string folder = smallFolder();
    if (folder.empty()) GTEST_SKIP() << whyNot_;
    const std::string filler = folder + "/filler";
    // No room at all, and room for the start of a dump only.
    for (size_t spare : {size_t{0}, size_t{16 * 1024}}) {
        SCOPED_TRACE(spare);
        ASSERT_TRUE(mount_->fill(filler, spare));
        const auto filled = fs::file_size(filler);
        expectNoDumpAndTheType("segv", folder, 1);
        expectNoDumpAndTheType("fpe", folder, 3);
        EXPECT_EQ(fs::file_size(filler), filled);
        fs::remove(filler);
    }
}

}  // namespace
