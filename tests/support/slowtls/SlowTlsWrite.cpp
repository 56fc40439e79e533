// Loaded into a real program by the shutdown tests (LD_PRELOAD): each call of
// OpenSSL's SSL_write or SSL_write_ex made on a thread other than the main
// thread sleeps 100 ms before it writes, as a loaded machine delays a pool
// thread, so a request still on its way as a program ends is certainly on
// its way while the main thread goes on to its exit. Such a write is then
// made certain to be caught: should the program exit (exit() or a return
// from main()) while one is still in progress, this library writes
// "slow_tls_write: a TLS write is still in progress at exit" to the standard
// error and aborts, before OpenSSL's own exit handler frees what the write
// uses. Calls on the main thread are neither delayed nor counted. The
// variable is removed from the environment at load, so that the program's
// own children run without this library.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using Write = int (*)(void*, const void*, int);
using WriteEx = int (*)(void*, const void*, std::size_t, std::size_t*);

std::atomic<int> inProgress{0};

__attribute__((constructor)) void forgetPreload() { ::unsetenv("LD_PRELOAD"); }

void checkAtExit() {
    if (inProgress.load() == 0) return;
    std::fputs("slow_tls_write: a TLS write is still in progress at exit\n", stderr);
    std::fflush(stderr);
    std::abort();
}

// Counts one write off the main thread from its start to its end.
class OffMainWrite {
public:
    OffMainWrite() : counted_(::syscall(SYS_gettid) != ::getpid()) {
        if (!counted_) return;
        // Registered after OpenSSL's own handler (OpenSSL is set up before
        // the first write), so it runs before it.
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(checkAtExit); });
        ++inProgress;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~OffMainWrite() {
        if (counted_) --inProgress;
    }
    OffMainWrite(const OffMainWrite&) = delete;
    OffMainWrite& operator=(const OffMainWrite&) = delete;

private:
    const bool counted_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int SSL_write(void* ssl, const void* buffer, int length) {
    static const auto next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "SSL_write"));
    const OffMainWrite write;
    return next(ssl, buffer, length);
}

extern "C" __attribute__((visibility("default"))) int SSL_write_ex(void* ssl, const void* buffer, std::size_t length,
                                                                   std::size_t* written) {
    static const auto next = reinterpret_cast<WriteEx>(::dlsym(RTLD_NEXT, "SSL_write_ex"));
    const OffMainWrite write;
    return next(ssl, buffer, length, written);
}
