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
        else if (arg == "--slow")
            options.slowMs = std::atoi(value().c_str());
        else if (arg == "--status-hex")
            options.statusHex = value();
        else if (arg == "--parent")
            options.parentPid = std::atoi(value().c_str());
        else {
            std::cerr << "usage: velmorad [--socket PATH] [--control PATH] [--record FILE] [--verbose] [--slow MS]"
                         " [--status-hex HEX] [--parent PID]\n";
            return 2;
        }
    }
    if (options.socketPath.empty()) options.socketPath = platform::Paths::serviceSocketPath();
    if (options.controlPath.empty()) options.controlPath = options.socketPath + ".control";
    velmorad::Server server(options);
    if (!server.open()) return 1;
    return server.run();
}
