#pragma once
// Sends analytics events to the sync service as AnalyticsMessage frames on an
// analytics session, from a thread of its own ("KXAnalyticsSendThread").
//
// Guarantees:
// - Events are built into frames and sent on the send thread, one at a time,
//   in the order sendEvent() was called (from any one thread).
// - The analytics connection lives on the send thread: it is made by the first
//   event that finds the service running (its first frame is the opening
//   ClientMessage ANALYTICS_BEGIN), forgotten when the service closes it and
//   made again by the next event. An event that finds no service is dropped.
// - propertiesJson / customPropertiesJson are set only for a non-empty object
//   that JSON can represent (finite numbers, UTF-8 texts); otherwise left out.
// - With waitUntilDone, sendEvent() returns after the frame was handed to the
//   connection (or dropped).
// - The connection's life cycle is KXServiceSession's.
//
// sendEvent() may be called from any thread. The sender must be destroyed on a
// thread other than its send thread; destruction leaves the connection and
// ends the thread after the events already handed over.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "desktop/VelmoraClient/Sources/ServiceLink/KXServiceSession.h"
#include "platform/base/EventLoop.h"

// One event as handed to the send thread.
struct KXAnalyticsEventParams {
    std::string eventName;
    Json::Value properties;        // an object, possibly empty
    Json::Value customProperties;  // an object, possibly empty
};

class KXAnalyticsSender : public KXServiceSession {
public:
    // The client program's bundle identifier, carried as appId.
    static constexpr const char* kBundleIdentifier = "com.korvex.VelmoraClient";

    // Starts the send thread.
    KXAnalyticsSender();
    ~KXAnalyticsSender() override;
    KXAnalyticsSender(const KXAnalyticsSender&) = delete;
    KXAnalyticsSender& operator=(const KXAnalyticsSender&) = delete;

    // Null PROPERTIES or CUSTOMPROPERTIES count as empty objects.
    void sendEvent(const std::string& eventName, const Json::Value& properties, const Json::Value& customProperties,
                   bool waitUntilDone);

    static const std::string& appId();
    // Whether VALUE is an object that JSON can represent as it stands.
    static bool isValidJSONObject(const Json::Value& value);
    // Compact JSON text of VALUE (UTF-8 kept as it is).
    static std::string compactJSON(const Json::Value& value);

    platform::Thread& thread() { return thread_; }

    // Ends the send thread once the events handed over before have gone out,
    // and closes the session; for the end of the program, before its exit
    // handlers run. Events handed over afterwards are dropped (a caller that
    // asked to wait returns at once). Any thread but the send thread; once.
    void stop();

    // Send thread only.
    void sendEventWithParams(const KXAnalyticsEventParams& params);
    std::shared_ptr<KXMessenger> obtainMessenger();
    void sendInitMessage();
    void resetMessenger();

private:
    // KXServiceSession (send thread)
    void sessionClosed() override { resetMessenger(); }

    // Runs TASK on the send thread; with WAIT, returns after it ran.
    void performOnSendThread(std::function<void()> task, bool wait);

    platform::Thread thread_;
    std::mutex stopLock_;   // orders hand-overs before the end of the thread
    bool stopped_ = false;  // under stopLock_
};
