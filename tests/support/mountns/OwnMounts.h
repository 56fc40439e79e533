#pragma once
// Mounts of the test program's own: before main() (while the process has one
// thread) the program moves into a new mount namespace whose mounts propagate
// nowhere, so a file system it mounts (a small tmpfs, testsupport::ScratchMount)
// is seen by the program and the tools it starts, and by nothing else on the
// machine; it goes when the program ends.
//
// Run as root the namespace is entered without a user namespace; otherwise an
// unprivileged user namespace maps the caller's own ids to themselves (as the
// network namespace of tests/support/netns does: the two may be linked
// together, in either order), which gives the program the right to mount
// there while its children run as the caller.
//
// Linking this library is what enters the namespace: use it only in programs
// that want it, and call inOwnMounts() so the linker keeps it.

#include <string>

namespace testsupport::mountns {

// True when the program runs in a mount namespace of its own; else WHY says why not.
bool inOwnMounts(std::string* why = nullptr);

}  // namespace testsupport::mountns
