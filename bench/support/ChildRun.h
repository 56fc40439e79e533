#pragma once
// Runs a piece of a benchmark in a forked child of its own, so that the peak
// memory measured is that piece's alone.
//
// Guarantees: WORK answers figures that must be trivially copyable (it crosses a pipe as
// bytes). The child ends with _exit after WORK, running no destructors of
// the parent's objects. A child that dies or cannot be started gives
// value-initialised figures and a peak of 0. Call it before this process
// starts threads of its own (fork copies only the calling thread).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <type_traits>
#include <utility>

namespace benchsupport {

// WORK's figures, computed in a child, and the child's peak resident memory in KiB.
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
    Figures in{};
    const bool got = pid > 0 && ::read(fds[0], &in, sizeof in) == sizeof in;
    ::close(fds[0]);
    if (pid < 0) return {};
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!got) return {};
    return {in, usage.ru_maxrss};
}

}  // namespace benchsupport
