#pragma once
// Event loops of the desktop layer, one per thread that runs one.
//
// Guarantees:
// - Work posted to a loop runs on that loop's thread, one item at a time, in
//   the order it was posted (from any one thread). post() never runs the work
//   inside the call, even when called on the loop's own thread: it runs on a
//   later pass of the loop.
// - Timers and descriptor watches fire on the loop's thread. A source removed
//   with remove() on the loop's thread never fires afterwards.
// - EventLoop::main() is the process's main loop (the GTK main loop when a
//   window system is up). EventLoop::current() is the calling thread's loop.
//
// - Work that throws is logged to the system log and ends there: a posted task
//   is done, a timer or a descriptor watch stops as if it had answered false.
//
// post(), postDelayed() and remove() may be called from any thread; run(),
// quit(), runUntil() and watchFd() belong to the loop's own thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

struct _GMainContext;

namespace platform {

class EventLoop {
public:
    using Task = std::function<void()>;
    using SourceId = unsigned;  // 0 is never a valid id

    // Descriptor conditions for watchFd (may be or-ed).
    enum FdEvent : unsigned { Readable = 1, Writable = 2, Hangup = 4, Failed = 8 };

    static EventLoop& main();
    static EventLoop& current();
    // A loop of a context of its own that no thread runs by itself: its owner
    // runs it (runUntil) to wait, on the owner's thread, for what only it
    // delivers (the end of a job), while the thread's own loop waits. The
    // owner's thread is its loop's thread for the rules above.
    static std::unique_ptr<EventLoop> makePrivate();

    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    bool isCurrent() const;

    void post(Task task);
    SourceId postDelayed(std::chrono::milliseconds delay, Task task);
    // Repeats every INTERVAL while TICK answers true.
    SourceId addTimer(std::chrono::milliseconds interval, std::function<bool()> tick);
    // Calls HANDLER(events) whenever FD meets one of EVENTS; it keeps watching
    // while HANDLER answers true.
    SourceId watchFd(int fd, unsigned events, std::function<bool(unsigned events)> handler);
    void remove(SourceId id);
    // A function that posts to this loop from any thread, also after this
    // object is gone (the work is then released unrun, on some thread).
    std::function<void(Task)> poster() const;
    // Posts TASK, as post() does, to a loop of GLib's own that no EventLoop
    // runs (GLib's worker thread, "gmain").
    static void postToContext(_GMainContext* context, Task task);

    // Runs until quit(). Calls nest: quit() ends the innermost run().
    void run();
    void quit();
    // Runs until DONE answers true or TIMEOUT passes; answers DONE's last answer.
    // DONE is checked after every pass and at least every 5 ms.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs for about DURATION, then returns.
    void runFor(std::chrono::milliseconds duration);
    // Runs every pass that is ready now, without waiting.
    void drain();

    _GMainContext* context() const { return context_; }

private:
    friend class Thread;
    explicit EventLoop(_GMainContext* context);
    _GMainContext* context_;
    struct Loops;
    std::unique_ptr<Loops> loops_;
};

// True on the process's first thread.
bool isMainThread();

// A thread that runs a EventLoop of its own until it is destroyed or stopped.
// It runs the platform's thread-start hook (ThreadStartHook.h) first.
class Thread {
public:
    explicit Thread(std::string name);
    ~Thread();  // stop() and join
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    EventLoop& loop() { return *loop_; }
    void post(EventLoop::Task task) { loop_->post(std::move(task)); }
    // Ends the loop after the work already posted; joins unless called on the
    // thread itself (the thread then ends on its own once that work is done,
    // also when this object is destroyed by that work).
    void stop();

private:
    std::shared_ptr<EventLoop> loop_;  // shared with the thread, which may outlive this object
    std::thread thread_;
};

// Lets OBJECT go on a later pass of the current loop, never inside the caller
// (for objects that must not die inside their own callback).
template <class T>
void deleteSoon(std::shared_ptr<T> object) {
    EventLoop::current().post([object = std::move(object)]() mutable { object.reset(); });
}

}  // namespace platform
