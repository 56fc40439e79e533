#pragma once
// What a benchmark may print once its result is checked: every ratio goes
// through a Verdict, which prints it only when each check of the run held
// (and at least one was made), so that a broken build never shows a figure
// beside its reference; the run then ends non-zero. Also the processor time
// of the whole work (every thread, and the children waited for), and the
// bench's own test hook: `--broken-on-purpose [nothing|zeros]` on the command
// line spoils what the bench made before its check, as an encoder writing
// nothing or zeros of the right length would. Only the benches' test gives it.
//
// Guarantees: one thread (the bench's main); a failed check is said on
// standard error with what it compared. Nothing throws but std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

enum class Breakage { None, Nothing, Zeros };
// What --broken-on-purpose asks for (Zeros when given without a word).
Breakage breakage();
// BYTES as the broken build makes them: emptied, or zeros of the same length.
void spoil(std::vector<uint8_t>& bytes);
void spoil(std::string& bytes);
// A count as the broken build makes it: none.
std::size_t spoiled(std::size_t count);

// The user and system time of every thread of this process and of the
// children it waited for, so far, in seconds: the time the work would take
// on one core.
double processorSecondsWithChildren();
// The same of the children waited for alone.
double childrenProcessorSeconds();
// The user and system time of PID so far (every thread; /proc/PID/stat), in seconds.
double processorSecondsOf(long pid);
// This process's threads now (/proc/self/status).
long threadsNow();

// The threads of NOW that ran on a processor since BEFORE (each thread's
// time on a processor in ns, by thread id; a thread new since then counts
// when it ran at all).
long threadsThatRan(const std::map<long, unsigned long long>& before, const std::map<long, unsigned long long>& now);

// The threads of this process that ran on a processor between its making
// and count() (/proc/self/task/TID/schedstat): the threads a piece of work
// used, idle threads of pools not counted.
class ThreadsAtWork {
public:
    ThreadsAtWork();
    long count() const;

private:
    std::map<long, unsigned long long> before_;
};

class Verdict {
public:
    // Records a check of the result; false (said on standard error) when it fails.
    bool check(bool holds, const std::string& what);
    bool passed() const { return checks_ > 0 && failed_ == 0; }
    // Prints the ratio line (printf FORMAT) when passed(); else prints nothing.
    void ratio(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // 0 when passed(), else 1 (after saying once that no ratio was printed).
    int exitStatus();

private:
    int checks_ = 0, failed_ = 0;
    bool refusalSaid_ = false;
    void sayRefusal();
};

// REFERENCE over OURS (above 1: ours is faster), 0 when OURS is not positive.
double ratioOf(double reference, double ours);

}  // namespace benchsupport
