/*
 * Settles once whether main-thread checks are on, and ends the process with a report when one
 * fails.
 */
#include "platform/base/MainThreadChecker.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/base/SystemLog.h"

namespace platform {

namespace {

bool checksFromEnvironment() {
    const char* value = std::getenv("VELMORA_MAIN_THREAD_CHECKS");
    // Only an exact "1" or "0" decides; unset or anything else, such as "yes", falls to the
    // build's default.
    if (value && std::strcmp(value, "1") == 0) return true;
    if (value && std::strcmp(value, "0") == 0) return false;
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

}  // namespace

bool mainThreadChecksEnabled() {
    // Initialised once even when several threads arrive together.
    static const bool enabled = checksFromEnvironment();
    return enabled;
}

void failMainThreadCheck(const char* what, const char* function) {
    const long thread = static_cast<long>(::syscall(SYS_gettid));
    std::fprintf(stderr, "%s is main-thread only: %s was called on thread %ld\n", what, function, thread);
    std::fflush(stderr);
    systemLogf(SystemLogPriority::Error, "%s is main-thread only: %s was called on thread %ld", what, function, thread);
    std::abort();
}

}  // namespace platform
