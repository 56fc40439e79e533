#pragma once
// The network namespace of a test program: entered before main() (while the
// process has one thread), as an unprivileged user namespace with a network
// namespace of its own, loopback up and multicast routed to it. No packet of
// the program reaches the host's interfaces.

#include <string>

namespace testsupport {

// True when the program runs in its own network namespace; else WHY says why not.
bool inOwnNetworkNamespace(std::string* why = nullptr);

}  // namespace testsupport
