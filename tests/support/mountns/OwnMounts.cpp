#include "tests/support/mountns/OwnMounts.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/userns/OwnIds.h"

namespace testsupport::mountns {

namespace {

std::string enter() {
    std::string failure = userns::unshareKeepingOwnIds(CLONE_NEWNS);
    if (!failure.empty()) return "no mount namespace of the test's own: " + failure;
    // Nothing mounted here reaches the machine's own mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("the mounts cannot be made private: ") + std::strerror(errno);
    return {};
}

// Entered during static initialisation, before any thread exists.
const std::string failure = enter();

}  // namespace

bool inOwnMounts(std::string* why) {
    if (why) *why = failure;
    return failure.empty();
}

}  // namespace testsupport::mountns
