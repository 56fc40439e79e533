#pragma once
// A network of the test program's own: before main() (while the process has
// one thread) the program moves into a new network namespace with only the
// loopback interface, up, and multicast routed to it. Its children (servers,
// tools) inherit it, so they reach each other on 127.0.0.1 as usual, while no
// packet of the program (a multicast DNS query, say) reaches the host's
// interfaces.
//
// Run as root the namespace is entered without a user namespace, so that a
// server that drops to another user (Apache as "nobody") still can; otherwise
// an unprivileged user namespace maps the caller's own ids to themselves, so
// the servers it starts run as the caller and switch to no other user.
//
// Linking this library is what enters the namespace: use it only in programs
// that want it, and call inOwnNetwork() so the linker keeps it.

#include <string>

namespace testsupport::netns {

// True when the program runs in its own network namespace; else WHY says why not.
bool inOwnNetwork(std::string* why = nullptr);

}  // namespace testsupport::netns
