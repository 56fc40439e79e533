/*
 * Relays client messages to the service and the service's JavaScript-API answers to a delegate. It
 * runs on a connection handed to create() and has no opening type, so the first frame is whatever
 * its user sends. Outgoing messages get the user's locale on the way; incoming frames are parsed
 * and passed on within the callback. A failed send and a closed connection meet in one report to
 * the delegate.
 */
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonCommunicationManager.h"

#include "common/Logging/KXLog.h"

std::shared_ptr<KXDaemonCommunicationManager> KXDaemonCommunicationManager::create(
    std::shared_ptr<KXMessenger> messenger, const std::optional<std::string>& userAgent, Language language,
    KXDaemonCommunicationManagerDelegate* delegate) {
    if (!messenger) return nullptr;
    std::shared_ptr<KXDaemonCommunicationManager> manager(
        new KXDaemonCommunicationManager(std::move(language), delegate));
    manager->adopt(std::move(messenger));
    if (userAgent) manager->userAgent_ = *userAgent;
    return manager;
}

KXDaemonCommunicationManager::KXDaemonCommunicationManager(Language language,
                                                           KXDaemonCommunicationManagerDelegate* delegate)
    : KXServiceSession(std::nullopt), delegate_(delegate), language_(std::move(language)) {}

KXDaemonCommunicationManager::~KXDaemonCommunicationManager() = default;

void KXDaemonCommunicationManager::sendMessage(const VelmoraMessages::ClientMessage& message) {
    // The copy leaves the caller's message untouched and is what message() answers afterwards.
    message_.CopyFrom(message);
    if (language_.locale) {
        // mutable_uiresponse() creates the submessage when the caller set none, so with a known
        // locale the frame carries a uiResponse either way.
        message_.mutable_uiresponse()->set_locale(*language_.locale);
    } else {
        KXLogError("%s: Can not get locale from current language code: %s", __PRETTY_FUNCTION__,
                   language_.code.c_str());
    }
    if (send(message_) == SendResult::NotSerialized)
        KXLogError("%s: Failed to serialize message. Sending aborted.", __PRETTY_FUNCTION__);
}

void KXDaemonCommunicationManager::messengerReceivedData(KXMessenger&, const std::vector<std::uint8_t>& data) {
    VelmoraMessages::ServiceMessage message;
    if (!parseFrame(data, message, __PRETTY_FUNCTION__, "Failed to parse message from deamon.")) return;
    if (!message.has_jsapiresponse()) return;
    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->daemonCommunicationManagerReceivedJSAPIResponse(*this, message.jsapiresponse());
}

void KXDaemonCommunicationManager::reportConnectionError() {
    if (errorReported_) return;
    // Set before the call, since the object may be gone after it. A failed send followed by a
    // close thus gives one report.
    errorReported_ = true;
    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->daemonCommunicationManagerConnectionError(*this);
}
