#pragma once
// The step the namespaces of a test program's own share: enter new
// namespaces of the kinds FLAGS names (CLONE_NEWNET, CLONE_NEWNS), alone when
// the program may (as root, or inside a user namespace made before), else
// inside a new user namespace that maps the caller's own user and group ids
// to themselves, so that what the program starts runs as the caller.
//
// Call it only while the process has one thread (a user namespace cannot be
// entered otherwise): during static initialisation, as the libraries that use
// it do.

#include <string>

namespace testsupport::userns {

// Empty on success; else why the namespaces could not be entered.
std::string unshareKeepingOwnIds(int flags);

}  // namespace testsupport::userns
