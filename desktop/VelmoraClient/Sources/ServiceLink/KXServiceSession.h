#pragma once
// The life cycle every service session shares. The status, log-settings,
// JavaScript-API, logger and analytics sessions are built on it; a new kind of
// session is too.
//
// Guarantees:
// - A session holds at most one connection at a time: one it gets from
//   KXMessengerFactory (connect(); none while the service does not run, and
//   then no attempt to connect) or one it is handed (adopt()). It is the
//   connection's delegate while it holds it.
// - A session made with an opening type starts every connection with the
//   ClientMessage of that type (open(), or connect() then sendOpening()),
//   before any other frame it sends; a session without one sends none.
// - send() hands one message to the connection as one frame. A message that
//   does not serialise is not sent and send() answers NotSerialized; the
//   session words the report. A frame the connection refuses (it has ended)
//   is not reported here: the end of the connection is.
// - parseFrame() parses a received frame into a message. A frame longer than
//   kMaxFrameSize, or one that does not parse (a required field missing, an
//   unknown enumeration value), answers false and is logged at error level
//   as "WHERE: TEXT"; nothing is thrown.
// - sessionClosed() comes at most once per connection, when the service or
//   the socket ends it; never after leave() or forget(), never after the
//   session is destroyed. sessionFailedToSend() comes once for every frame
//   the connection could not write (the connection stays up).
// - Release inside a callback: the base does nothing more with the session
//   after it calls a hook, so a hook (or the owner it reports to) may release
//   the session there; the connection keeps itself alive until its own call
//   returns. Destruction leaves the connection (its delegate cleared, shut
//   down), wherever it happens.
//
// Thread use: not thread-safe. A session belongs to the thread whose loop runs
// its connection (connect() makes it on the calling thread's loop), and every
// hook comes on that thread. A session that callers reach from several
// threads serialises its own calls.

#include <cstddef>
#include <memory>
#include <optional>

#include "common/Messages/ClientMessage.pb.h"
#include "desktop/KorvexMacToolkit/KXMessenger.h"

namespace google::protobuf {
class MessageLite;
}

class KXServiceSession : public KXMessengerDelegate {
public:
    using OpeningType = VelmoraMessages::ClientMessage_MessageType;
    enum class SendResult { Sent, NotSerialized, NoConnection, Refused };

    // Longest frame parseFrame() takes.
    static constexpr std::size_t kMaxFrameSize = KXMessenger::kMaxFrameSize;

    ~KXServiceSession() override;
    KXServiceSession(const KXServiceSession&) = delete;
    KXServiceSession& operator=(const KXServiceSession&) = delete;

    // KXMessengerDelegate. Received frames are dropped unless a session reads
    // them: it overrides messengerReceivedData() and parses with parseFrame().
    void messengerReceivedData(KXMessenger&, const KXMessenger::Bytes&) override {}
    void messengerFailedToSend(KXMessenger& messenger) final;
    void messengerConnectionClosed(KXMessenger& messenger) final;

protected:
    explicit KXServiceSession(std::optional<OpeningType> opening) : opening_(opening) {}

    // Leaves a connection still held, then takes a new one from the factory.
    // False while the service does not run or cannot be reached.
    bool connect();
    // The same with a connection the caller got; false for none.
    bool adopt(std::shared_ptr<KXMessenger> messenger);
    // connect(), then the opening frame.
    bool open();
    // The opening frame on the connection held (NoConnection without one or
    // without an opening type).
    SendResult sendOpening();
    SendResult send(const google::protobuf::MessageLite& message);

    // Leaves the connection: no more hooks, the connection shut down. The
    // messenger object stays held (connection() still answers it).
    void leave();
    // leave(), then lets the messenger go.
    void forget();

    // The connection held, alive or not; null when none is.
    const std::shared_ptr<KXMessenger>& connection() const { return messenger_; }
    // A connection is held and has not ended.
    bool isConnected() const { return messenger_ && messenger_->isAlive(); }

    static bool parseFrame(const KXMessenger::Bytes& data, google::protobuf::MessageLite& message, const char* where,
                           const char* failureText);

    // Hooks, each the last thing the base does with the session.
    virtual void sessionFailedToSend() {}
    virtual void sessionClosed() {}

private:
    const std::optional<OpeningType> opening_;
    std::shared_ptr<KXMessenger> messenger_;
    bool closeReported_ = false;  // for the connection held
};
