#include "platform/base/MainThreadRelease.h"

#include <exception>
#include <mutex>
#include <vector>

#include "platform/base/SystemLog.h"

namespace platform {

namespace {

// The releases handed to the main thread and not run yet. Never destroyed:
// a thread may hand one over while statics go away at exit.
struct MainThreadReleases {
    std::mutex mutex;
    std::vector<std::function<void()>> pending;

    static MainThreadReleases& shared() {
        static auto* releases = new MainThreadReleases;
        return *releases;
    }
};

}  // namespace

namespace detail {

void handToMainThread(std::function<void()> release) {
    auto& releases = MainThreadReleases::shared();
    bool first;
    {
        std::lock_guard lock(releases.mutex);
        first = releases.pending.empty();
        releases.pending.push_back(std::move(release));
    }
    // One pass of the main loop runs everything handed over until then.
    if (first) EventLoop::main().post([] { runMainThreadReleases(); });
}

}  // namespace detail

std::size_t runMainThreadReleases() {
    if (!isMainThread()) return 0;
    auto& releases = MainThreadReleases::shared();
    std::size_t ran = 0;
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(releases.mutex);
            batch.swap(releases.pending);
        }
        if (batch.empty()) return ran;
        for (auto& release : batch) {
            // A destructor that throws is logged and ends there, as a posted task does.
            try {
                release();
                release = nullptr;
            } catch (const std::exception& e) {
                systemLogf(SystemLogPriority::Error, "platform: a release on the main thread threw: %s", e.what());
            } catch (...) {
                systemLog(SystemLogPriority::Error, "platform: a release on the main thread threw");
            }
            ++ran;
        }
    }
}

}  // namespace platform
