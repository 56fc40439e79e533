#include "desktop/VelmoraClient/Sources/Logging/KXLoggerThrDaemon.h"

#include <time.h>

#include <cstdio>

#include "common/ClientCommon/ClientMessageMaker.h"
#include "common/Messages/ClientMessage.pb.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLogLevel.h"
#include "platform/base/EventLoop.h"
#include "platform/base/SystemLog.h"

namespace {

std::string formatText(const char* format, va_list arguments) {
    char small[512];
    va_list copy;
    va_copy(copy, arguments);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return {};
    if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

}  // namespace

KXLoggerThrDaemon* KXLoggerThrDaemon::sharedLogger() {
    // Never destroyed: records may still come while the process exits.
    static KXLoggerThrDaemon* const logger = new KXLoggerThrDaemon();
    return logger;
}

KXLoggerThrDaemon::KXLoggerThrDaemon() : KXServiceSession(VelmoraMessages::ClientMessage_MessageType_CLIENT_LOGGER_BEGIN) {}

KXLoggerThrDaemon::~KXLoggerThrDaemon() = default;

void KXLoggerThrDaemon::logWithLevelFormatArguments(int level, const char* format, va_list arguments) {
    std::string text = formatText(format, arguments);
    if (platform::isMainThread()) {
        logMessageWithLevel(text, level);
        return;
    }
    // A main thread that falls behind must not let the queue grow without end.
    if (pending_.fetch_add(1) >= kMaxPendingRecords) {
        pending_.fetch_sub(1);
        dropped_.fetch_add(1);
        return;
    }
    platform::EventLoop::main().post([this, text = std::move(text), level] {
        logMessageWithLevel(text, level);
        if (pending_.fetch_sub(1) == 1 && dropped_.load() > 0) {
            const unsigned lost = dropped_.exchange(0);
            if (lost > 0)
                logMessageWithLevel(std::to_string(lost) +
                                        " log records of other threads were dropped: the main thread fell behind.",
                                    LogLevelWarning);
        }
    });
}

void KXLoggerThrDaemon::logMessageWithLevel(const std::string& text, int level) {
    if (level > KXConfiguredLogLevel()) return;
    std::lock_guard<std::recursive_mutex> lock(locker_);
    recreateMessengerIfNeeded();
    if (isConnected()) sendLogMessageLogLevel(text, level);
}

void KXLoggerThrDaemon::recreateMessengerIfNeeded() {
    if (isConnected()) return;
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
    static const VelmoraMessages::LogMessage_MessageLevel table[] = {
        VelmoraMessages::LogMessage_MessageLevel_LALERT,   VelmoraMessages::LogMessage_MessageLevel_LCRITICAL,
        VelmoraMessages::LogMessage_MessageLevel_LERROR,   VelmoraMessages::LogMessage_MessageLevel_LWARNING,
        VelmoraMessages::LogMessage_MessageLevel_LINFO,    VelmoraMessages::LogMessage_MessageLevel_LEXTENDED,
    };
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
    char text[32];
    const std::size_t length = strftime(text, sizeof text, "%m/%d %H:%M:%S", &local);
    if (length == 0) return boost::none;
    return std::string(text, length);
}
