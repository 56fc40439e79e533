/*
 * Keeps the service's last reported dongles and sync state, and tells a delegate after each status
 * frame it can parse. create() connects and sends the opening frame, after which the listener only
 * receives. A failed send or a closed connection stops the session and is reported to the delegate
 * once.
 */
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"

#include "common/Messages/ServiceStatusMessage.pb.h"
#include "common/Logging/KXLog.h"

std::shared_ptr<KXDaemonStatusListener> KXDaemonStatusListener::create(KXDaemonStatusListenerDelegate* delegate) {
    std::shared_ptr<KXDaemonStatusListener> listener(new KXDaemonStatusListener(delegate));
    // Without a reachable service the caller gets null, and the delegate hears nothing.
    if (!listener->connect()) return nullptr;
    listener->start();
    return listener;
}

KXDaemonStatusListener::KXDaemonStatusListener(KXDaemonStatusListenerDelegate* delegate)
    : KXServiceSession(VelmoraMessages::ClientMessage_MessageType_SERVICE_STATUS_BEGIN), delegate_(delegate) {}

KXDaemonStatusListener::~KXDaemonStatusListener() { stop(); }

void KXDaemonStatusListener::start() {
    // A listener starts once: stop() leaves the messenger held, so connection() alone would not
    // prevent a second start.
    if (everStarted_ || !connection()) return;
    everStarted_ = true;
    started_ = true;
    // A refused frame can only mean a connection that is already gone, whose
    // close is reported by the connection itself.
    if (sendOpening() == SendResult::NotSerialized) {
        started_ = false;
        KXLogError("%s: Failed to serialize message. Sending aborted.", __PRETTY_FUNCTION__);
    }
}

void KXDaemonStatusListener::stop() {
    if (!started_) return;
    leave();
    started_ = false;
}

void KXDaemonStatusListener::stopAndReport() {
    // Stopping comes first, so the connection is already left when the delegate is told, and no
    // later close arrives from it.
    stop();
    if (errorReported_) return;
    errorReported_ = true;
    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->daemonStatusListenerConnectionError(*this);
}

void KXDaemonStatusListener::messengerReceivedData(KXMessenger&, const std::vector<std::uint8_t>& data) {
    VelmoraMessages::ServiceStatusMessage message;
    if (!parseFrame(data, message, __PRETTY_FUNCTION__, "Failed to parse message from daemon.")) return;

    std::vector<KXDongleInfo> dongles;
    dongles.reserve(static_cast<std::size_t>(message.dongles_size()));
    for (const auto& dongle : message.dongles()) {
        // A version part the service left out counts as 0.
        dongles.push_back(KXDongleInfo::infoWithMajorVersionMinorVersionType(
            dongle.has_majorversion() ? dongle.majorversion() : 0,
            dongle.has_minorversion() ? dongle.minorversion() : 0, static_cast<int>(dongle.dongletype())));
    }
    dongleConnected_ = !dongles.empty();
    // Each frame replaces the whole list, so a frame without dongles empties it.
    dongles_ = std::move(dongles);

    // A frame without sync status leaves the previous sync values in place, while one that has it
    // but names no transport resets the transport to unknown.
    if (message.has_syncstatus()) {
        const auto& sync = message.syncstatus();
        performingBackgroundSync_ = sync.syncinginbackground();
        syncTransport_ = sync.has_transport() ? static_cast<int>(sync.transport()) : kUnknownTransport;
    }

    // Last use of this object: the delegate may release it.
    if (delegate_) delegate_->daemonStatusListenerStatusChanged(*this);
}

void KXDaemonStatusListener::sessionFailedToSend() {
    KXLogError("%s: Init message sent failed.", __PRETTY_FUNCTION__);
    // The base keeps the connection up after a failed send; this listener gives it up.
    stopAndReport();
}

void KXDaemonStatusListener::sessionClosed() {
    KXLogWarning("%s: Connection to daemon closed.", __PRETTY_FUNCTION__);
    stopAndReport();
}
