#pragma once
// The work of this process and of every process below it (the children it
// started, theirs, and so on: a web view's web and network processes, the
// peers a benchmark starts), for benchmarks whose work runs in processes
// they do not wait for: the threads that ran on a processor and their
// processor time between a TreeAtWork's making and now
// (/proc/PID/task/TID/schedstat).
//
// Guarantees: any thread; a process or thread that ended before a reading
// is not in it (its time then is lost, not counted twice). Nothing throws
// but std::bad_alloc.

#include <map>

namespace benchsupport {

class TreeAtWork {
public:
    TreeAtWork();
    // The processor time the tree's threads used since the making, in seconds.
    double processorSeconds() const;
    // The tree's threads that ran since the making.
    long threads() const;

private:
    std::map<long, unsigned long long> before_;  // each thread's time on a processor, in ns
};

}  // namespace benchsupport
