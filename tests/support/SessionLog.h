#pragma once
// The client's log as the stand-in service receives it on the logger
// session: the sessions under test log through KXLog, whose records travel to
// the same service.

#include <chrono>
#include <string>
#include <vector>

#include <json/value.h>

#include "common/Messages/LogMessage.pb.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLoggerThrDaemon.h"
#include "desktop/VelmoraClient/Sources/Logging/KXServiceLogSink.h"
#include "platform/base/EventLoop.h"
#include "tests/support/standin/StandInService.h"

namespace sessionlog {

// Sends this program's records to the service, as a client program's main()
// does, and lets the process-wide logger see the end of its connection to a
// service of an earlier test, so that the next record opens a session with
// the new one.
inline void forgetEarlierService() {
    KXLogging::installServiceSink();
    platform::EventLoop::current().runUntil([] { return !KXLoggerThrDaemon::sharedLogger()->messenger(); },
                                            std::chrono::seconds(5));
}

// The log records received so far whose text holds NEEDLE.
inline std::vector<Json::Value> records(testsupport::StandInService& service, const std::string& needle) {
    std::vector<Json::Value> out;
    for (const auto& r : service.received("logger"))
        if (r["message"].asString() == "LogMessage" && r["text"].asString().find(needle) != std::string::npos)
            out.push_back(r);
    return out;
}

// Runs the loop until COUNT records holding NEEDLE arrived; answers them.
inline std::vector<Json::Value> waitFor(testsupport::StandInService& service, const std::string& needle,
                                        std::size_t count = 1) {
    platform::EventLoop::current().runUntil([&] { return records(service, needle).size() >= count; },
                                            std::chrono::seconds(5));
    return records(service, needle);
}

constexpr int kError = VelmoraMessages::LogMessage_MessageLevel_LERROR;
constexpr int kWarning = VelmoraMessages::LogMessage_MessageLevel_LWARNING;
constexpr int kInfo = VelmoraMessages::LogMessage_MessageLevel_LINFO;

}  // namespace sessionlog
