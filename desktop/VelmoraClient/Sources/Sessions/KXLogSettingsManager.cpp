/*
 * Runs the log-settings conversation with the sync service over the framed connection it inherits
 * from KXServiceSession. create() connects, sends the opening frame and asks for the current
 * settings. The setters each build a small request and pass it to sendMessageToDaemon(). Answers
 * come back through messengerReceivedData(), which updates the cached log switch before it tells
 * the delegate. Nothing is resent or retried here.
 */
#include "desktop/VelmoraClient/Sources/Sessions/KXLogSettingsManager.h"

#include "common/Messages/LogSettingsMessage.pb.h"
#include "common/Logging/KXLog.h"

using VelmoraMessages::LogSettingsMessage;

namespace {

// The setters start from this typed but otherwise empty message and fill in one field, so changing
// the log switch leaves locale and sleep setting out of the request.
LogSettingsMessage setRequest() {
    LogSettingsMessage message;
    message.set_type(LogSettingsMessage::SET_REQUEST);
    return message;
}

}  // namespace

std::shared_ptr<KXLogSettingsManager> KXLogSettingsManager::create(KXLogSettingsManagerDelegate* delegate) {
    // The constructor is private, so std::make_shared could not call it; the object goes straight
    // into a shared_ptr instead.
    std::shared_ptr<KXLogSettingsManager> manager(new KXLogSettingsManager(delegate));
    if (!manager->connect()) return nullptr;
    // The opening frame has to go out before the GET_REQUEST below. An opening that cannot be
    // serialized is logged, and the manager is still returned.
    if (manager->sendOpening() == SendResult::NotSerialized)
        KXLogWarning("%s: Serialized string is empty. Nothing to send.", __PRETTY_FUNCTION__);
    manager->retrieveLogSettings();
    return manager;
}

KXLogSettingsManager::KXLogSettingsManager(KXLogSettingsManagerDelegate* delegate)
    : KXServiceSession(VelmoraMessages::ClientMessage_MessageType_LOG_SETTINGS_BEGIN), delegate_(delegate) {}

KXLogSettingsManager::~KXLogSettingsManager() = default;

void KXLogSettingsManager::retrieveLogSettings() {
    LogSettingsMessage message;
    message.set_type(LogSettingsMessage::GET_REQUEST);
    sendMessageToDaemon(message);
}

void KXLogSettingsManager::setLogEnabled(bool enabled) {
    LogSettingsMessage message = setRequest();
    message.set_loggingenabled(enabled);
    sendMessageToDaemon(message);
}

void KXLogSettingsManager::sendLocaleToDaemon(const std::string& locale) {
    if (locale.empty()) return;
    LogSettingsMessage message = setRequest();
    message.set_locale(locale);
    sendMessageToDaemon(message);
}

void KXLogSettingsManager::sendSleepDisabledToDaemon(bool disabled) {
    LogSettingsMessage message = setRequest();
    message.set_sleepdisabled(disabled);
    sendMessageToDaemon(message);
}

void KXLogSettingsManager::sendMessageToDaemon(const google::protobuf::MessageLite& message) {
    // A refused frame (connection already closed) is reported by the
    // connection's own close; nothing else is to be done here.
    if (send(message) == SendResult::NotSerialized)
        KXLogWarning("%s: Serialized string is empty. Nothing to send.", __PRETTY_FUNCTION__);
}

void KXLogSettingsManager::messengerReceivedData(KXMessenger&, const std::vector<std::uint8_t>& data) {
    LogSettingsMessage message;
    if (!parseFrame(data, message, __PRETTY_FUNCTION__, "Error while parsing message from daemon, ignoring it."))
        return;
    // The GET_RESPONSE type is required before any field is read, so a frame of another type
    // leaves logEnabled_ as it was and the delegate uncalled.
    if (message.type() != LogSettingsMessage::GET_RESPONSE) {
        KXLogWarning("%s: Received unexpected type of message: type=%d. Expected type=%d Ignoring.",
                     __PRETTY_FUNCTION__, static_cast<int>(message.type()),
                     static_cast<int>(LogSettingsMessage::GET_RESPONSE));
        return;
    }
    if (message.has_loggingenabled()) {
        KXLogInfo("%s: Message has log settings: logEnabled=%d", __PRETTY_FUNCTION__, message.loggingenabled() ? 1 : 0);
        logEnabled_ = message.loggingenabled();
    } else {
        // An answer without the field clears the old value: after true, such an answer gives no
        // value rather than a stale true.
        logEnabled_.reset();
    }
    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->receivedLogSettings(*this);
}

void KXLogSettingsManager::sessionFailedToSend() {
    KXLogError("%s: Failed to send message to daemon.", __PRETTY_FUNCTION__);
}

void KXLogSettingsManager::sessionClosed() {
    KXLogWarning("%s: Connection to deamon was closed.", __PRETTY_FUNCTION__);
    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->logSettingsManagerDidFinish(*this);
}
