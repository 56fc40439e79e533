#pragma once
// A process's memory as the kernel counts it (/proc/PID/status and the
// memory files it holds), the reset of this process's peak, and a watch of a
// running process's whole memory, so that a benchmark can tell what one
// piece of work used.
//
// "Whole" memory is the resident set with the memory files (memfd) the
// process holds counted in full, mapped or not: a memory file filled by
// write() is in no resident set, yet it is memory the work keeps. Its pages
// mapped are counted once: whole = VmRSS - RssShmem + max(RssShmem, memory
// files).
//
// Guarantees: any thread; a field the kernel does not give (or an unreadable
// status file, or a process gone) answers -1 (0 for memory files). Nothing
// throws but std::bad_alloc.

#include <sys/types.h>

#include <atomic>
#include <thread>

namespace benchsupport {

// The value of FIELD ("VmRSS:", "VmHWM:", "RssShmem:") in KiB, of this process or of PID.
long statusKiB(const char* field);
long statusKiB(pid_t pid, const char* field);
// Sets the peak resident memory (VmHWM) back to the current resident memory.
void resetPeakMemory();

// The pages of the memory files (memfd) PID holds open, in KiB, each file once.
long memoryFilesKiB(pid_t pid);
// PID's whole memory now in KiB (see above); -1 when it cannot be read.
long wholeKiB(pid_t pid);

// Samples PID's whole memory every 10 ms on a thread of its own, from when
// it is made until peakKiB() (or its end); the largest sample, the
// largest memory files and the most threads seen. The thread ends before the watch does.
//
// With PROGRAMONLY, PID is a child started to run another program: until
// its exec it holds this process's memory (shared since the fork, and
// counted in its resident set and in the kernel's peak, ru_maxrss, however
// small the program), so only samples of the program itself count, and each
// takes the kernel's high-water mark of the program's own resident set
// (VmHWM), which no short peak between two samples escapes. peakKiB() then
// answers RESIDENTPEAKKIB only when the program ended before any sample.
class MemoryWatch {
public:
    explicit MemoryWatch(pid_t pid, bool programOnly = false);
    ~MemoryWatch();
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    // Stops the sampling; the largest whole memory sampled in KiB, at least
    // RESIDENTPEAKKIB (the kernel's peak resident set, which a short peak
    // between two samples may have passed).
    long peakKiB(long residentPeakKiB = 0);
    // The largest memory files sampled in KiB (after peakKiB()).
    long memoryFilesPeakKiB() const { return files_.load(); }
    // The most threads PID ran at once, as sampled (the watch's own thread
    // not counted when PID is this process).
    long threadsPeak() const { return threads_.load(); }

private:
    void stop();

    std::atomic<bool> stop_{false}, sampled_{false};
    bool programOnly_;
    std::atomic<long> whole_{0}, files_{0}, threads_{0};
    std::thread thread_;
};

}  // namespace benchsupport
