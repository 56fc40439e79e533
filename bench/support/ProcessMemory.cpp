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
        if (::stat(link.c_str(), &st) == 0 && seen.insert(st.st_ino).second) kib += long(st.st_blocks / 2);
    }
    ::closedir(dir);
    return kib;
}

long wholeKiB(pid_t pid) {
    const long resident = statusKiB(pid, "VmRSS:");
    if (resident < 0) return -1;
    const long shared = std::max(0L, statusKiB(pid, "RssShmem:"));
    return resident - shared + std::max(shared, memoryFilesKiB(pid));
}

MemoryWatch::MemoryWatch(pid_t pid)
    : thread_([this, pid] {
          // At least one sample, however soon the watch is stopped.
          for (bool first = true; first || !stop_.load(); first = false) {
              const long files = memoryFilesKiB(pid);
              const long whole = wholeKiB(pid);
              const long threads = statusKiB(pid, "Threads:") - (pid == ::getpid() ? 1 : 0);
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
    return std::max(whole_.load(), residentPeakKiB);
}

}  // namespace benchsupport
