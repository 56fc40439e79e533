#pragma once
// The stand-in web pages (tools/velmora-pages) on a free loopback port, for
// the tests of the web window, the status check and the menu-bar program.
//
// - start() returns once the pages listen (their port file names the port;
//   the main loop runs meanwhile, at most ten seconds), false when they did
//   not start or never listened.
// - The pages are stopped when the object goes: SIGTERM, then SIGKILL after
//   a grace; always reaped. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace testsupport {

class StandInPages {
public:
    // EXTRA: further arguments of velmora-pages ("--unsupported", TEXT).
    bool start(const std::vector<std::string>& extra = {});
    ~StandInPages();

    int port() const { return port_; }
    // "http://HOST:PORT".
    std::string site(const std::string& host = "127.0.0.1") const;

private:
    std::optional<platform::Process> process_;
    int port_ = 0;
};

}  // namespace testsupport
