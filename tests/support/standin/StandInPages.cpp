#include "tests/support/standin/StandInPages.h"

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "tests/support/TestEnvironment.h"

namespace testsupport {

bool StandInPages::start(const std::vector<std::string>& extra) {
    VELMORA_ASSERT_MAIN_THREAD("StandInPages");
    const std::string portFile = makeTempDir("pages") + "/port";
    platform::LaunchOptions options;
    options.arguments = {tool("velmora-pages"), "--port-file", portFile};
    options.arguments.insert(options.arguments.end(), extra.begin(), extra.end());
    // A test program that dies first takes its pages along: the server
    // holds the program's output, which the run reads to its end.
    options.parentDeathSignal = SIGTERM;
    auto started = platform::Process::start(options);
    if (!started) return false;
    process_.emplace(std::move(started).value());
    return platform::EventLoop::main().runUntil(
               [&] { return (port_ = std::atoi(readFile(portFile).c_str())) > 0 || !process_->running(); },
               std::chrono::seconds(10)) &&
           port_ > 0;
}

StandInPages::~StandInPages() {
    if (process_) (void)process_->terminate(std::chrono::seconds(10));
}

std::string StandInPages::site(const std::string& host) const {
    VELMORA_ASSERT_MAIN_THREAD("StandInPages");
    return "http://" + host + ":" + std::to_string(port_);
}

}  // namespace testsupport
