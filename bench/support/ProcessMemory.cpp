/*
 * Adds up a process's memory from its /proc entries and tracks the maximum from a sampling thread.
 * A reading combines the resident set with the memory files found among the open descriptors,
 * without counting their mapped pages twice. The sampling thread publishes its maxima through
 * atomics, and peakKiB() joins it before reading them, so the answer is final.
 */
#include "bench/support/ProcessMemory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace benchsupport {

namespace {

long statusFieldKiB(const std::string& file, const char* field) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

}  // namespace

long statusKiB(const char* field) { return statusFieldKiB("/proc/self/status", field); }

long statusKiB(pid_t pid, const char* field) {
    return statusFieldKiB("/proc/" + std::to_string(pid) + "/status", field);
}

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

long memoryFilesKiB(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::set<ino_t> seen;
    long kib = 0;
    char target[64];
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0 || std::strncmp(target, "/memfd:", 7) != 0) continue;
        struct stat st {};
        // st_blocks counts units of 512 bytes, so half of it is KiB. The inode set keeps a file
        // open under several descriptors from being added again.
        if (::stat(link.c_str(), &st) == 0 && seen.insert(st.st_ino).second) kib += long(st.st_blocks / 2);
    }
    ::closedir(dir);
    return kib;
}

long wholeKiB(pid_t pid) {
    const long resident = statusKiB(pid, "VmRSS:");
    if (resident < 0) return -1;
    const long shared = std::max(0L, statusKiB(pid, "RssShmem:"));
    // With 100 resident, 30 of it shared, and 50 in memory files, this gives 70 + 50 = 120; with
    // only 10 in files it stays 100.
    return resident - shared + std::max(shared, memoryFilesKiB(pid));
}

namespace {

// The program file PID runs ("" when it cannot be read).
std::string programOf(const std::string& pid) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// PID's whole memory at its peak so far: wholeKiB() with the high-water mark
// of its resident set in place of the resident set.
long wholePeakSoFarKiB(pid_t pid) {
    const long peak = statusKiB(pid, "VmHWM:");
    if (peak < 0) return -1;
    const long shared = std::max(0L, statusKiB(pid, "RssShmem:"));
    return peak - shared + std::max(shared, memoryFilesKiB(pid));
}

}  // namespace

MemoryWatch::MemoryWatch(pid_t pid, bool programOnly)
    : programOnly_(programOnly), thread_([this, pid] {
          const std::string self = programOf("self");
          // At least one sample, however soon the watch is stopped.
          for (bool first = true; first || !stop_.load(); first = false) {
              if (programOnly_) {
                  const std::string program = programOf(std::to_string(pid));
                  if (program.empty() || program == self) {  // not yet its program (or gone)
                      // The continue also clears first, so a stop during this wait ends the loop
                      // with sampled_ still false.
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      continue;
                  }
              }
              const long files = memoryFilesKiB(pid);
              const long whole = programOnly_ ? wholePeakSoFarKiB(pid) : wholeKiB(pid);
              if (whole >= 0) sampled_ = true;
              const long threads = statusKiB(pid, "Threads:") - (pid == ::getpid() ? 1 : 0);
              // Only this thread writes the maxima, so a separate load and store cannot lose an
              // update.
              if (threads > threads_.load()) threads_ = threads;
              if (files > files_.load()) files_ = files;
              if (whole > whole_.load()) whole_ = whole;
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
      }) {}

MemoryWatch::~MemoryWatch() { stop(); }

void MemoryWatch::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

long MemoryWatch::peakKiB(long residentPeakKiB) {
    stop();
    // The caller's figure is left out here because it may include memory held before the exec.
    if (programOnly_ && sampled_.load()) return whole_.load();
    return std::max(whole_.load(), residentPeakKiB);
}

}  // namespace benchsupport
