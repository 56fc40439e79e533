#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"

#include <string>

#include "common/Messages/ClientMessage.pb.h"
#include "common/Messages/ServiceStatusMessage.pb.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLog.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"

std::shared_ptr<KXDaemonStatusListener> KXDaemonStatusListener::create(KXDaemonStatusListenerDelegate* delegate) {
    std::shared_ptr<KXMessenger> messenger = KXMessengerFactory::messengerForCurrentConfig();
    if (!messenger) return nullptr;
    std::shared_ptr<KXDaemonStatusListener> listener(new KXDaemonStatusListener(delegate));
    listener->messenger_ = std::move(messenger);
    listener->messenger_->setDelegate(listener.get());
    listener->start();
    return listener;
}

KXDaemonStatusListener::~KXDaemonStatusListener() {
    stop();
    if (messenger_) messenger_->setDelegate(nullptr);
}

void KXDaemonStatusListener::start() {
    if (everStarted_ || !messenger_) return;
    everStarted_ = true;

    VelmoraMessages::ClientMessage begin;
    begin.set_messagetype(VelmoraMessages::ClientMessage_MessageType_SERVICE_STATUS_BEGIN);
    std::string bytes;
    if (!begin.SerializeToString(&bytes)) {
        KXLogError("%s: Failed to serialize message. Sending aborted.", __PRETTY_FUNCTION__);
        return;
    }
    started_ = true;
    // A refused frame can only mean a connection that is already gone, whose
    // close is reported by the connection itself.
    messenger_->startSendingData(std::string_view(bytes));
}

void KXDaemonStatusListener::stop() {
    if (!started_) return;
    messenger_->setDelegate(nullptr);
    messenger_->shutdown();
    started_ = false;
}

void KXDaemonStatusListener::stopAndReport() {
    stop();
    if (errorReported_) return;
    errorReported_ = true;
    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->daemonStatusListenerConnectionError(*this);
}

void KXDaemonStatusListener::messengerReceivedData(KXMessenger&, const std::vector<std::uint8_t>& data) {
    VelmoraMessages::ServiceStatusMessage message;
    if (!message.ParseFromArray(data.data(), static_cast<int>(data.size()))) {
        KXLogError("%s: Failed to parse message from daemon.", __PRETTY_FUNCTION__);
        return;
    }

    std::vector<KXDongleInfo> dongles;
    dongles.reserve(static_cast<std::size_t>(message.dongles_size()));
    for (const auto& dongle : message.dongles()) {
        dongles.push_back(KXDongleInfo::infoWithMajorVersionMinorVersionType(
            dongle.has_majorversion() ? dongle.majorversion() : 0,
            dongle.has_minorversion() ? dongle.minorversion() : 0, static_cast<int>(dongle.dongletype())));
    }
    dongleConnected_ = !dongles.empty();
    dongles_ = std::move(dongles);

    if (message.has_syncstatus()) {
        const auto& sync = message.syncstatus();
        performingBackgroundSync_ = sync.syncinginbackground();
        syncTransport_ = sync.has_transport() ? static_cast<int>(sync.transport()) : kUnknownTransport;
    }

    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->daemonStatusListenerStatusChanged(*this);
}

void KXDaemonStatusListener::messengerFailedToSend(KXMessenger&) {
    KXLogError("%s: Init message sent failed.", __PRETTY_FUNCTION__);
    stopAndReport();
}

void KXDaemonStatusListener::messengerConnectionClosed(KXMessenger&) {
    KXLogWarning("%s: Connection to daemon closed.", __PRETTY_FUNCTION__);
    stopAndReport();
}
