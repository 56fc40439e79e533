#include "desktop/VelmoraClient/Sources/Sessions/KXLogSettingsManager.h"

#include "common/ClientCommon/ClientMessageMaker.h"
#include "common/Messages/ClientMessage.pb.h"
#include "common/Messages/LogSettingsMessage.pb.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLog.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"

using VelmoraMessages::LogSettingsMessage;

namespace {

// The message's bytes; empty when it does not serialise.
std::string serialised(const google::protobuf::MessageLite& message) {
    std::string bytes;
    if (!message.SerializeToString(&bytes)) bytes.clear();
    return bytes;
}

LogSettingsMessage setRequest() {
    LogSettingsMessage message;
    message.set_type(LogSettingsMessage::SET_REQUEST);
    return message;
}

}  // namespace

std::shared_ptr<KXLogSettingsManager> KXLogSettingsManager::create(KXLogSettingsManagerDelegate* delegate) {
    std::shared_ptr<KXMessenger> messenger = KXMessengerFactory::messengerForCurrentConfig();
    if (!messenger) return nullptr;
    std::shared_ptr<KXLogSettingsManager> manager(new KXLogSettingsManager(delegate));
    manager->messenger_ = std::move(messenger);
    manager->messenger_->setDelegate(manager.get());

    VelmoraMessages::ClientMessage begin;
    VelmoraClientCommon::ClientMessageMaker::makeLogSettingsBeginMessage(begin);
    manager->sendMessageToDaemon(serialised(begin));
    manager->retrieveLogSettings();
    return manager;
}

KXLogSettingsManager::~KXLogSettingsManager() {
    if (messenger_) {
        messenger_->setDelegate(nullptr);
        messenger_->shutdown();
    }
}

void KXLogSettingsManager::retrieveLogSettings() {
    LogSettingsMessage message;
    message.set_type(LogSettingsMessage::GET_REQUEST);
    sendMessageToDaemon(serialised(message));
}

void KXLogSettingsManager::setLogEnabled(bool enabled) {
    LogSettingsMessage message = setRequest();
    message.set_loggingenabled(enabled);
    sendMessageToDaemon(serialised(message));
}

void KXLogSettingsManager::sendLocaleToDaemon(const std::string& locale) {
    if (locale.empty()) return;
    LogSettingsMessage message = setRequest();
    message.set_locale(locale);
    sendMessageToDaemon(serialised(message));
}

void KXLogSettingsManager::sendSleepDisabledToDaemon(bool disabled) {
    LogSettingsMessage message = setRequest();
    message.set_sleepdisabled(disabled);
    sendMessageToDaemon(serialised(message));
}

void KXLogSettingsManager::sendMessageToDaemon(const std::string& bytes) {
    if (bytes.empty()) {
        KXLogWarning("%s: Serialized string is empty. Nothing to send.", __PRETTY_FUNCTION__);
        return;
    }
    // A refused frame (connection already closed) is reported by the
    // connection's own close; nothing else is to be done here.
    messenger_->startSendingData(std::string_view(bytes));
}

void KXLogSettingsManager::messengerReceivedData(KXMessenger&, const std::vector<std::uint8_t>& data) {
    LogSettingsMessage message;
    if (!message.ParseFromArray(data.data(), static_cast<int>(data.size()))) {
        KXLogError("%s: Error while parsing message from daemon, ignoring it.", __PRETTY_FUNCTION__);
        return;
    }
    if (message.type() != LogSettingsMessage::GET_RESPONSE) {
        KXLogWarning("%s: Received unexpected type of message: type=%d. Expected type=%d Ignoring.",
                     __PRETTY_FUNCTION__, static_cast<int>(message.type()),
                     static_cast<int>(LogSettingsMessage::GET_RESPONSE));
        return;
    }
    if (message.has_loggingenabled()) {
        KXLogInfo("%s: Message has log settings: logEnabled=%d", __PRETTY_FUNCTION__,
                  message.loggingenabled() ? 1 : 0);
        logEnabled_ = message.loggingenabled();
    } else {
        logEnabled_.reset();
    }
    if (delegate_) delegate_->receivedLogSettings(*this);
}

void KXLogSettingsManager::messengerFailedToSend(KXMessenger&) {
    KXLogError("%s: Failed to send message to daemon.", __PRETTY_FUNCTION__);
}

void KXLogSettingsManager::messengerConnectionClosed(KXMessenger&) {
    KXLogWarning("%s: Connection to deamon was closed.", __PRETTY_FUNCTION__);
    if (delegate_) delegate_->logSettingsManagerDidFinish(*this);
}
