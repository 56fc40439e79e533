/*
 * Sets one inotify watch per folder and, on each call for the counts, drains the queued events
 * into totals kept by path.
 */
#include "tests/support/FileOpens.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

FileOpens::FileOpens(const std::vector<std::string>& folders) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ok_ = fd_ >= 0;
    for (const std::string& folder : folders) {
        // IN_ONLYDIR makes the watch fail on anything but a folder, which then shows in ok().
        const int watch = fd_ >= 0 ? ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE | IN_ONLYDIR) : -1;
        if (watch < 0)
            ok_ = false;
        else
            folders_[watch] = folder;
    }
}

FileOpens::~FileOpens() {
    if (fd_ >= 0) ::close(fd_);
}

const std::map<std::string, long>& FileOpens::counts() {
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = fd_ >= 0 ? ::read(fd_, buffer, sizeof buffer) : -1;
        if (n < 0 && errno == EINTR) continue;
        // The descriptor does not block, so an empty queue ends the loop with EAGAIN.
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            struct inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            // Events vary in size: len covers the name and its zero padding, so the next header
            // starts right after it.
            at += ssize_t(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) counts_[""] = -1;
            if (!(event.mask & IN_OPEN) || (event.mask & IN_ISDIR) || event.len == 0) continue;
            const auto folder = folders_.find(event.wd);
            if (folder != folders_.end()) ++counts_[folder->second + "/" + std::string(name)];
        }
    }
    return counts_;
}

}  // namespace testsupport
