/*
 * Turns analytics events into protobuf messages and sends them over a service session from one
 * dedicated thread. sendEvent() copies its arguments into a task, performOnSendThread() queues it,
 * and sendEventWithParams() builds the message there, connecting first when there is no
 * connection. stopLock_ and stopped_ order these hand-overs against stop(), whose reset of the
 * connection is the last task queued by a foreign thread. Only the send thread touches the
 * connection, so that needs no lock.
 */
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalyticsSender.h"

#include <cmath>
#include <future>
#include <functional>

#include <json/writer.h>

#include "common/ClientCommon/Util/JsonReader.h"
#include "common/Messages/AnalyticsMessage.pb.h"
#include "common/Messages/ClientMessage.pb.h"
#include "desktop/KorvexMacToolkit/KXStringConversions.h"
#include "common/Logging/KXLog.h"

namespace {

// Values nested deeper than the one JSON reader reads are refused rather than walked.
bool isRepresentable(const Json::Value& value, unsigned depth) {
    // The outermost value has depth 0 and its members depth 1. The limit also bounds this
    // function's recursion.
    if (depth > KX::kMaxJsonDepth) return false;
    switch (value.type()) {
        case Json::realValue: return std::isfinite(value.asDouble());
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (!value.getString(&begin, &end)) return true;
            // Taken by begin and end, not as a C string, so that text after an embedded zero byte
            // is checked too.
            return isValidUTF8(std::string_view(begin, static_cast<std::size_t>(end - begin)));
        }
        case Json::objectValue:
            for (const auto& name : value.getMemberNames())
                if (!isValidUTF8(name)) return false;
            // The names are checked; the member values are then walked just like array elements.
            [[fallthrough]];
        case Json::arrayValue:
            for (const auto& item : value)
                if (!isRepresentable(item, depth + 1)) return false;
            return true;
        default: return true;
    }
}

// The object's JSON text when it is non-empty and representable; else nothing.
bool jsonTextOf(const Json::Value& object, std::string& text) {
    // On false TEXT may hold anything, including the text of an earlier call, so callers must look
    // at the result first.
    if (!object.isObject() || object.empty() || !KXAnalyticsSender::isValidJSONObject(object)) return false;
    text = KXAnalyticsSender::compactJSON(object);
    return !text.empty();
}

}  // namespace

KXAnalyticsSender::KXAnalyticsSender()
    : KXServiceSession(VelmoraMessages::ClientMessage_MessageType_ANALYTICS_BEGIN), thread_("KXAnalyticsSendThread") {}

// Stopping here, before any member is destroyed, matters because queued tasks still use this
// object through their captured pointer.
KXAnalyticsSender::~KXAnalyticsSender() { stop(); }

void KXAnalyticsSender::stop() {
    {
        std::lock_guard<std::mutex> lock(stopLock_);
        if (stopped_) return;
        // Flag and final task are set under one lock: a hand-over from another thread either got
        // in before the reset or sees stopped_ and is dropped.
        stopped_ = true;
        // Every hand-over that saw the thread running is queued before this.
        thread_.post([this] { resetMessenger(); });
    }
    // Outside the lock, so that other threads calling sendEvent() meanwhile find stopped_ set and
    // return instead of waiting for the queue to drain.
    thread_.stop();
}

const std::string& KXAnalyticsSender::appId() {
    // Never destroyed: the send thread of the shared object may still build a
    // frame while the process runs its exit handlers.
    static const std::string* const identifier = new std::string(kBundleIdentifier);
    return *identifier;
}

bool KXAnalyticsSender::isValidJSONObject(const Json::Value& value) {
    return value.isObject() && isRepresentable(value, 0);
}

std::string KXAnalyticsSender::compactJSON(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    try {
        return Json::writeString(builder, value);
    } catch (...) {
        // The empty text stands for failure; jsonTextOf() then reports false and the field is left
        // out.
        return {};
    }
}

void KXAnalyticsSender::sendEvent(const std::string& eventName, const Json::Value& properties,
                                  const Json::Value& customProperties, bool waitUntilDone) {
    KXLogExtended("[Analytics] %s", eventName.c_str());
    // Copies, since without waiting the task runs after the caller's values may be gone.
    KXAnalyticsEventParams params{eventName, properties.isNull() ? Json::Value(Json::objectValue) : properties,
                                  customProperties.isNull() ? Json::Value(Json::objectValue) : customProperties};
    performOnSendThread([this, params = std::move(params)] { sendEventWithParams(params); }, waitUntilDone);
}

void KXAnalyticsSender::performOnSendThread(std::function<void()> task, bool wait) {
    if (thread_.loop().isCurrent()) {
        // Already on the send thread: keep the order of events handed over
        // before, unless the caller must wait (it would wait on itself).
        if (wait) {
            task();
        } else {
            thread_.post(std::move(task));
        }
        return;
    }
    std::future<void> finished;
    {
        std::lock_guard<std::mutex> lock(stopLock_);
        if (stopped_) return;  // the thread has ended or is ending: dropped
        if (!wait) {
            thread_.post(std::move(task));
            return;
        }
        // Shared because std::function needs a copyable callable and a promise can only be moved.
        auto done = std::make_shared<std::promise<void>>();
        finished = done->get_future();
        thread_.post([task = std::move(task), done] {
            task();
            done->set_value();
        });
    }
    // Waits after giving up stopLock_, so other threads can hand over events meanwhile. The task
    // was queued before any final reset, so stop() lets it run first.
    finished.wait();
}

void KXAnalyticsSender::sendEventWithParams(const KXAnalyticsEventParams& params) {
    VelmoraMessages::AnalyticsMessage message;
    message.set_name(params.eventName);
    message.set_appid(appId());
    std::string text;
    if (jsonTextOf(params.properties, text)) message.set_propertiesjson(text);
    if (jsonTextOf(params.customProperties, text)) message.set_custompropertiesjson(text);

    if (!obtainMessenger()) return;  // service absent: the event is dropped
    if (send(message) == SendResult::NotSerialized)
        KXLogWarning("[%s] Failed to serialize message. Sending aborted.", "KXAnalyticsSender");
}

// The opening message goes out only right after a new connect(), before the event that caused it;
// an existing connection is used as it is.
std::shared_ptr<KXMessenger> KXAnalyticsSender::obtainMessenger() {
    if (isConnected()) return connection();
    if (!connect()) return nullptr;
    sendInitMessage();
    return connection();
}

void KXAnalyticsSender::sendInitMessage() {
    if (sendOpening() == SendResult::NotSerialized)
        KXLogWarning("[%s] Failed to serialize message. Sending aborted.", "KXAnalyticsSender");
}

void KXAnalyticsSender::resetMessenger() { forget(); }
