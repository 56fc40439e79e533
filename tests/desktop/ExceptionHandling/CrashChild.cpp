// A program that crashes on request with the crash handler installed, for
// the crash capture's tests and benchmark.
//
// usage: crash_child MODE DUMP_FOLDER [--record FILE] [--thread] [--threads N]
//                    [--corrupt-heap] [--refuse] [--no-handler] [--timing FILE]
//                    [--on WHERE] [--early-pool]
//   MODE: segv, bus, ill, fpe, abort, trap, overflow (endless recursion
//   until the stack's guard page), heap (free() of a corrupted chunk, which
//   aborts inside malloc) or dump (a dump without a crash, then exit 0).
//   --record FILE: the minidump callback writes one line to FILE:
//     "ID TYPE CODE SUBCODE ADDRESS THREAD SUCCEEDED MONOTONIC_NS".
//   --thread: crash on a thread other than the main one. --on WHERE: crash
//   on a thread of ours: "taskqueue" (a task-queue pool thread), "runloop"
//   (a KX::RunLoop worker) or "eventloop" (a platform::Thread).
//   --early-pool: the task-queue pool runs a task before the handler is
//   made (its thread predates the handler; its id goes to
//   DUMP_FOLDER/early.tid). --threads N: N more
//   threads wait meanwhile. --corrupt-heap: overwrite heap chunk headers
//   first. --refuse: the filter callback refuses the dump. --no-handler: no
//   handler (the benchmark's reference). --timing FILE: write the monotonic
//   time in nanoseconds just before the fault. The crashing thread's id goes
//   to DUMP_FOLDER/crasher.tid (when the folder exists). --previous: before
//   the handler, a library's own SIGSEGV handler is installed (as the web
//   engine's script engine does: no alternate stack) that takes faults on a
//   page of its own and puts the default action back for any other; the
//   program faults on that page first and writes "handled" to
//   DUMP_FOLDER/library.txt when the library dealt with it.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ClientCommon/Util/RunLoop.h"
#include "desktop/ExceptionHandling/ExceptionHandler.h"
#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"

namespace {

char gRecordPath[4096];
bool gRefuse = false;

uint64_t monotonicNs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000ULL + static_cast<uint64_t>(t.tv_nsec);
}

void writeText(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (write(fd, text.data(), text.size()) < 0) perror("write");
    close(fd);
}

bool filter(void*) { return !gRefuse; }

bool minidumpCallback(const char*, const char* id, void*, int type, int code, int subcode, uint64_t address,
                      uint32_t thread, bool succeeded) {
    const uint64_t now = monotonicNs();
    if (gRecordPath[0] == '\0') return true;
    char line[512];
    const int n = snprintf(line, sizeof line, "%s %d %d %d %llu %u %d %llu\n", id, type, code, subcode,
                           static_cast<unsigned long long>(address), thread, succeeded ? 1 : 0,
                           static_cast<unsigned long long>(now));
    const int fd = open(gRecordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 && n > 0 && write(fd, line, static_cast<size_t>(n)) < 0) perror("write");
    if (fd >= 0) close(fd);
    return true;
}

volatile int gZero = 0;
volatile int* volatile gWild = reinterpret_cast<int*>(0x10);

__attribute__((noinline)) void crashBySegv() { *gWild = 1; }

__attribute__((noinline)) void crashByBus() {
    char path[] = "/tmp/crash_child_busXXXXXX";
    const int fd = mkstemp(path);
    unlink(path);
    volatile char* p = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    p[0] = 1;  // beyond the end of the empty file
}

__attribute__((noinline)) void crashByIll() { asm volatile("ud2"); }

__attribute__((noinline)) void crashByFpe() { gZero = 10 / gZero; }

__attribute__((noinline)) void crashByAbort() { abort(); }

__attribute__((noinline)) void crashByTrap() { asm volatile("int3"); }

// Recurses until the stack runs out (gZero keeps the compiler from seeing
// that; the write after the call keeps it from being a loop).
__attribute__((noinline)) void crashByOverflow(volatile char* caller) {
    volatile char frame[512];
    frame[0] = caller ? static_cast<char>(caller[0] + 1) : 0;
    if (gZero) return;
    crashByOverflow(frame);
    frame[1] = frame[0];
}

void* volatile gChunks[4];

void corruptHeap() {
    for (auto& chunk : gChunks) chunk = malloc(48);
    // The size fields of the chunks that follow the first are overwritten.
    memset(static_cast<char*>(gChunks[0]) + 40, 0xA5, 64);
}

__attribute__((noinline)) void crashInMalloc() {
    corruptHeap();
    free(gChunks[1]);
    free(gChunks[2]);
    void* p = malloc(48);
    free(p);
    abort();  // when the allocator did not notice
}

// Has the task-queue pool start a thread now and waits until it idles in
// the pool's wait (a futex call), so that the next task goes to it. Its id
// goes to TID_FILE.
void startPoolThreadEarly(const std::string& tidFile) {
    long tid = 0;
    (void)platform::TaskQueue::create("early")->postAndWait([&] { tid = syscall(SYS_gettid); });
    writeText(tidFile, std::to_string(tid) + "\n");
    const std::string syscallFile = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    for (int i = 0; i < 10000; ++i) {
        char text[16] = {};
        const int fd = open(syscallFile.c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0) close(fd);
        if (n > 0 && strncmp(text, "202 ", 4) == 0) return;  // futex
        usleep(1000);
    }
}

// Runs WORK on a thread of the kind WHERE names and waits (the work crashes).
void crashOn(const std::string& where, std::function<void()> work) {
    std::shared_ptr<platform::TaskQueue> queue;
    std::shared_ptr<KX::SimpleRunLoop> runLoop;
    std::unique_ptr<platform::Thread> thread;
    if (where == "taskqueue") {
        queue = platform::TaskQueue::create("crash");
        queue->post(std::move(work));
    } else if (where == "runloop") {
        runLoop = KX::SimpleRunLoop::createPtr();
        if (runLoop) runLoop->postAsync(std::move(work));
    } else if (where == "eventloop") {
        thread = std::make_unique<platform::Thread>("crash");
        thread->post(std::move(work));
    } else {
        fprintf(stderr, "crash_child: unknown thread kind %s\n", where.c_str());
        _exit(2);
    }
    sleep(60);
}

void crash(const std::string& mode, const std::string& timing, const std::string& tidFile) {
    writeText(tidFile, std::to_string(syscall(SYS_gettid)) + "\n");
    if (!timing.empty()) writeText(timing, std::to_string(monotonicNs()) + "\n");
    if (mode == "segv") crashBySegv();
    if (mode == "bus") crashByBus();
    if (mode == "ill") crashByIll();
    if (mode == "fpe") crashByFpe();
    if (mode == "abort") crashByAbort();
    if (mode == "trap") crashByTrap();
    if (mode == "overflow") crashByOverflow(nullptr);
    if (mode == "heap") crashInMalloc();
}

// The library's page (no access until the library's handler opens it).
char* gLibraryPage = nullptr;

void libraryHandler(int, siginfo_t* info, void*) {
    const auto* address = static_cast<char*>(info->si_addr);
    if (gLibraryPage && address >= gLibraryPage && address < gLibraryPage + 4096) {
        mprotect(gLibraryPage, 4096, PROT_READ | PROT_WRITE);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGSEGV, &fallback, nullptr);
}

void installLibraryHandler() {
    gLibraryPage = static_cast<char*>(mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    struct sigaction action {};
    action.sa_sigaction = libraryHandler;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: crash_child MODE DUMP_FOLDER [options]\n");
        return 2;
    }
    const std::string mode = argv[1], folder = argv[2];
    std::string timing, on;
    bool earlyPool = false, previous = false;
    bool onThread = false, corrupt = false, handler = true;
    int waiting = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--record" && i + 1 < argc)
            snprintf(gRecordPath, sizeof gRecordPath, "%s", argv[++i]);
        else if (a == "--timing" && i + 1 < argc)
            timing = argv[++i];
        else if (a == "--threads" && i + 1 < argc)
            waiting = atoi(argv[++i]);
        else if (a == "--thread")
            onThread = true;
        else if (a == "--corrupt-heap")
            corrupt = true;
        else if (a == "--refuse")
            gRefuse = true;
        else if (a == "--on" && i + 1 < argc)
            on = argv[++i];
        else if (a == "--early-pool")
            earlyPool = true;
        else if (a == "--previous")
            previous = true;
        else if (a == "--no-handler")
            handler = false;
        else {
            fprintf(stderr, "crash_child: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    if (earlyPool) startPoolThreadEarly(folder + "/early.tid");
    if (previous) installLibraryHandler();
    std::unique_ptr<google_breakpad::ExceptionHandler> exceptionHandler;
    if (handler)
        exceptionHandler = std::make_unique<google_breakpad::ExceptionHandler>(folder, filter, minidumpCallback,
                                                                               nullptr, true, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < waiting; ++i)
        threads.emplace_back([] {
            for (;;) pause();
        });
    if (mode == "dump") {
        const bool written = exceptionHandler && exceptionHandler->WriteMinidump();
        _exit(written ? 0 : 1);
    }
    if (previous) {
        *static_cast<volatile char*>(gLibraryPage) = 1;  // the library's own fault
        writeText(folder + "/library.txt", "handled");
    }
    if (corrupt) corruptHeap();
    const std::string tidFile = folder + "/crasher.tid";
    if (!on.empty()) {
        crashOn(on, [&] { crash(mode, timing, tidFile); });
    } else if (onThread) {
        std::thread([&] { crash(mode, timing, tidFile); }).join();
    } else {
        crash(mode, timing, tidFile);
    }
    fprintf(stderr, "crash_child: mode %s did not crash\n", mode.c_str());
    return 3;
}
