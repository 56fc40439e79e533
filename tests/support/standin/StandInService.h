#pragma once
// Starts build/bin/velmorad for a test, drives it through its control socket
// and reads what it recorded (one JSON object per received or sent frame,
// connection and control command; see tools/velmorad/Server.h).
//
// By default the service listens on platform::Paths::serviceSocketPath(),
// which lies in the test program's sandbox, so the client code under test
// finds it the way it finds the real service.
//
// Waiting calls run the calling thread's platform::EventLoop, so messengers of
// that thread keep working while a test waits.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "platform/process/Process.h"

namespace testsupport {

class StandInService {
public:
    struct Options {
        std::string socketPath;  // empty: the sandbox's service socket
        int slowMs = 0;          // delay of every answer
        bool verbose = false;    // copy the record to standard output
        std::vector<std::string> extraArguments;
    };

    StandInService() = default;
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    // Starts the service and waits until it answers; false when it does not.
    bool start(const Options& options);
    bool start() { return start(Options{}); }
    // Asks the service to quit, then kills it if it lingers; waits for it.
    void stop();
    bool running() const { return process_.has_value(); }

    pid_t pid() const { return process_ ? process_->pid() : -1; }
    const std::string& socketPath() const { return socketPath_; }
    const std::string& recordPath() const { return recordPath_; }

    // Sends one control line; answers the service's answer line ("ok ..."),
    // or "" when the service does not answer.
    std::string command(const std::string& line);

    // Every record so far, in order.
    const std::vector<Json::Value>& records();
    // Records of frames the service received on SESSION ("logger", "status",
    // "log-settings", "jsapi", "analytics"; "any" for all), in order.
    std::vector<Json::Value> received(const std::string& session);
    // Runs the current loop until some record satisfies PRED; answers it.
    std::optional<Json::Value> waitForRecord(const std::function<bool(const Json::Value&)>& pred,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Runs the current loop until the service has received COUNT frames on
    // SESSION; answers whether it did.
    bool waitForReceived(const std::string& session, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Runs the current loop until COUNT connections of SESSION are open.
    bool waitForConnections(const std::string& session, int count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Hex text of BYTES, for the commands that take a payload.
    static std::string hex(const std::string& bytes);

private:
    bool connectControl();

    std::optional<platform::Process> process_;
    int control_ = -1;
    std::string socketPath_;
    std::string controlPath_;
    std::string recordPath_;
    std::vector<Json::Value> records_;
    std::size_t recordOffset_ = 0;
};

}  // namespace testsupport
