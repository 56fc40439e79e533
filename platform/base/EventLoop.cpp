#include "platform/base/EventLoop.h"

#include "platform/base/SystemLog.h"
#include "platform/base/ThreadStartHook.h"
#include "platform/base/ThreadSanitizer.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace platform {

struct EventLoop::Loops {
    std::vector<GMainLoop*> stack;  // nested run() calls, innermost last
};

namespace {

thread_local EventLoop* tlsLoop = nullptr;

// Work run by the loop must not let an exception into GLib's C frames: it is
// logged and ends there. FALLBACK is what a callback that threw answers.
template <class Fn>
auto guarded(const char* what, bool fallback, Fn&& fn) noexcept -> bool {
    try {
        return fn();
    } catch (const std::exception& e) {
        systemLogf(SystemLogPriority::Error, "platform::EventLoop: %s ended with an exception: %s", what, e.what());
    } catch (...) {
        systemLogf(SystemLogPriority::Error, "platform::EventLoop: %s ended with an exception", what);
    }
    return fallback;
}

struct TaskBox {
    EventLoop::Task task;
};

gboolean runTaskOnce(gpointer data) {
    tsan::takeOver(data);
    auto* box = static_cast<TaskBox*>(data);
    if (box->task)
        guarded("a posted task", false, [box] {
            box->task();
            return false;
        });
    return G_SOURCE_REMOVE;
}

struct TimerBox {
    std::function<bool()> tick;
};

gboolean runTimer(gpointer data) {
    tsan::takeOver(data);
    auto* box = static_cast<TimerBox*>(data);
    // A timer whose tick throws stops, as if it had answered false.
    return guarded("a timer", false, [box] { return box->tick(); }) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

struct FdBox {
    std::function<bool(unsigned)> handler;
};

gboolean runFd(gint, GIOCondition cond, gpointer data) {
    unsigned events = 0;
    if (cond & G_IO_IN) events |= EventLoop::Readable;
    if (cond & G_IO_OUT) events |= EventLoop::Writable;
    if (cond & G_IO_HUP) events |= EventLoop::Hangup;
    if (cond & (G_IO_ERR | G_IO_NVAL)) events |= EventLoop::Failed;
    tsan::takeOver(data);
    auto* box = static_cast<FdBox*>(data);
    // A watch whose handler throws ends, as if it had answered false.
    return guarded("a descriptor watch", false, [box, events] { return box->handler(events); }) ? G_SOURCE_CONTINUE
                                                                                                : G_SOURCE_REMOVE;
}

// Gives SOURCE the callback FN with BOX, which the source frees: the box is
// handed over to the loop that runs it (see ThreadSanitizer.h). The hand-over
// comes after GLib's record of the callback is made, which the loop frees
// with the source, and before the source is attached.
template <class Box>
void setCallback(GSource* source, GSourceFunc fn, Box* box) {
    g_source_set_callback(source, fn, box, [](gpointer data) {
        tsan::takeOver(data);
        delete static_cast<Box*>(data);
    });
    tsan::handOver(box);
}

EventLoop::SourceId attach(GSource* source, GMainContext* ctx) {
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    const guint id = g_source_attach(source, ctx);
    g_source_unref(source);
    return id;
}

void postTo(GMainContext* context, EventLoop::Task task) {
    GSource* source = g_idle_source_new();
    setCallback(source, runTaskOnce, new TaskBox{std::move(task)});
    attach(source, context);
}

}  // namespace

bool isMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

void EventLoop::postToContext(GMainContext* context, Task task) { postTo(context, std::move(task)); }

EventLoop::EventLoop(GMainContext* context) : context_(context), loops_(std::make_unique<Loops>()) {}

EventLoop::~EventLoop() {
    if (context_) g_main_context_unref(context_);
}

EventLoop& EventLoop::main() {
    static EventLoop* loop = new EventLoop(g_main_context_ref(g_main_context_default()));
    return *loop;
}

EventLoop& EventLoop::current() {
    if (tlsLoop) return *tlsLoop;
    if (isMainThread()) {
        tlsLoop = &main();
        return *tlsLoop;
    }
    // A thread that was not started as a platform::Thread gets a loop of its
    // own, made the thread's default context so GIO objects made here use it.
    struct Owned {
        std::unique_ptr<EventLoop> loop;
        ~Owned() {
            if (loop) g_main_context_pop_thread_default(loop->context());
        }
    };
    thread_local Owned owned;
    GMainContext* ctx = g_main_context_new();
    g_main_context_push_thread_default(ctx);
    owned.loop.reset(new EventLoop(ctx));
    tlsLoop = owned.loop.get();
    return *tlsLoop;
}

std::unique_ptr<EventLoop> EventLoop::makePrivate() {
    return std::unique_ptr<EventLoop>(new EventLoop(g_main_context_new()));
}

bool EventLoop::isCurrent() const { return tlsLoop == this || (this == &main() && isMainThread()); }

void EventLoop::post(Task task) { postTo(context_, std::move(task)); }

std::function<void(EventLoop::Task)> EventLoop::poster() const {
    std::shared_ptr<GMainContext> context(g_main_context_ref(context_), g_main_context_unref);
    return [context](Task task) { postTo(context.get(), std::move(task)); };
}

EventLoop::SourceId EventLoop::postDelayed(std::chrono::milliseconds delay, Task task) {
    GSource* source = g_timeout_source_new(static_cast<guint>(std::max<long long>(0, delay.count())));
    setCallback(source, runTaskOnce, new TaskBox{std::move(task)});
    return attach(source, context_);
}

EventLoop::SourceId EventLoop::addTimer(std::chrono::milliseconds interval, std::function<bool()> tick) {
    GSource* source = g_timeout_source_new(static_cast<guint>(std::max<long long>(1, interval.count())));
    setCallback(source, runTimer, new TimerBox{std::move(tick)});
    return attach(source, context_);
}

EventLoop::SourceId EventLoop::watchFd(int fd, unsigned events, std::function<bool(unsigned)> handler) {
    unsigned cond = 0;
    if (events & Readable) cond |= G_IO_IN;
    if (events & Writable) cond |= G_IO_OUT;
    if (events & Hangup) cond |= G_IO_HUP;
    if (events & Failed) cond |= G_IO_ERR;
    GSource* source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(cond));
    setCallback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(runFd)),
                new FdBox{std::move(handler)});
    return attach(source, context_);
}

void EventLoop::remove(SourceId id) {
    if (id == 0) return;
    if (GSource* source = g_main_context_find_source_by_id(context_, id)) g_source_destroy(source);
}

void EventLoop::run() {
    GMainLoop* loop = g_main_loop_new(context_, FALSE);
    loops_->stack.push_back(loop);
    g_main_loop_run(loop);
    loops_->stack.pop_back();
    g_main_loop_unref(loop);
}

void EventLoop::quit() {
    if (!loops_->stack.empty()) g_main_loop_quit(loops_->stack.back());
}

bool EventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    const SourceId timer = postDelayed(timeout, [&timedOut] { timedOut = true; });
    // DONE may be made true by another thread without waking this loop:
    // look again at least every few milliseconds.
    const SourceId poll = addTimer(std::chrono::milliseconds(5), [] { return true; });
    bool result = done();
    while (!result && !timedOut && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(context_, TRUE);
        result = done();
    }
    remove(poll);
    if (!timedOut) remove(timer);
    return result;
}

void EventLoop::runFor(std::chrono::milliseconds duration) {
    runUntil([] { return false; }, duration);
}

void EventLoop::drain() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
}

Thread::Thread(std::string name) {
    GMainContext* ctx = g_main_context_new();
    loop_.reset(new EventLoop(ctx));
    std::mutex m;
    std::unique_lock lock(m);
    bool ready = false;
    std::condition_variable cv;
    // The thread holds its loop itself and never touches this object: when
    // stop() is called on the thread (say, by work that destroys the owner of
    // this object), the thread is detached and finishes on its own.
    thread_ = std::thread([self = loop_, &m, &cv, &ready, name] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        prepareCurrentThread();
        g_main_context_push_thread_default(self->context());
        tlsLoop = self.get();
        GMainLoop* loop = g_main_loop_new(self->context(), FALSE);
        self->loops_->stack.push_back(loop);
        {
            // Notified under the lock: once the constructor sees READY it
            // returns and M, CV and READY (its locals) are gone.
            std::lock_guard g(m);
            ready = true;
            cv.notify_all();
        }
        g_main_loop_run(loop);
        self->loops_->stack.pop_back();
        g_main_loop_unref(loop);
        // Let sources that were already posted release what they hold.
        while (g_main_context_iteration(self->context(), FALSE)) {
        }
        tlsLoop = nullptr;
        g_main_context_pop_thread_default(self->context());
    });
    cv.wait(lock, [&] { return ready; });
}

void Thread::stop() {
    if (!thread_.joinable()) return;
    EventLoop* loop = loop_.get();
    loop->post([loop] { loop->quit(); });
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
        return;
    }
    thread_.join();
}

Thread::~Thread() { stop(); }

}  // namespace platform
