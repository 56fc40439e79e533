#pragma once
// Another process that holds a lock file, as a second copy of a program
// would: flock(1) takes an exclusive flock on the file and keeps it while its
// command (cat, reading a pipe of ours) runs.
//
// - holding() is true once the other process holds the lock: the object
//   waits for that (or for the child's end) when made.
// - MODE, when given: the file is made with it when missing, and given it.
// - stop() or the end of the object kills the holder and reaps it; the lock
//   is free once it returns.

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/process/Process.h"

namespace testsupport {

class LockHolder {
public:
    explicit LockHolder(const std::string& path, std::optional<mode_t> mode = std::nullopt);
    ~LockHolder() { stop(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool holding() const { return holding_; }
    void stop();

private:
    std::optional<platform::Process> holder_;
    bool holding_ = false;
};

}  // namespace testsupport
