#pragma once
// Objects that die on the main thread, whoever lets go of them last.
//
// A main-thread-only object may have owners that run elsewhere: a queue task
// or its reply, a report on its way from a worker, a write queue. Whichever
// owner lets it go last, it must die on the main thread. Two ways, by
// construction rather than by care at each owner:
// - makeMainThreadShared(new T(...)) gives the object a deleter that destroys
//   it at once when the last owner lets go on the main thread, and otherwise
//   hands the destruction to the main thread. The object's factory does this,
//   so every owner, strong or locked from a weak one, is covered.
// - releaseOnMainThread(owner) hands one owner's share to the main thread (an
//   owner on another thread that is done with its share).
//
// Guarantees:
// - A release handed over runs on the main thread, never inside the call that
//   handed it over, never under a lock of ours, in the order handed over: on
//   the main loop's next pass, or, once the main loop no longer runs, when the
//   program's end runs them (runMainThreadReleases, which the end of a program
//   that uses the task pool calls: TaskQueue::finishPoolWork). Nothing waits
//   for the main thread: handing over never blocks, so a main thread that
//   waits for a task (postAndWait) cannot deadlock on it.
// - On the main thread both let go at once, as a plain shared_ptr would.
// - Any thread; nothing throws but the allocation of the hand-over.

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/base/EventLoop.h"  // platform::isMainThread

namespace platform {

namespace detail {
void handToMainThread(std::function<void()> release);
}

// Runs every release handed to the main thread so far, and those they hand
// over in turn; answers how many ran. It runs them on the main thread alone:
// called elsewhere it runs nothing and answers 0.
std::size_t runMainThreadReleases();

// The deleter of makeMainThreadShared.
struct MainThreadDeleter {
    template <class T>
    void operator()(T* object) const {
        if (isMainThread()) {
            delete object;
            return;
        }
        detail::handToMainThread([object] { delete object; });
    }
};

template <class T>
std::shared_ptr<T> makeMainThreadShared(T* object) {
    return std::shared_ptr<T>(object, MainThreadDeleter());
}

template <class T>
void releaseOnMainThread(std::shared_ptr<T> object) {
    if (!object) return;
    if (isMainThread()) {
        object.reset();
        return;
    }
    detail::handToMainThread([object = std::move(object)]() mutable { object.reset(); });
}

}  // namespace platform
