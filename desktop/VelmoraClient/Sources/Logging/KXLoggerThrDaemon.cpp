/*
 * Carries log records from the front end to the sync service. The installed sink filters a record
 * by level and hands it to the shared logger, which sends it at once on the main thread and
 * otherwise posts it to the main loop. Sending happens under one recursive lock: reconnect if the
 * session has ended, send the begin message, then the record. Two atomic counters outside that
 * lock bound the queue of posted records and count the losses.
 */
#include "desktop/VelmoraClient/Sources/Logging/KXLoggerThrDaemon.h"

#include <time.h>

#include "common/ClientCommon/ClientMessageMaker.h"
#include "common/Messages/ClientMessage.pb.h"
#include "common/Logging/KXLog.h"
#include "common/Logging/Log.h"
#include "desktop/VelmoraClient/Sources/Logging/KXServiceLogSink.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLogLevel.h"
#include "platform/base/EventLoop.h"
#include "platform/base/SystemLog.h"

namespace {

// The service channel's sink: the configured limit, then the service logger.
class ServiceLoggerSink final : public KX::Log::Sink {
public:
    bool wants(int level) const override { return level <= KXConfiguredLogLevel(); }

protected:
    void record(int level, const std::string& text) override {
        KXLoggerThrDaemon::sharedLogger()->logScrubbedText(level, text);
    }
};

}  // namespace

namespace KXLogging {

bool installServiceSink() {
    static const bool installed = [] {
        // The logger itself is made by the first record: its session may not be
        // made during static initialisation.
        KX::Log::setSink(KX::Log::Channel::Service, std::make_shared<ServiceLoggerSink>());
        return true;
    }();
    return installed;
}

}  // namespace KXLogging

KXLoggerThrDaemon* KXLoggerThrDaemon::sharedLogger() {
    // Never destroyed: records may still come while the process exits.
    static KXLoggerThrDaemon* const logger = new KXLoggerThrDaemon();
    return logger;
}

KXLoggerThrDaemon::KXLoggerThrDaemon()
    : KXServiceSession(VelmoraMessages::ClientMessage_MessageType_CLIENT_LOGGER_BEGIN) {}

KXLoggerThrDaemon::~KXLoggerThrDaemon() = default;

void KXLoggerThrDaemon::logWithLevelFormatArguments(int level, const char* format, va_list arguments) {
    KXLog(level, format, arguments);
}

void KXLoggerThrDaemon::logScrubbedText(int level, std::string text) {
    if (platform::isMainThread()) {
        logMessageWithLevel(text, level);
        return;
    }
    // A main thread that falls behind must not let the queue grow without end.
    if (pending_.fetch_add(1) >= kMaxPendingRecords) {
        // fetch_add() answers the count before this record. With 4095 waiting, the record becomes
        // the 4096th and is posted; with 4096 waiting it is refused, and its place in the count is
        // given back.
        pending_.fetch_sub(1);
        dropped_.fetch_add(1);
        return;
    }
    // The captured this stays valid because the shared logger is never destroyed.
    platform::EventLoop::main().post([this, text = std::move(text), level] {
        logMessageWithLevel(text, level);
        // A count of 1 before the subtraction means that no other record waits, so the loss is
        // reported after the backlog and not between its records.
        if (pending_.fetch_sub(1) == 1 && dropped_.load() > 0) {
            // Reading and zeroing in one step leaves a drop counted meanwhile for the next report.
            const unsigned lost = dropped_.exchange(0);
            if (lost > 0)
                logMessageWithLevel(
                    std::to_string(lost) + " log records of other threads were dropped: the main thread fell behind.",
                    LogLevelWarning);
        }
    });
}

void KXLoggerThrDaemon::logMessageWithLevel(const std::string& text, int level) {
    // This also covers callers that do not come through the sink, and the loss warning above,
    // which a limit below its level suppresses.
    if (level > KXConfiguredLogLevel()) return;
    // The mutex is recursive, so a thread already holding it can enter sessionClosed() or
    // messenger(), which take it too.
    std::lock_guard<std::recursive_mutex> lock(locker_);
    recreateMessengerIfNeeded();
    if (isConnected()) sendLogMessageLogLevel(text, level);
}

void KXLoggerThrDaemon::recreateMessengerIfNeeded() {
    if (isConnected()) return;
    // Only a new connection gets the begin message, which goes out under the caller's lock and so
    // before any record.
    if (connect()) sendInitMessage();
}

void KXLoggerThrDaemon::sendInitMessage() {
    VelmoraMessages::ClientMessage message;
    VelmoraClientCommon::ClientMessageMaker::makeClientLoggerBeginMessage(message);
    sendMessage(message);
}

void KXLoggerThrDaemon::sendLogMessageLogLevel(const std::string& text, int level) {
    VelmoraMessages::LogMessage message;
    VelmoraClientCommon::ClientMessageMaker::makeClientLogMessage(message, text, timestamp(),
                                                                  getMessageLevelFromLogLevel(level));
    sendMessage(message);
}

void KXLoggerThrDaemon::sendMessage(const google::protobuf::MessageLite& message) {
    // Not through the front end: this is where its records go.
    if (send(message) == SendResult::NotSerialized)
        platform::systemLog(platform::SystemLogPriority::Error,
                            "KXLoggerThrDaemon: Failed to serialize message. Sending aborted.");
}

void KXLoggerThrDaemon::sessionClosed() {
    std::lock_guard<std::recursive_mutex> lock(locker_);
    forget();
}

std::shared_ptr<KXMessenger> KXLoggerThrDaemon::messenger() const {
    std::lock_guard<std::recursive_mutex> lock(locker_);
    return connection();
}

VelmoraMessages::LogMessage_MessageLevel KXLoggerThrDaemon::getMessageLevelFromLogLevel(int level) {
    // The level is the index, so the order must follow the numbers 0 to 5: level 3 gives LWARNING.
    static const VelmoraMessages::LogMessage_MessageLevel table[] = {
        VelmoraMessages::LogMessage_MessageLevel_LALERT, VelmoraMessages::LogMessage_MessageLevel_LCRITICAL,
        VelmoraMessages::LogMessage_MessageLevel_LERROR, VelmoraMessages::LogMessage_MessageLevel_LWARNING,
        VelmoraMessages::LogMessage_MessageLevel_LINFO,  VelmoraMessages::LogMessage_MessageLevel_LEXTENDED,
    };
    // One comparison covers both ends: -1 turns into 4294967295 and falls back to LINFO.
    const auto index = static_cast<unsigned>(level);
    return index < std::size(table) ? table[index] : VelmoraMessages::LogMessage_MessageLevel_LINFO;
}

const char* KXLoggerThrDaemon::stringRepresentationForLogLevel(int level) {
    static const char* const texts[] = {"[ALERT]", "[CRITICAL]", "[ERROR]", "[WARNING]", "[INFO]", "[EXTENDED]"};
    const auto index = static_cast<unsigned>(level);
    return index < std::size(texts) ? texts[index] : "[UNKNOWN]";
}

boost::optional<std::string> KXLoggerThrDaemon::timestamp() {
    const time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local)) return boost::none;
    // A text such as 05/07 09:03:21 takes 14 characters and a terminator, so 32 bytes hold it;
    // strftime() answers 0 when a text does not fit.
    char text[32];
    const std::size_t length = strftime(text, sizeof text, "%m/%d %H:%M:%S", &local);
    if (length == 0) return boost::none;
    return std::string(text, length);
}
