#include "desktop/ExceptionHandling/ExceptionHandler.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "common/ClientCommon/Util/ThreadStartHook.h"
#include "desktop/ExceptionHandling/MinidumpWriter.h"
#include "platform/base/ThreadStartHook.h"

namespace google_breakpad {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
constexpr size_t kAltStackBytes = 256 * 1024;
constexpr long kSuspendWaitNanoseconds = 1000L * 1000 * 1000;
constexpr int kCallbackSeconds = 20;

// Exception types and codes handed to the callbacks.
constexpr int kBadAccess = 1, kBadInstruction = 2, kArithmetic = 3, kSoftware = 5, kBreakpoint = 6;
constexpr int kInvalidAddress = 1, kProtectionFailure = 2, kMemoryError = 10, kAlignmentFault = 17;
constexpr int kAbortCode = 0x10002;

// What the installed handler was made with (read by the signal handlers).
struct Installed {
    char dumpPath[PATH_MAX];
    ExceptionHandler::FilterCallback filter;
    ExceptionHandler::MinidumpCallback callback;
    ExceptionHandler::DirectCallback direct;
    void* context;
};
Installed gInstalled;
std::atomic<ExceptionHandler*> gHandler{nullptr};
struct sigaction gPrevious[kSignalCount];
struct sigaction gPreviousSuspend;
struct sigaction gOurAction;
int gSuspendSignal;

// The crash in progress: the thread handling it, its exception type.
std::atomic<pid_t> gHandlingTid{0};
int gExitType = 1;

// The threads of the dump: slot 0 is the crashing (or writing) thread.
MinidumpThread gThreads[MinidumpWriter::kMaxThreads];
std::atomic<pid_t> gSlotTid[MinidumpWriter::kMaxThreads];
std::atomic<int> gSlotState[MinidumpWriter::kMaxThreads];  // 0 asked, 1 captured, 2 gone
size_t gThreadCount;
std::atomic<int> gRelease{1};

enum SlotState { kAsked = 0, kCaptured = 1, kGone = 2 };

pid_t currentTid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

void capture(MinidumpThread& thread, const ucontext_t* uc) {
    std::memcpy(thread.gregs, uc->uc_mcontext.gregs, sizeof thread.gregs);
    thread.hasFloat = uc->uc_mcontext.fpregs != nullptr;
    if (thread.hasFloat) std::memcpy(&thread.floatState, uc->uc_mcontext.fpregs, sizeof thread.floatState);
    thread.captured = true;
}

void futexWait(std::atomic<int>* word, int value) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void futexWakeAll(std::atomic<int>* word) {
    ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void sleepNanoseconds(long ns) {
    timespec t{0, ns};
    ::nanosleep(&t, nullptr);
}

long elapsedNanoseconds(const timespec& since) {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000000000L + (now.tv_nsec - since.tv_nsec);
}

// The suspend signal's handler: records the thread's registers, then waits
// until the crashing thread releases it (or forever, when the process ends).
void onSuspend(int, siginfo_t* info, void* uc) {
    const int savedErrno = errno;
    if (info->si_code == SI_TKILL && info->si_pid == ::getpid()) {
        const pid_t tid = currentTid();
        for (size_t i = 1; i < MinidumpWriter::kMaxThreads; ++i) {
            if (gSlotTid[i].load(std::memory_order_acquire) != tid) continue;
            capture(gThreads[i], static_cast<ucontext_t*>(uc));
            gSlotState[i].store(kCaptured, std::memory_order_release);
            while (gRelease.load(std::memory_order_acquire) == 0) futexWait(&gRelease, 0);
            break;
        }
    }
    errno = savedErrno;
}

// Asks every other thread to stop and record itself; waits at most a second.
void suspendOthers(pid_t self) {
    gRelease.store(0, std::memory_order_release);
    gThreadCount = 1;
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) static char entries[16 * 1024];
    long n;
    while ((n = ::syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0) {
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            pid_t tid = 0;
            const char* p = entry->d_name;
            for (; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
            if (*p != '\0' || tid <= 0 || tid == self || gThreadCount >= MinidumpWriter::kMaxThreads) continue;
            const size_t slot = gThreadCount++;
            gThreads[slot] = MinidumpThread{};
            gThreads[slot].tid = tid;
            gSlotState[slot].store(kAsked, std::memory_order_relaxed);
            gSlotTid[slot].store(tid, std::memory_order_release);
            if (::syscall(SYS_tgkill, ::getpid(), tid, gSuspendSignal) != 0)
                gSlotState[slot].store(kGone, std::memory_order_release);
        }
    }
    ::close(dir);
    timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (size_t i = 1; i < gThreadCount && elapsedNanoseconds(start) < kSuspendWaitNanoseconds;) {
        if (gSlotState[i].load(std::memory_order_acquire) != kAsked)
            ++i;
        else
            sleepNanoseconds(50 * 1000);
    }
}

void resumeOthers() {
    for (size_t i = 1; i < gThreadCount; ++i) gSlotTid[i].store(0, std::memory_order_release);
    gRelease.store(1, std::memory_order_release);
    futexWakeAll(&gRelease);
}

// A random (version 4) UUID in upper case with four dashes.
void makeUuid(char out[37]) {
    uint8_t bytes[16];
    if (::syscall(SYS_getrandom, bytes, sizeof bytes, 0) != static_cast<long>(sizeof bytes)) {
        timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                        (static_cast<uint64_t>(::getpid()) << 40) ^ static_cast<uint64_t>(currentTid());
        for (uint8_t& b : bytes) seed = seed * 6364136223846793005ULL + 1442695040888963407ULL, b = seed >> 56;
    }
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    static const char hex[] = "0123456789ABCDEF";
    size_t at = 0;
    for (size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[at++] = '-';
        out[at++] = hex[bytes[i] >> 4];
        out[at++] = hex[bytes[i] & 0xf];
    }
    out[at] = '\0';
}

// DUMP_PATH "/" ID ".dmp" into OUT; false when it does not fit.
bool dumpFilePath(char* out, size_t capacity, const char* id) {
    const size_t folder = std::strlen(gInstalled.dumpPath), name = std::strlen(id);
    if (folder + 1 + name + 5 > capacity) return false;
    std::memcpy(out, gInstalled.dumpPath, folder);
    out[folder] = '/';
    std::memcpy(out + folder + 1, id, name);
    std::memcpy(out + folder + 1 + name, ".dmp", 5);
    return true;
}

// Writes "<id>.dmp" of the threads in gThreads; removes a dump cut short.
bool writeDump(const char* id, const MinidumpException* exception) {
    static char path[PATH_MAX + 64];
    if (!dumpFilePath(path, sizeof path, id)) return false;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool ok = MinidumpWriter::write(fd, gThreads, gThreadCount, exception);
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path);
    return ok;
}

// Records the calling thread (slot 0) from UC and stops the others, then
// writes the dump under a new ID; the others stay stopped (resumeOthers).
bool captureAndWrite(pid_t tid, const ucontext_t* uc, const MinidumpException* exception, char id[37]) {
    gThreads[0] = MinidumpThread{};
    gThreads[0].tid = tid;
    capture(gThreads[0], uc);
    suspendOthers(tid);
    makeUuid(id);
    return writeDump(id, exception);
}

struct Exception {
    int type = 0, code = 0, subcode = 0;
    uint64_t address = 0;
};

Exception describe(int signo, const siginfo_t* info, const ucontext_t* uc) {
    Exception e;
    const uint64_t faultAddress = info->si_code > 0 ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    switch (signo) {
        case SIGSEGV: e = {kBadAccess, info->si_code == SEGV_MAPERR ? kInvalidAddress : kProtectionFailure}; break;
        case SIGBUS: e = {kBadAccess, info->si_code == BUS_ADRALN ? kAlignmentFault : kMemoryError}; break;
        case SIGILL: e = {kBadInstruction, 1}; break;
        case SIGFPE: e = {kArithmetic, info->si_code == FPE_INTDIV ? 1 : info->si_code == FPE_INTOVF ? 2 : 5}; break;
        case SIGABRT: e = {kSoftware, kAbortCode}; break;
        default: e = {kBreakpoint, info->si_code == TRAP_TRACE ? 1 : 2}; break;
    }
    if (e.type == kBadAccess) {
        e.subcode = static_cast<int>(faultAddress);
        e.address = faultAddress;
    } else {
        e.address = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    }
    return e;
}

void restorePrevious() {
    for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kCrashSignals[i], &gPrevious[i], nullptr);
}

// Hands the signal to the handler that was there before ours. A fault comes
// back when the instruction is retried; a sent signal, an abort and a trap
// are raised again.
void passOn(int signo, const siginfo_t* info) {
    restorePrevious();
    if (info->si_code <= 0 || signo == SIGABRT || signo == SIGTRAP)
        ::syscall(SYS_tgkill, ::getpid(), currentTid(), signo);
}

// Waits up to kCallbackSeconds for the child; its answer, true when it
// crashed, hung or could not be waited for (the process then ends).
bool waitForCallback(pid_t child) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kCallbackSeconds * 1000);
        ::close(pidfd);
        if (ready <= 0) ::kill(child, SIGKILL);
    } else {
        timespec start;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        while (::waitpid(child, nullptr, WNOHANG | __WALL | WNOWAIT) == 0) {
            if (elapsedNanoseconds(start) > kCallbackSeconds * 1000000000L) {
                ::kill(child, SIGKILL);
                break;
            }
            sleepNanoseconds(500 * 1000);
        }
    }
    int status = 0;
    if (::waitpid(child, &status, __WALL) != child) return true;
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// Runs the minidump callback in a copy of this process (no atfork handlers
// run, so a held lock or a corrupt heap here cannot stop us). Its answer.
bool runCallback(const char* id, const Exception& e, pid_t tid, bool succeeded) {
    if (!gInstalled.callback) return true;
    const pid_t child = static_cast<pid_t>(::syscall(SYS_clone, 0, nullptr, nullptr, nullptr, nullptr));
    if (child == 0) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int signo : kCrashSignals) ::sigaction(signo, &dfl, nullptr);
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
        ::alarm(kCallbackSeconds);
        const bool answer = gInstalled.callback(gInstalled.dumpPath, id, gInstalled.context, e.type, e.code, e.subcode,
                                                e.address, static_cast<uint32_t>(tid), succeeded);
        ::_exit(answer ? 0 : 1);
    }
    if (child < 0)  // no copy: run it here, as the last thing we do
        return gInstalled.callback(gInstalled.dumpPath, id, gInstalled.context, e.type, e.code, e.subcode, e.address,
                                   static_cast<uint32_t>(tid), succeeded);
    return waitForCallback(child);
}

void onCrashEntry(int signo, siginfo_t* info, void* ucv);
void onCrash(int signo, siginfo_t* info, void* ucv);

// The fault this thread is asking the previous handler about; a second
// entry while it is set means that handler passed the fault on to us.
struct Consulted {
    int signo;
    siginfo_t* info;
    void* uc;
};
__attribute__((tls_model("initial-exec"))) thread_local Consulted* tlsConsulted = nullptr;

size_t signalIndex(int signo) {
    size_t i = 0;
    while (i < kSignalCount && kCrashSignals[i] != signo) ++i;
    return i;
}

bool isOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == onCrashEntry;
}

// Gives a fault first to the handler that was installed before ours (a
// library's, such as the web engine's script engine, which takes faults of
// its own code and passes the others on). True when it dealt with the fault
// and the thread goes on; false when the fault is ours to report. Only real
// faults are offered, never a sent signal or an abort.
bool previousHandledIt(int signo, siginfo_t* info, void* uc) {
    const size_t i = signalIndex(signo);
    if (i == kSignalCount || signo == SIGABRT || info->si_code <= 0) return false;
    const struct sigaction& previous = gPrevious[i];
    const bool function = (previous.sa_flags & SA_SIGINFO)
                              ? previous.sa_sigaction != nullptr
                              : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN;
    if (!function || isOurs(previous)) return false;
    Consulted consulted{signo, info, uc};
    tlsConsulted = &consulted;
    if (previous.sa_flags & SA_SIGINFO)
        previous.sa_sigaction(signo, info, uc);
    else
        previous.sa_handler(signo);
    tlsConsulted = nullptr;
    // A handler that gives up puts the default action back: ours again, and report.
    struct sigaction now;
    if (::sigaction(signo, nullptr, &now) == 0 && isOurs(now)) return true;
    ::sigaction(signo, &gOurAction, nullptr);
    return false;
}

void onCrashEntry(int signo, siginfo_t* info, void* ucv) {
    if (Consulted* consulted = tlsConsulted) {
        // The previous handler passed the fault on: report the fault as it came.
        tlsConsulted = nullptr;
        signo = consulted->signo;
        info = consulted->info;
        ucv = consulted->uc;
    } else if (previousHandledIt(signo, info, ucv)) {
        return;
    }
    onCrash(signo, info, ucv);
}

void onCrash(int signo, siginfo_t* info, void* ucv) {
    const auto* uc = static_cast<const ucontext_t*>(ucv);
    const pid_t tid = currentTid();
    pid_t handling = 0;
    if (!gHandlingTid.compare_exchange_strong(handling, tid)) {
        if (handling == tid) ::_exit(gExitType);  // a crash inside the handler
        for (;;) ::pause();                       // another thread reports its crash and ends us
    }
    const Exception e = describe(signo, info, uc);
    gExitType = e.type;
    if (gInstalled.direct) {
        if (gInstalled.direct(gInstalled.context, e.type, e.code, e.subcode, static_cast<uint32_t>(tid)))
            ::_exit(e.type);
    } else if (!gInstalled.filter || gInstalled.filter(gInstalled.context)) {
        MinidumpException exception;
        exception.tid = tid;
        exception.signal = static_cast<uint32_t>(signo);
        exception.signalCode = static_cast<uint32_t>(info->si_code);
        exception.address = e.address;
        exception.type = static_cast<uint32_t>(e.type);
        exception.code = static_cast<uint32_t>(e.code);
        exception.subcode = e.type == kBadAccess ? e.address : static_cast<uint32_t>(e.subcode);
        char id[37];
        const bool written = captureAndWrite(tid, uc, &exception, id);
        if (runCallback(id, e, tid, written)) ::_exit(e.type);
        resumeOthers();
    }
    gHandlingTid.store(0);
    passOn(signo, info);
}

// The alternate stack we gave this thread; let go when the thread ends
// (unless it is in use or was replaced meanwhile).
struct AltStack {
    void* memory = nullptr;
    ~AltStack() {
        stack_t current;
        if (!memory || ::sigaltstack(nullptr, &current) != 0) return;
        if (current.ss_sp != memory || (current.ss_flags & SS_ONSTACK)) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (::sigaltstack(&off, nullptr) == 0) ::munmap(memory, kAltStackBytes);
    }
};
thread_local AltStack tlsAltStack;

bool giveAltStack() {
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return true;
    void* memory =
        ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return false;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackBytes;
    if (::sigaltstack(&stack, nullptr) == 0) {
        tlsAltStack.memory = memory;
        return true;
    }
    ::munmap(memory, kAltStackBytes);
    return false;
}

// Our handler must be able to run on the thread: an alternate stack, and the
// crash signals unblocked (a thread that blocks them, as GLib's worker does,
// would otherwise be ended by the kernel's default action at a fault).
void prepareThread() {
    giveAltStack();
    sigset_t crashSignals;
    sigemptyset(&crashSignals);
    for (int signo : kCrashSignals) sigaddset(&crashSignals, signo);
    // And the signal that stops it for a dump of another thread's crash.
    if (gSuspendSignal) sigaddset(&crashSignals, gSuspendSignal);
    ::pthread_sigmask(SIG_UNBLOCK, &crashSignals, nullptr);
}

}  // namespace

ExceptionHandler::ExceptionHandler(const std::string& dumpPath, FilterCallback filter, MinidumpCallback callback,
                                   void* callbackContext, bool installHandler, const char* portName)
    : dumpPath_(dumpPath), filter_(filter), callback_(callback), context_(callbackContext) {
    if (installHandler && !portName && dumpPath_.size() < PATH_MAX) installed_ = install();
}

ExceptionHandler::ExceptionHandler(DirectCallback callback, void* callbackContext, bool installHandler)
    : directCallback_(callback), context_(callbackContext) {
    if (installHandler) installed_ = install();
}

ExceptionHandler::~ExceptionHandler() {
    if (installed_) uninstall();
}

bool ExceptionHandler::install() {
    ExceptionHandler* none = nullptr;
    if (!gHandler.compare_exchange_strong(none, this)) return false;
    std::memset(&gInstalled, 0, sizeof gInstalled);
    std::memcpy(gInstalled.dumpPath, dumpPath_.c_str(), dumpPath_.size() + 1);
    gInstalled.filter = filter_;
    gInstalled.callback = callback_;
    gInstalled.direct = directCallback_;
    gInstalled.context = context_;
    prepareThread();

    gSuspendSignal = SIGRTMIN + 7;
    struct sigaction suspend {};
    suspend.sa_sigaction = onSuspend;
    suspend.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigfillset(&suspend.sa_mask);
    for (int signo : kCrashSignals) sigdelset(&suspend.sa_mask, signo);
    ::sigaction(gSuspendSignal, &suspend, &gPreviousSuspend);

    std::memset(&gOurAction, 0, sizeof gOurAction);
    gOurAction.sa_sigaction = onCrashEntry;
    gOurAction.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&gOurAction.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) ::sigaction(kCrashSignals[i], &gOurAction, &gPrevious[i]);
    // Every thread started from now on (and every pool or run-loop thread
    // at its next task) gets an alternate stack of its own.
    platform::setThreadStartHook(prepareThread);
    KX::setThreadStartHook(prepareThread);
    return true;
}

void ExceptionHandler::uninstall() {
    platform::setThreadStartHook(nullptr);
    KX::setThreadStartHook(nullptr);
    restorePrevious();
    ::sigaction(gSuspendSignal, &gPreviousSuspend, nullptr);
    gHandler.store(nullptr);
}

bool ExceptionHandler::WriteMinidump() {
    if (!installed_ || directCallback_) return false;
    const pid_t tid = currentTid();
    pid_t handling = 0;
    if (!gHandlingTid.compare_exchange_strong(handling, tid)) return false;
    ucontext_t uc;
    ::getcontext(&uc);
    char id[37];
    const bool written = captureAndWrite(tid, &uc, nullptr, id);
    resumeOthers();
    gHandlingTid.store(0);
    if (callback_) callback_(dumpPath_.c_str(), id, context_, 0, 0, 0, 0, static_cast<uint32_t>(tid), written);
    return written;
}

bool ExceptionHandler::prepareCurrentThread() { return giveAltStack(); }

}  // namespace google_breakpad
