#include "tests/support/LockHolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

LockHolder::LockHolder(const std::string& path, std::optional<mode_t> mode) {
    if (mode) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, *mode);
        const bool made = fd >= 0 && ::fchmod(fd, *mode) == 0;
        if (fd >= 0) ::close(fd);
        if (!made) return;
    }
    platform::LaunchOptions options;
    options.arguments = {"flock", "--exclusive", "--no-fork", path, "cat"};
    options.searchPath = true;
    options.standardInput = platform::ChildStream::pipe();
    options.standardOutput = platform::ChildStream::pipe();
    auto started = platform::Process::start(options);
    if (!started) return;
    holder_.emplace(std::move(*started));
    // cat runs only once the lock is held: the byte coming back says so.
    char c = 0;
    holding_ = ::write(holder_->input(), "x", 1) == 1 && ::read(holder_->output(), &c, 1) == 1;
}

void LockHolder::stop() {
    holder_.reset();  // kills and reaps the holder
    holding_ = false;
}

}  // namespace testsupport
