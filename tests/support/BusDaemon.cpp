/*
 * Starts a private dbus-daemon with a configuration written to a temporary folder and learns its
 * address from the daemon's own output. The constructor does all the work and doesn't throw for a
 * daemon that fails to start: it leaves the address empty and gives the reason in whyNot_. The
 * destructor then stops only a daemon that did start.
 */
#include "tests/support/BusDaemon.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>

#include "tests/support/TestEnvironment.h"

namespace testsupport {

namespace {

using namespace std::chrono_literals;

// unix:dir lets the daemon pick a socket name inside the folder, which is why the address has to
// be read back from it.
std::string configFor(const std::string& folder) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir=" +
           folder +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// The first line the daemon writes on FD: its address, once it listens.
// A daemon that ends first, or says nothing within a minute, gives "".
std::string firstLine(int fd) {
    std::string line;
    // The deadline is fixed once, so a daemon that trickles out bytes or a poll that signals
    // interrupt can't stretch the minute.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return {};
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        // An interrupted poll or read is no failure; the loop goes round and works out the time
        // left anew.
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return {};
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return {};
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace

BusDaemon::BusDaemon() {
    const std::string folder = makeTempDir("bus");
    writeFile(folder + "/bus.conf", configFor(folder));
    platform::LaunchOptions options;
    options.program = "dbus-daemon";
    options.searchPath = true;
    // The first argument is the program's own name, as program is set separately. With --nofork
    // the started process stays the daemon, so its process id is the one to stop, and
    // --print-address=1 writes the address to standard output, our pipe.
    options.arguments = {"dbus-daemon", "--config-file=" + folder + "/bus.conf", "--nofork", "--nopidfile",
                         "--print-address=1"};
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::pipe();
    options.parentDeathSignal = SIGTERM;
    auto started = platform::Process::start(options);
    if (!started) {
        whyNot_ = "dbus-daemon is not available: " + started.error().message;
        return;
    }
    daemon_.emplace(std::move(started).value());
    // The output stays open: the daemon may write to it later.
    address_ = firstLine(daemon_->output());
    if (address_.empty()) {
        whyNot_ = "dbus-daemon did not start";
        // Dropping the Process also ends a daemon that is running but never gave an address.
        daemon_.reset();
    }
}

BusDaemon::~BusDaemon() {
    if (daemon_) (void)daemon_->terminate(10s);
}

}  // namespace testsupport
