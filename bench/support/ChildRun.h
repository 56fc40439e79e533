#pragma once
// Runs a piece of a benchmark in a forked child of its own, so that the peak
// memory measured is that piece's alone: its whole memory (memory files
// counted, sampled by a MemoryWatch while the work runs), at least its peak
// resident set.
//
// inChild() forks when called; ChildForLater forks when made (while the
// process has one thread) and runs its work once the parent sends the input,
// for work that needs what the parent starts meanwhile (servers, threads).
//
// Guarantees: WORK answers figures that must be trivially copyable (it crosses a pipe as
// bytes). The child ends with _exit after WORK, running no destructors of
// the parent's objects. A child that dies or cannot be started gives
// value-initialised figures and a peak of 0. Call it before this process
// starts threads of its own (fork copies only the calling thread); the
// watch's thread ends before inChild() and run() answer.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <string>
#include <type_traits>
#include <utility>

#include "bench/support/ProcessMemory.h"

namespace benchsupport {

// WORK's figures, computed in a child, and the child's peak whole memory in KiB.
template <class Work, class Figures = std::invoke_result_t<Work&>>
std::pair<Figures, long> inChild(Work&& work) {
    static_assert(std::is_trivially_copyable_v<Figures>);
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const Figures out = work();
        if (::write(fds[1], &out, sizeof out) != sizeof out) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return {};
    }
    MemoryWatch memory(pid);
    Figures in{};
    const bool got = ::read(fds[0], &in, sizeof in) == sizeof in;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const long peak = memory.peakKiB(usage.ru_maxrss);
    if (!got) return {};
    return {in, peak};
}

// A child forked when made that waits for its input, then answers WORK(input).
// Its pipes are closed on exec, so programs the parent starts meanwhile hold
// none of them; a child never given its input ends when this object goes.
template <class Figures>
class ChildForLater {
    static_assert(std::is_trivially_copyable_v<Figures>);

public:
    template <class Work>
    explicit ChildForLater(Work&& work) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            closeBoth(in);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(in[1]);
            ::close(out[0]);
            std::string input;
            if (!readInput(in[0], input)) ::_exit(0);
            const Figures figures = work(input);
            ::_exit(::write(out[1], &figures, sizeof figures) == sizeof figures ? 0 : 1);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        if (pid_ < 0) finish();
    }
    ~ChildForLater() { finish(); }
    ChildForLater(const ChildForLater&) = delete;
    ChildForLater& operator=(const ChildForLater&) = delete;

    // Sends INPUT; the child's figures and its peak whole memory in KiB
    // (value-initialised figures and 0 when it failed). Once only.
    std::pair<Figures, long> run(const std::string& input) {
        MemoryWatch memory(pid_);
        const size_t size = input.size();
        bool sent = pid_ > 0 && writeAll(&size, sizeof size) && writeAll(input.data(), size);
        Figures figures{};
        sent = sent && readExactly(fromChild_, &figures, sizeof figures);
        const long peak = memory.peakKiB(finish());
        if (!sent) return {};
        return {figures, peak};
    }

private:
    static void closeBoth(int fds[2]) {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    static bool readExactly(int fd, void* to, size_t size) {
        for (size_t done = 0; done < size;) {
            const ssize_t got = ::read(fd, static_cast<char*>(to) + done, size - done);
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
    static bool readInput(int fd, std::string& input) {
        size_t size = 0;
        if (!readExactly(fd, &size, sizeof size)) return false;
        input.resize(size);
        return readExactly(fd, input.data(), size);
    }
    bool writeAll(const void* from, size_t size) {
        for (size_t done = 0; done < size;) {
            const ssize_t put = ::write(toChild_, static_cast<const char*>(from) + done, size - done);
            if (put <= 0) return false;
            done += static_cast<size_t>(put);
        }
        return true;
    }
    // Closes the pipes and reaps the child; its peak memory in KiB.
    long finish() {
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_ >= 0) ::close(fromChild_);
        toChild_ = fromChild_ = -1;
        if (pid_ <= 0) return 0;
        int status = 0;
        struct rusage usage {};
        ::wait4(pid_, &status, 0, &usage);
        pid_ = -1;
        return usage.ru_maxrss;
    }

    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
};

}  // namespace benchsupport
