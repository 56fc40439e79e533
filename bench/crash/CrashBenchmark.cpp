// The crash capture of a crashing process with 1 and with 50 threads: the
// time from the fault to the written dump (the minidump callback's start)
// and to the process's end, and the dump's size. Side by side with the
// reference: the same process crashing without our handler, ended by the
// kernel's default action (no core file). crash_child (built next to this
// program) crashes by SIGSEGV on request; each run is a process of its own,
// and peak memory is the crashing process's maximum resident set. Both sides
// run the same program with the same threads, the same work up to the fault.
//
// Before any ratio each run is checked: ours exited as the handler ends it,
// and its dump, read back, is a minidump whose exception is the SIGSEGV of the
// thread that crashed and whose thread list holds every thread the process
// ran (the case's threads and the handler's GLib worker); the reference's run
// ended by SIGSEGV. A wrong dump prints no ratio and the run ends with
// status 1.
//
// Printed: medians (least-most) of each case; ratios are the reference's time
// over ours (below 1: how much longer a crash takes with the dump written),
// of the wall time from the fault to the process's end and of the processor
// time (every thread of the crashing process over its whole run, its
// start-up, the same on both sides, included: the work on one core); the
// threads each side's process ran.
//
// usage: crash_benchmark [--runs N]   (N runs per case, 20 by default)

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
#include "platform/process/Process.h"
#include "tests/desktop/ExceptionHandling/MinidumpReader.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The dump writer's own thread beside the crashing process's: GLib's worker.
constexpr std::size_t kHandlerThreads = 1;

struct Sample {
    double toDumpMs = 0, toEndMs = 0, cpuMs = 0;
    long dumpBytes = 0, peakKiB = 0;
    std::size_t dumpThreads = 0;
    bool ok = false;
};

uint64_t monotonicNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ULL + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t readNumber(const std::string& path, int field) {
    std::ifstream in(path);
    std::string word;
    for (int i = 0; i <= field && (in >> word); ++i) {
    }
    return in ? std::strtoull(word.c_str(), nullptr, 10) : 0;
}

std::string childPath() { return (fs::read_symlink("/proc/self/exe").parent_path() / "crash_child").string(); }

// Whether the dump at PATH (spoiled first when the bench is broken on
// purpose) holds the crash of a process of THREADS threads that FOLDER's
// crasher.tid names; its threads into SAMPLE.
bool dumpIsRight(const std::string& path, const std::string& folder, int threads, Sample& sample) {
    std::string bytes = testsupport::readFile(path);
    benchsupport::spoil(bytes);
    testsupport::writeFile(path, bytes);
    testsupport::MinidumpReader reader;
    if (!reader.read(path)) {
        std::fprintf(stderr, "%s: not a minidump (%zu bytes)\n", path.c_str(), bytes.size());
        return false;
    }
    sample.dumpThreads = reader.threads.size();
    const auto crasher = static_cast<uint32_t>(readNumber(folder + "/crasher.tid", 0));
    const bool right = reader.exception && reader.exception->tid == crasher &&
                       reader.exception->code == static_cast<uint32_t>(SIGSEGV) && reader.thread(crasher) &&
                       reader.threads.size() == std::size_t(threads) + kHandlerThreads;
    if (!right)
        std::fprintf(stderr, "%s: exception %s (thread %u crashed), %zu threads (%d made)\n", path.c_str(),
                     reader.exception ? std::to_string(reader.exception->code).c_str() : "none", crasher,
                     reader.threads.size(), threads);
    return right;
}

Sample runOnce(const std::string& work, int threads, bool handler) {
    const std::string folder = work + "/dumps";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string timing = work + "/timing", record = work + "/record";
    std::vector<std::string> args = {
        childPath(), "segv", folder, "--timing", timing, "--record", record, "--threads", std::to_string(threads - 1)};
    if (!handler) args.push_back("--no-handler");
    platform::LaunchOptions options;
    options.arguments = args;
    options.standardError = platform::ChildStream::null();
    Sample s;
    const auto ended = platform::Process::run(options);
    if (!ended) return s;
    const uint64_t end = monotonicNs();
    const uint64_t fault = readNumber(timing, 0);
    s.toEndMs = double(end - fault) / 1e6;
    s.cpuMs = ended->processorSeconds * 1e3;
    s.peakKiB = ended->maxResidentKiB;
    if (handler) {
        const uint64_t written = readNumber(record, 7);
        s.toDumpMs = double(written - fault) / 1e6;
        std::string dump;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".dmp") dump = entry.path().string();
        s.dumpBytes = dump.empty() ? 0 : static_cast<long>(fs::file_size(dump));
        s.ok = ended->exitedWith(1) && written > fault && !dump.empty() && dumpIsRight(dump, folder, threads, s);
    } else {
        s.ok = ended->signaled && ended->code == SIGSEGV;
        s.dumpThreads = std::size_t(threads);
    }
    fs::remove(timing);
    fs::remove(record);
    return s;
}

std::string spread(const std::vector<double>& samples, const char* unit = "ms", int precision = 3) {
    return benchsupport::describe(benchsupport::spreadOf(samples), unit, precision);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--broken-on-purpose") == 0) {
            if (i + 1 < argc && argv[i + 1][0] != '-') ++i;  // its word, read by benchsupport::breakage()
        } else {
            std::fprintf(stderr, "usage: crash_benchmark [--runs N]\n");
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    if (access(childPath().c_str(), X_OK) != 0) {
        std::fprintf(stderr, "crash_benchmark: %s is missing (build crash_child)\n", childPath().c_str());
        return 1;
    }
    char pattern[] = "/tmp/crash_benchmarkXXXXXX";
    const char* work = mkdtemp(pattern);
    if (!work) {
        std::perror("crash_benchmark: mkdtemp");
        return 1;
    }
    // Every case runs and is checked before anything is printed.
    struct Case {
        int threads = 0;
        std::vector<double> toDump, toEnd, cpu, reference, referenceCpu, bytes, peak, referencePeak;
        std::size_t dumpThreads = 0;
        bool oursRight = true, referenceRight = true;
    };
    std::vector<Case> cases;
    for (int threads : {1, 50}) {
        Case c;
        c.threads = threads;
        for (int r = 0; r < runs; ++r) {
            const Sample ours = runOnce(work, threads, true);
            const Sample ref = runOnce(work, threads, false);
            c.oursRight = c.oursRight && ours.ok;
            c.referenceRight = c.referenceRight && ref.ok;
            c.dumpThreads = std::max(c.dumpThreads, ours.dumpThreads);
            c.toDump.push_back(ours.toDumpMs), c.toEnd.push_back(ours.toEndMs), c.cpu.push_back(ours.cpuMs);
            c.reference.push_back(ref.toEndMs), c.referenceCpu.push_back(ref.cpuMs);
            c.bytes.push_back(double(ours.dumpBytes));
            c.peak.push_back(double(ours.peakKiB)), c.referencePeak.push_back(double(ref.peakKiB));
        }
        cases.push_back(std::move(c));
    }
    benchsupport::Verdict verdict;
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.threads) + " threads";
        verdict.check(c.oursRight, what + ": each run wrote a minidump of the crash, its thread and every thread");
        verdict.check(c.referenceRight, what + ": each reference run ended by SIGSEGV");
    }
    std::printf("crash by SIGSEGV, %d runs a case taking turns with the reference (no handler); medians (least-most)\n",
                runs);
    for (const Case& c : cases) {
        std::printf("%d threads\n", c.threads);
        std::printf(
            "  ours: to the dump %s, to the end %s, processor time %s, %zu threads in the dump (the "
            "handler's among them); dump %s, peak %s\n",
            spread(c.toDump).c_str(), spread(c.toEnd).c_str(), spread(c.cpu).c_str(), c.dumpThreads,
            spread(c.bytes, "bytes", 0).c_str(), spread(c.peak, "KiB", 0).c_str());
        std::printf("  reference (no handler): to the end %s, processor time %s, %d threads; peak %s\n",
                    spread(c.reference).c_str(), spread(c.referenceCpu).c_str(), c.threads,
                    spread(c.referencePeak, "KiB", 0).c_str());
        verdict.ratio("  ratio (the reference's time / ours): %.3f to the end, %.3f on one core (processor time)\n",
                      benchsupport::ratioOf(benchsupport::median(c.reference), benchsupport::median(c.toEnd)),
                      benchsupport::ratioOf(benchsupport::median(c.referenceCpu), benchsupport::median(c.cpu)));
    }
    fs::remove_all(work);
    return verdict.exitStatus();
}
