/*
 * Ties one messenger at a time to a session, from taking it over to shutting it down. A connection
 * comes in through adopt(), which first drops the one held, and goes out through leave() or
 * forget(). Callbacks pass to the session's hooks only when they come from the messenger still
 * held.
 */
#include "desktop/VelmoraClient/Sources/ServiceLink/KXServiceSession.h"

#include <string>

#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"

KXServiceSession::~KXServiceSession() { leave(); }

bool KXServiceSession::connect() { return adopt(KXMessengerFactory::messengerForCurrentConfig()); }

bool KXServiceSession::adopt(std::shared_ptr<KXMessenger> messenger) {
    forget();
    if (!messenger) return false;
    messenger_ = std::move(messenger);
    // The flag counts for one connection; left true by the previous one, it would swallow the
    // close of this one.
    closeReported_ = false;
    messenger_->setDelegate(this);
    return true;
}

bool KXServiceSession::open() {
    if (!connect()) return false;
    sendOpening();
    return true;
}

KXServiceSession::SendResult KXServiceSession::sendOpening() {
    if (!opening_) return SendResult::NoConnection;
    VelmoraMessages::ClientMessage begin;
    begin.set_messagetype(*opening_);
    return send(begin);
}

KXServiceSession::SendResult KXServiceSession::send(const google::protobuf::MessageLite& message) {
    if (!messenger_) return SendResult::NoConnection;
    std::string bytes;
    if (!message.SerializeToString(&bytes)) return SendResult::NotSerialized;
    return messenger_->startSendingData(std::move(bytes)) ? SendResult::Sent : SendResult::Refused;
}

void KXServiceSession::leave() {
    if (!messenger_) return;
    // The delegate is cleared before the shutdown, so that ending the connection cannot call back
    // into this session.
    messenger_->setDelegate(nullptr);
    messenger_->shutdown();
}

void KXServiceSession::forget() {
    leave();
    messenger_.reset();
}

bool KXServiceSession::parseFrame(const KXMessenger::Bytes& data, google::protobuf::MessageLite& message,
                                  const char* where, const char* failureText) {
    bool parsed = false;
    // An oversized frame never reaches the parser and ends in the same error record as a malformed
    // one.
    if (data.size() <= kMaxFrameSize) {
        try {
            parsed = message.ParseFromArray(data.data(), static_cast<int>(data.size()));
        } catch (...) {
            parsed = false;
        }
    }
    if (!parsed) KXLogError("%s: %s", where, failureText);
    return parsed;
}

void KXServiceSession::messengerFailedToSend(KXMessenger& messenger) {
    if (&messenger != messenger_.get()) return;
    sessionFailedToSend();  // last use of this object
}

void KXServiceSession::messengerConnectionClosed(KXMessenger& messenger) {
    if (&messenger != messenger_.get() || closeReported_) return;
    // Set before the hook, because the hook may destroy this object.
    closeReported_ = true;
    sessionClosed();  // last use of this object
}
