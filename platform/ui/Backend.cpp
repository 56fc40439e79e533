#include "platform/ui/Backend.h"

#include <cstdlib>

#include "platform/base/SystemLog.h"

namespace platform::ui {
namespace {
std::unique_ptr<Backend>& slot() {
    static std::unique_ptr<Backend> backend;
    return backend;
}
}  // namespace

void Backend::install(std::unique_ptr<Backend> backend) { slot() = std::move(backend); }

bool Backend::installed() { return slot() != nullptr; }

Backend& Backend::current() {
    if (!slot()) {
        // A programming error: UI asked for before main() installed a back end.
        systemLog(SystemLogPriority::Error, "UI used before a back end was installed");
        std::abort();
    }
    return *slot();
}

}  // namespace platform::ui
