#pragma once
// A network namespace of the test program's own, entered before main() while
// the process has one thread: loopback up, multicast routed to it, nothing
// else. What the engine sends (the multicast DNS queries of the tracker
// manager included) never reaches the host's interfaces. Unlike a user
// namespace mapped to root, it keeps the process's user ids, so the WebDAV
// server can still drop to its own user.

#include <string>

namespace enginetest {

// True when the program runs in a network namespace of its own; else WHY says why not.
bool inPrivateNetwork(std::string* why = nullptr);

}  // namespace enginetest
