/*
 * Measures the processor work of this process and its descendants from /proc. The constructor
 * keeps a snapshot from runTimes(), which reads the threads of each process tree() finds. Both
 * readings take a fresh snapshot and compare it with the kept one, so repeated calls all count
 * from construction.
 */
#include "bench/support/ProcessTree.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bench/support/Verdict.h"

namespace benchsupport {

namespace {

std::vector<long> numberedEntries(const std::string& folder) {
    std::vector<long> numbers;
    DIR* dir = ::opendir(folder.c_str());
    // A process can end between being listed and being opened; its folder then yields no entries.
    if (!dir) return numbers;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') numbers.push_back(std::atol(entry->d_name));
    ::closedir(dir);
    return numbers;
}

// The parent of PID (field 4 of /proc/PID/stat, after the command's closing parenthesis), or 0.
long parentOf(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searches from the right because the command may itself contain a parenthesis. In "7 (a) b) S
    // 812" the parent starts four characters after the last one.
    const size_t end = text.rfind(')');
    if (end == std::string::npos || end + 4 > text.size()) return 0;
    return std::atol(text.c_str() + end + 4);
}

// This process and those below it.
std::set<long> tree() {
    std::map<long, long> parents;
    for (const long pid : numberedEntries("/proc")) parents[pid] = parentOf(pid);
    std::set<long> members{static_cast<long>(::getpid())};
    // Repeats until a pass adds nothing, since a child may have a lower pid than its parent. With
    // 500 as this process, 900 its child and 300 the child of 900, the first pass adds 900 and the
    // second 300.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (members.count(parent) && members.insert(pid).second) grew = true;
    }
    return members;
}

std::map<long, unsigned long long> runTimes() {
    std::map<long, unsigned long long> times;
    for (const long pid : tree()) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task/";
        for (const long tid : numberedEntries(tasks)) {
            unsigned long long ns = 0;
            // A thread whose time cannot be read is left out, not entered as zero.
            if (std::ifstream(tasks + std::to_string(tid) + "/schedstat") >> ns) times[tid] = ns;
        }
    }
    return times;
}

}  // namespace

TreeAtWork::TreeAtWork() : before_(runTimes()) {}

double TreeAtWork::processorSeconds() const {
    unsigned long long ns = 0;
    for (const auto& [thread, now] : runTimes()) {
        const auto was = before_.find(thread);
        // The min keeps the unsigned subtraction from wrapping when a reused thread id shows less
        // time than before: 500 then 200 adds 0.
        ns += was == before_.end() ? now : now - std::min(now, was->second);
    }
    return double(ns) / 1e9;
}

long TreeAtWork::threads() const { return threadsThatRan(before_, runTimes()); }

}  // namespace benchsupport
