/*
 * Lets a test run as root act as an unprivileged user, and gives that user programs it can reach.
 * The constructor settles on a folder and copy() fills it. Both record the first obstacle in one
 * shared reason, which unavailable() reports. Code for the other user runs in a forked child, so
 * the test's own process keeps its root identity.
 */
#include "tests/support/OtherUser.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/process/Process.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TestEnvironment.h"

namespace testsupport {

namespace {
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
}  // namespace

std::optional<std::string> otherUserUnavailable() {
    if (::geteuid() != 0) return std::string("acting as another user needs root; this run is not root");
    return std::nullopt;
}

uid_t otherUserId() { return kNobody; }
gid_t otherGroupId() { return kNoGroup; }

// Mode 0711 gives others search permission without read permission: they can open a path they know
// but not list the folder.
void openSandboxForOtherUsers() { ::chmod(sandboxDir().c_str(), 0711); }

bool reachableByOtherUser(const std::string& path, mode_t need) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & need) != need) return false;
    // Climbs from the parent to just below the root; for /a/b/c it checks /a/b, then /a. One
    // folder without search permission for others is enough to block the path.
    for (std::filesystem::path p = std::filesystem::path(path).parent_path(); !p.empty() && p != p.root_path();
         p = p.parent_path())
        if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    return true;
}

OtherUserPrograms::OtherUserPrograms(const std::string& folder) : folder_(folder) {
    // The assignment is intended: a reason is kept and ends the set-up, while none lets it go on.
    if ((whyNot_ = otherUserUnavailable())) return;
    if (folder_.empty()) {
        openSandboxForOtherUsers();
        folder_ = makeTempDir("other-user-programs");
        ::chmod(folder_.c_str(), 0755);
    }
    if (!reachableByOtherUser(folder_, S_IXOTH | S_IROTH))
        whyNot_ = "the folder for the other user's programs is out of that user's reach: " + folder_;
}

std::optional<std::string> OtherUserPrograms::unavailable() const { return whyNot_; }

std::string OtherUserPrograms::copy(const std::string& program, const std::string& name, mode_t mode,
                                    std::optional<uid_t> owner) {
    // Once a reason is set, by the constructor or an earlier copy, later copies give "" at once
    // and the first reason stays.
    if (whyNot_) return {};
    const std::string copy = folder_ + "/" + (name.empty() ? std::filesystem::path(program).filename().string() : name);
    std::error_code error;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing, error);
    // The owner first: a change of owner clears the set-user-id bit.
    if (error || (owner && ::chown(copy.c_str(), *owner, *owner) != 0) || ::chmod(copy.c_str(), mode) != 0) {
        // A failed copy reports through the error code, a failed chown or chmod through errno.
        whyNot_ = "'" + program + "' could not be copied for the other user: " +
                  (error ? error.message() : std::string(std::strerror(errno)));
        return {};
    }
    // A MODE without execute permission for others also ends here.
    if (!reachableByOtherUser(copy, S_IXOTH)) {
        whyNot_ = "the copy '" + copy + "' is out of the other user's reach";
        return {};
    }
    return copy;
}

std::string OtherUserPrograms::tool(const std::string& name) { return copy(testsupport::tool(name)); }

int runAsOtherUser(const std::function<int()>& body) {
    return runInChild([&body] {
        // The user id goes last: after setuid() the child is no longer root and could not change
        // its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) return 126;
        return body();
    });
}

}  // namespace testsupport
