#include "common/ClientCommon/Music/FileStamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace Music {
namespace {

// Now, on the clock that file times are taken from (the kernel's coarse
// wall clock), in nanoseconds.
int64_t fileClockNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Waits until the file at PATH is no longer the version STAMP, or the file
// clock reaches UNTILNS; answers whether it changed.
bool waitForChange(const std::string& path, const FileStamp& stamp, int64_t untilNs) {
    int64_t stepMs = kFirstWaitMs;
    for (;;) {
        const int64_t left = untilNs - fileClockNs();
        if (left <= 0) return false;
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(left, stepMs * 1'000'000)));
        const std::optional<FileStamp> now = FileStamp::of(path);
        if (!now || !now->isSameVersion(stamp)) return true;
        stepMs = std::min<int64_t>(stepMs * 2, 100);
    }
}

}  // namespace

std::optional<FileStamp> FileStamp::of(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.device = static_cast<uint64_t>(info.st_dev);
    stamp.inode = static_cast<uint64_t>(info.st_ino);
    stamp.changedNs = static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

bool readWhole(const std::string& path, const std::function<void()>& readOnce,
               const std::function<bool()>& readMadeSense) {
    int waitMs = kFirstWaitMs;           // after a change
    int64_t stillWaitMs = kFirstWaitMs;  // while too lately changed, up to its settling time
    int settlingWaits = 0;               // waits for the same version to settle
    std::optional<FileStamp> waitedFor;  // the version read unchanged, but too lately changed
    for (int changes = 0;;) {
        const int64_t began = fileClockNs();
        const std::optional<FileStamp> before = FileStamp::of(path);
        readOnce();
        if (!before) return true;
        const std::optional<FileStamp> after = FileStamp::of(path);
        if (!after || !before->isSameVersion(*after) || (waitedFor && !waitedFor->isSameVersion(*before))) {
            if (++changes == kReadTries) return false;
            waitedFor.reset();
            stillWaitMs = kFirstWaitMs;
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            waitMs *= 2;
            continue;
        }
        // Unchanged while read, but changed too lately to tell that no change
        // hid within the clock's tick: read again once it has been still
        // long enough.
        const int64_t settling = before->size == 0 ? kEmptySettledNs : kSettledNs;
        const int64_t still = began - before->changedNs;
        // A change time far ahead of the clock (the clock set back since) is
        // taken as settled, and so is a version read unchanged this often.
        if (still >= settling || still < -settling || ++settlingWaits > kSettlingWaits) {
            if (!readMadeSense || readMadeSense() || still < 0 || still >= kUnsettledReadNs) return true;
            // What was read makes no sense and the file changed lately: its
            // writer may have stopped midway (truncated, half written) for
            // longer than the settling time. Read again once it changes, or
            // take it as it is once it has been still that long.
            if (!waitForChange(path, *before, before->changedNs + kUnsettledReadNs)) return true;
            if (++changes == kReadTries) return false;
            waitedFor.reset();
            stillWaitMs = kFirstWaitMs;
            settlingWaits = 0;
            continue;
        }
        waitedFor = before;
        // Never longer than the settling time, whatever the clocks say.
        const int64_t waitNs = std::clamp<int64_t>(settling - still, 0, settling);
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min<int64_t>(waitNs, stillWaitMs * 1'000'000)));
        stillWaitMs = std::min<int64_t>(stillWaitMs * 2, settling / 1'000'000);
    }
}

}  // namespace Music
