/*
 * Decides whether a run's ratios may be printed, and supplies the processor times, thread counts
 * and deliberate spoiling that the benchmarks use around their checks. check() only counts and
 * reports; ratio() and exitStatus() act on the counts at the moment they are called. Checks must
 * therefore come before the ratios that depend on them, as a later failure cannot take back a
 * printed line.
 */
#include "bench/support/Verdict.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"

namespace benchsupport {

namespace {

double secondsOf(const struct rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each thread's time on a processor so far, in ns.
std::map<long, unsigned long long> threadRunTimes() {
    std::map<long, unsigned long long> times;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return times;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        unsigned long long ns = 0;
        // An unreadable schedstat leaves ns at 0, and the thread is still entered in the map.
        std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/schedstat") >> ns;
        times[std::atol(entry->d_name)] = ns;
    }
    ::closedir(dir);
    return times;
}

}  // namespace

ThreadsAtWork::ThreadsAtWork() : before_(threadRunTimes()) {}

long threadsThatRan(const std::map<long, unsigned long long>& before, const std::map<long, unsigned long long>& now) {
    long ran = 0;
    for (const auto& [thread, ns] : now) {
        const auto was = before.find(thread);
        // A thread missing from the earlier snapshot needs only a time above 0; a known one must
        // have gained time. With 5 before and 5 now it adds nothing.
        ran += was == before.end() ? ns > 0 : ns > was->second;
    }
    return ran;
}

long ThreadsAtWork::count() const { return threadsThatRan(before_, threadRunTimes()); }

Breakage breakage() {
    if (!hasOption("--broken-on-purpose")) return Breakage::None;
    // Any word other than "nothing" also gives Zeros.
    return optionValue("--broken-on-purpose") == std::optional<std::string>("nothing") ? Breakage::Nothing
                                                                                       : Breakage::Zeros;
}

void spoil(std::vector<uint8_t>& bytes) {
    if (breakage() == Breakage::Nothing) bytes.clear();
    // Keeps the length, so a check of size alone would still pass.
    if (breakage() == Breakage::Zeros) std::fill(bytes.begin(), bytes.end(), 0);
}

void spoil(std::string& bytes) {
    if (breakage() == Breakage::Nothing) bytes.clear();
    if (breakage() == Breakage::Zeros) std::fill(bytes.begin(), bytes.end(), '\0');
}

std::size_t spoiled(std::size_t count) { return breakage() == Breakage::None ? count : 0; }

double processorSecondsWithChildren() {
    struct rusage self {
    }, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return secondsOf(self) + secondsOf(children);
}

double childrenProcessorSeconds() {
    struct rusage children {};
    ::getrusage(RUSAGE_CHILDREN, &children);
    return secondsOf(children);
}

double processorSecondsOf(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const size_t end = text.rfind(')');
    // The last parenthesis is the one that ends the command, which may contain others. A stat file
    // that could not be read has none and gives 0.
    if (end == std::string::npos) return 0;
    // Skips the parenthesis and the space after it, so the first word read is field 3 and the
    // loop's counter matches the field numbers.
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int at = 3; at <= 15 && fields >> field; ++at) {
        if (at == 14) user = std::stoull(field);
        if (at == 15) system = std::stoull(field);
    }
    // Both fields are in clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
    return double(user + system) / double(::sysconf(_SC_CLK_TCK));
}

long threadsNow() { return statusKiB("Threads:"); }

bool Verdict::check(bool holds, const std::string& what) {
    ++checks_;
    if (!holds) {
        ++failed_;
        std::fprintf(stderr, "check failed: %s\n", what.c_str());
    }
    return holds;
}

void Verdict::sayRefusal() {
    // ratio() may be refused several times and exitStatus() refuses again, yet the message appears
    // once.
    if (refusalSaid_) return;
    refusalSaid_ = true;
    std::fprintf(stderr, "%s: no ratio is printed\n",
                 checks_ == 0 ? "the result was never checked" : "the result is wrong");
}

void Verdict::ratio(const char* format, ...) {
    // A run without a single check is refused just like one with a failed check.
    if (!passed()) {
        sayRefusal();
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

int Verdict::exitStatus() {
    // Pushes out buffered figures before a refusal goes to standard error.
    std::fflush(stdout);
    if (passed()) return 0;
    sayRefusal();
    return 1;
}

// The comparison is also false for NaN, so a side without a usable time gives 0 instead of
// infinity or NaN.
double ratioOf(double reference, double ours) { return ours > 0 ? reference / ours : 0.0; }

}  // namespace benchsupport
