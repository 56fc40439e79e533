#include "tests/support/netns/OwnNetwork.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/userns/OwnIds.h"

namespace testsupport::netns {

namespace {

std::string loopbackUpWithMulticast() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "no socket";
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = std::string("lo flags: ") + std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_MULTICAST);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) failure = std::string("lo up: ") + std::strerror(errno);
    }
    if (failure.empty()) {
        rtentry route{};
        auto* destination = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
        destination->sin_family = AF_INET;
        inet_pton(AF_INET, "224.0.0.0", &destination->sin_addr);
        auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
        mask->sin_family = AF_INET;
        inet_pton(AF_INET, "240.0.0.0", &mask->sin_addr);
        reinterpret_cast<sockaddr_in*>(&route.rt_gateway)->sin_family = AF_INET;
        route.rt_flags = RTF_UP;
        char device[] = "lo";
        route.rt_dev = device;
        if (::ioctl(fd, SIOCADDRT, &route) != 0 && errno != EEXIST)
            failure = std::string("multicast route: ") + std::strerror(errno);
    }
    ::close(fd);
    return failure;
}

std::string enter() {
    // A network namespace alone when privileged; else one inside a user
    // namespace that maps our own ids to themselves, so a server we start runs
    // as us and does not try to switch to a user the namespace does not know.
    std::string failure = userns::unshareKeepingOwnIds(CLONE_NEWNET);
    return failure.empty() ? loopbackUpWithMulticast() : failure;
}

// Entered during static initialisation, before any thread exists.
const std::string failure = enter();

}  // namespace

bool inOwnNetwork(std::string* why) {
    if (why) *why = failure;
    return failure.empty();
}

}  // namespace testsupport::netns
