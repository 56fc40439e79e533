// velmorad: the stand-in sync service. See Server.h for what it answers and
// how it is driven.
//
//   velmorad [--socket PATH] [--control PATH] [--record FILE] [--verbose]
//            [--slow MS] [--status-hex HEX] [--parent PID]
//
// The socket defaults to the service socket below VELMORA_ROOT; the control
// socket to the socket path followed by ".control". With --parent it quits
// once PID is no longer its parent.

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/base/Paths.h"
#include "tools/velmorad/Server.h"

namespace {

constexpr const char* kUsage =
    "usage: velmorad [--socket PATH] [--control PATH] [--record FILE] [--verbose] [--slow MS]"
    " [--status-hex HEX] [--parent PID]\n";

constexpr const char* kHelp =
    "The stand-in sync service: answers the client's and the menu-bar program's\n"
    "sessions on a Unix socket, as the real service would.\n"
    "  --socket PATH      the service socket (default: the one below VELMORA_ROOT)\n"
    "  --control PATH     the control socket that steers it (default: PATH.control)\n"
    "  --record FILE      writes what it receives to FILE, one JSON object a line\n"
    "  --verbose          prints each event it records on standard output\n"
    "  --slow MS          waits MS milliseconds before each answer\n"
    "  --status-hex HEX   the status bytes it pushes to status sessions\n"
    "  --parent PID       quits once PID is no longer its parent\n"
    "SIGUSR1 pushes the status again, SIGUSR2 closes every session.\n"
    "Exit status 0 when stopped by SIGTERM or SIGINT, 1 when the socket cannot be\n"
    "opened, 2 on a bad command line.\n";

// A whole non-negative number, or -1.
int wholeNumber(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::atoi(text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    velmorad::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "velmorad: " << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--socket")
            options.socketPath = value();
        else if (arg == "--control")
            options.controlPath = value();
        else if (arg == "--record")
            options.recordPath = value();
        else if (arg == "--verbose")
            options.verbose = true;
        else if (arg == "--slow" || arg == "--parent") {
            const std::string text = value();
            const int number = wholeNumber(text);
            if (number < 0) {
                std::cerr << "velmorad: " << arg << " needs a whole number, not '" << text << "'\n" << kUsage;
                return 2;
            }
            (arg == "--slow" ? options.slowMs : options.parentPid) = number;
        } else if (arg == "--status-hex")
            options.statusHex = value();
        else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << kHelp;
            return 0;
        } else {
            std::cerr << "velmorad: unknown option '" << arg << "'\n" << kUsage;
            return 2;
        }
    }
    if (options.socketPath.empty()) options.socketPath = platform::Paths::serviceSocketPath();
    if (options.controlPath.empty()) options.controlPath = options.socketPath + ".control";
    velmorad::Server server(options);
    if (!server.open()) return 1;
    return server.run();
}
