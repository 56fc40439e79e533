// The crash capture of a crashing process with 1 and with 50 threads: the
// time from the fault to the written dump (the minidump callback's start)
// and to the process's end, and the dump's size. Side by side with the
// reference: the same process crashing without our handler, ended by the
// kernel's default action (no core file). crash_child (built next to this
// program) crashes by SIGSEGV on request; each run is a process of its own,
// and peak memory is the crashing process's maximum resident set.
//
// usage: crash_benchmark [--runs N]   (N runs per case, 20 by default)
//   Ratios are our time / the reference's: how much longer a crash takes
//   with the dump written.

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
#include "platform/process/Process.h"

namespace {

using benchsupport::median;

namespace fs = std::filesystem;

struct Sample {
    double toDumpMs = 0, toEndMs = 0;
    long dumpBytes = 0, peakKiB = 0;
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
    s.toEndMs = (end - fault) / 1e6;
    s.peakKiB = ended->maxResidentKiB;
    if (handler) {
        const uint64_t written = readNumber(record, 7);
        s.toDumpMs = (written - fault) / 1e6;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".dmp") s.dumpBytes = static_cast<long>(entry.file_size());
        s.ok = ended->exitedWith(1) && written > fault && s.dumpBytes > 0;
    } else {
        s.ok = ended->signaled && ended->code == SIGSEGV;
    }
    fs::remove(timing);
    fs::remove(record);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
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
    std::printf("%-8s %12s %12s %14s %8s %12s %10s %10s\n", "threads", "dump ms", "end ms", "reference ms", "ratio",
                "dump bytes", "peak KiB", "ref KiB");
    bool allOk = true;
    for (int threads : {1, 50}) {
        std::vector<double> toDump, toEnd, reference;
        long bytes = 0, peak = 0, referencePeak = 0;
        for (int r = 0; r < runs; ++r) {
            const Sample ours = runOnce(work, threads, true);
            const Sample ref = runOnce(work, threads, false);
            allOk = allOk && ours.ok && ref.ok;
            toDump.push_back(ours.toDumpMs), toEnd.push_back(ours.toEndMs), reference.push_back(ref.toEndMs);
            bytes = std::max(bytes, ours.dumpBytes);
            peak = std::max(peak, ours.peakKiB), referencePeak = std::max(referencePeak, ref.peakKiB);
        }
        const double end = median(toEnd), ref = median(reference);
        std::printf("%-8d %12.3f %12.3f %14.3f %8.2f %12ld %10ld %10ld\n", threads, median(toDump), end, ref,
                    ref > 0 ? end / ref : 0.0, bytes, peak, referencePeak);
    }
    fs::remove_all(work);
    if (!allOk) std::fprintf(stderr, "crash_benchmark: some runs did not crash as expected\n");
    return allOk ? 0 : 1;
}
