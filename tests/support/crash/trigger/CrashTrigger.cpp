// Loaded into a real program by the crash tests (LD_PRELOAD): makes it crash
// on command, on the thread the test names, so that the program's own crash
// handler is tried as it is installed in the running program.
//
// VELMORA_CRASH_TRIGGER names a FIFO that this library makes and reads on a
// thread of its own. Each line written to it is one command:
//   "script"       starts the web engine's script engine on the main loop, as
//                  a page's first message to the program does (answered by
//                  the file FIFO.script once done)
//   "main"         a stack overflow in a callback of the main loop
//   "thread NAME"  a stack overflow on the first thread named NAME
//   "gmain"        a write through a null pointer on GLib's worker thread
// Before it crashes, the crashing thread writes its id to the FIFO's path
// followed by ".tid". The variables are removed from the environment at
// load, so that the program's own children run without this library.

#include <fcntl.h>
#include <glib.h>
#include <jsc/jsc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>

// The head of GLib's private table: its sixth entry answers GLib's worker context.
struct GLibPrivateTableHead {
    void* wakeup[5];
    GMainContext* (*getWorkerContext)();
};
extern "C" const GLibPrivateTableHead* glib__private__();

// The crashing functions, by these names in the dumps.
extern "C" __attribute__((noinline, visibility("default"))) int crashTriggerOverflowStack(int depth);
extern "C" __attribute__((noinline, visibility("default"))) void crashTriggerWriteThroughNull();

namespace {

// Plain memory: the load-time constructor below may run before the
// library's own static objects are made.
char gFifo[4096];
volatile int gNever = 0;

void note(const std::string& suffix, const std::string& text) {
    const int fd = ::open((std::string(gFifo) + suffix).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

void recordThread() { note(".tid", std::to_string(::syscall(SYS_gettid))); }

gboolean startScriptEngine(gpointer) {
    g_object_unref(jsc_context_new());
    note(".script", "started");
    return G_SOURCE_REMOVE;
}

gboolean overflowOnLoop(gpointer) {
    recordThread();
    return crashTriggerOverflowStack(0) ? G_SOURCE_REMOVE : G_SOURCE_REMOVE;
}

gboolean writeThroughNull(gpointer) {
    recordThread();
    crashTriggerWriteThroughNull();
    return G_SOURCE_REMOVE;
}

void overflowOnSignal(int) {
    recordThread();
    crashTriggerOverflowStack(0);
}

GMainContext* glibWorkerContext() { return glib__private__()->getWorkerContext(); }

void attach(GMainContext* context, GSourceFunc function) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, function, nullptr, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
}

void signalThreadNamed(const std::string& name) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return;
    while (const dirent* entry = ::readdir(tasks)) {
        char comm[64] = {};
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        FILE* file = std::fopen(path.c_str(), "r");
        if (!file) continue;
        const bool read = std::fgets(comm, sizeof comm, file) != nullptr;
        std::fclose(file);
        comm[std::strcspn(comm, "\n")] = '\0';
        if (read && name == comm) {
            ::syscall(SYS_tgkill, ::getpid(), std::atoi(entry->d_name), SIGUSR2);
            break;
        }
    }
    ::closedir(tasks);
}

void obey(const std::string& command) {
    if (command == "script")
        attach(g_main_context_default(), startScriptEngine);
    else if (command == "main")
        attach(g_main_context_default(), overflowOnLoop);
    else if (command == "gmain")
        attach(glibWorkerContext(), writeThroughNull);
    else if (command.rfind("thread ", 0) == 0)
        signalThreadNamed(command.substr(7));
}

void listen() {
    for (;;) {
        const int fd = ::open(gFifo, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;  // the program's own signals
            return;
        }
        std::string line;
        char c;
        for (ssize_t n; (n = ::read(fd, &c, 1)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (c != '\n') {
                line += c;
                continue;
            }
            obey(line);
            line.clear();
        }
        ::close(fd);
    }
}

__attribute__((constructor)) void start() {
    const char* fifo = std::getenv("VELMORA_CRASH_TRIGGER");
    if (!fifo || !*fifo) return;
    if (std::strlen(fifo) >= sizeof gFifo) return;
    std::strcpy(gFifo, fifo);
    ::unsetenv("VELMORA_CRASH_TRIGGER");
    ::unsetenv("LD_PRELOAD");
    if (::mkfifo(gFifo, 0600) != 0) return;
    struct sigaction action {};
    action.sa_handler = overflowOnSignal;  // on the thread's own stack
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR2, &action, nullptr);
    std::thread(listen).detach();
}

}  // namespace

int crashTriggerOverflowStack(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (gNever) return frame[0];
    return crashTriggerOverflowStack(depth + 1) + frame[0];
}

void crashTriggerWriteThroughNull() { *static_cast<volatile int*>(nullptr) = 1; }
