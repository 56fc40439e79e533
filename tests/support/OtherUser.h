#pragma once
// Acting as another local user in a test: a forked child that drops to the
// unprivileged user "nobody" and does what a hostile neighbour would, and
// the programs that user runs, copied where the user can reach them.
//
// Only a test run as root can do this; otherUserUnavailable() then tells why
// not, so the test can skip with that reason.

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// Why this run cannot act as another user, or nothing when it can.
std::optional<std::string> otherUserUnavailable();

// The other user's ids.
uid_t otherUserId();
gid_t otherGroupId();

// Lets other users walk through (not list) the sandbox folder, so that a
// folder handed to them inside it is reachable.
void openSandboxForOtherUsers();

// Whether the other user can reach PATH (every folder above it searchable
// by others) and use it as the permission bits NEED for others say.
bool reachableByOtherUser(const std::string& path, mode_t need = S_IXOTH);

// The one way a test gives the other user a program to run. A build tree
// may lie where that user cannot reach it (a clone in root's 0700 home
// folder), so programs are copied to a folder the user can reach: by default
// a new folder (0755) in the sandbox, which is opened for passing through.
// The programs of this build link our libraries statically and the system's
// libraries are reachable, so the copy alone runs. Use from the test's thread.
class OtherUserPrograms {
public:
    // FOLDER, when given, is the folder to copy to (the caller's own, made
    // reachable by it).
    explicit OtherUserPrograms(const std::string& folder = "");

    // Why the other user cannot run programs from here (this run is not root,
    // the folder is out of reach, a copy failed), or nothing when it can:
    // skip with this reason.
    std::optional<std::string> unavailable() const;
    const std::string& folder() const { return folder_; }

    // A copy of PROGRAM named NAME (PROGRAM's own name when empty) in the
    // folder, with MODE, owned by OWNER when given. Its path; "" when it
    // could not be made (unavailable() then says why).
    std::string copy(const std::string& program, const std::string& name = "", mode_t mode = 0755,
                     std::optional<uid_t> owner = std::nullopt);
    // A copy of this build's tool NAME (see tool()).
    std::string tool(const std::string& name);

private:
    std::string folder_;
    std::optional<std::string> whyNot_;
};

// Runs BODY in a child process (see runInChild()) as the other user and
// answers its exit status: BODY's answer, 126 when the child could not become that user, or
// -1 when it was killed (also after hanging for a generous while).
int runAsOtherUser(const std::function<int()>& body);

}  // namespace testsupport
