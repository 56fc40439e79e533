/*
 * Holds the process's single back end in one slot. install() has to fill it before current() is
 * called, which logs and aborts on an empty slot; installed() lets a caller test first.
 */
#include "platform/ui/Backend.h"

#include <cstdlib>

#include "platform/base/SystemLog.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui {
namespace {
std::unique_ptr<Backend>& slot() {
    static std::unique_ptr<Backend> backend;
    return backend;
}
}  // namespace

void Backend::install(std::unique_ptr<Backend> backend) {
    VELMORA_ASSERT_MAIN_THREAD("Backend");
    // Replacing a back end destroys the previous one, so references that current() gave out
    // earlier become invalid.
    slot() = std::move(backend);
}

bool Backend::installed() {
    VELMORA_ASSERT_MAIN_THREAD("Backend");
    return slot() != nullptr;
}

Backend& Backend::current() {
    VELMORA_ASSERT_MAIN_THREAD("Backend");
    if (!slot()) {
        // A programming error: UI asked for before main() installed a back end.
        systemLog(SystemLogPriority::Error, "UI used before a back end was installed");
        std::abort();
    }
    return *slot();
}

}  // namespace platform::ui
