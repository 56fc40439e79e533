#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonCommunicationManager.h"

#include "desktop/VelmoraClient/Sources/Logging/KXLog.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Preferences/KXPreferences.h"

std::shared_ptr<KXDaemonCommunicationManager> KXDaemonCommunicationManager::create(
    std::shared_ptr<KXMessenger> messenger, const std::optional<std::string>& userAgent,
    KXDaemonCommunicationManagerDelegate* delegate) {
    if (!messenger) return nullptr;
    std::shared_ptr<KXDaemonCommunicationManager> manager(
        new KXDaemonCommunicationManager(std::move(messenger), delegate));
    manager->messenger_->setDelegate(manager.get());
    if (userAgent) manager->userAgent_ = *userAgent;
    return manager;
}

KXDaemonCommunicationManager::~KXDaemonCommunicationManager() {
    messenger_->setDelegate(nullptr);
    messenger_->shutdown();
}

void KXDaemonCommunicationManager::sendMessage(const VelmoraMessages::ClientMessage& message) {
    message_.CopyFrom(message);
    const std::string& language = KXPreferences::sharedPreferences()->actualLanguage();
    if (OptString locale = KXLanguageHelper::getLocaleFromLanguageCode(language)) {
        message_.mutable_uiresponse()->set_locale(*locale);
    } else {
        KXLogError("%s: Can not get locale from current language code: %s", __PRETTY_FUNCTION__, language.c_str());
    }
    std::string bytes;
    if (!message_.SerializeToString(&bytes)) {
        KXLogError("%s: Failed to serialize message. Sending aborted.", __PRETTY_FUNCTION__);
        return;
    }
    messenger_->startSendingData(std::string_view(bytes));
}

void KXDaemonCommunicationManager::messengerReceivedData(KXMessenger&, const std::vector<std::uint8_t>& data) {
    VelmoraMessages::ServiceMessage message;
    if (!message.ParseFromArray(data.data(), static_cast<int>(data.size()))) {
        KXLogError("%s: Failed to parse message from deamon.", __PRETTY_FUNCTION__);
        return;
    }
    if (!message.has_jsapiresponse()) return;
    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->daemonCommunicationManagerReceivedJSAPIResponse(*this, message.jsapiresponse());
}

void KXDaemonCommunicationManager::messengerFailedToSend(KXMessenger&) { reportConnectionError(); }

void KXDaemonCommunicationManager::messengerConnectionClosed(KXMessenger&) { reportConnectionError(); }

void KXDaemonCommunicationManager::reportConnectionError() {
    if (errorReported_) return;
    errorReported_ = true;
    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->daemonCommunicationManagerConnectionError(*this);
}
