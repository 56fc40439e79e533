#pragma once
// The status session: follows the sync service's status on a connection of
// its own and keeps the latest dongle list, whether a dongle is connected,
// whether a background sync runs and over which transport.
//
// Guarantees:
// - create() answers null, without trying to connect, while the service does
//   not run (or when the connection cannot be made). Otherwise the session is
//   open: its first frame is the opening ClientMessage SERVICE_STATUS_BEGIN,
//   and it sends nothing else.
// - Before the first status message: dongles() is empty (no value),
//   dongleConnected() true, performingBackgroundSync() false,
//   syncTransport() 4.
// - Each status message that parses replaces the state as a whole, then
//   daemonStatusListenerStatusChanged() follows. dongleConnected() is true
//   exactly when the message lists a dongle (the message's own
//   dongleConnected field is not consulted). A message without syncStatus
//   keeps performingBackgroundSync() and syncTransport(); a sync status
//   without a transport (or with one this client does not know) gives
//   transport 4.
// - A frame that does not parse (also one missing a required field) is logged
//   and changes nothing; the session stays open.
// - daemonStatusListenerConnectionError() comes at most once, after the
//   listener stopped: when the connection closed or the opening frame could
//   not be sent. The listener is never restarted; it keeps reporting its last
//   values until released, and the owner makes a new one.
// - The delegate may release the listener from inside either call.
// - The connection's life cycle is KXServiceSession's.
//
// Thread use: the thread that made it (its connection runs on that thread's
// loop), normally the main thread. The delegate is not retained.

#include <memory>
#include <optional>
#include <vector>

#include "desktop/VelmoraClient/Sources/ServiceLink/KXServiceSession.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDongleInfo.h"

class KXDaemonStatusListener;

class KXDaemonStatusListenerDelegate {
public:
    virtual ~KXDaemonStatusListenerDelegate() = default;
    // After every status message that parsed, with the state already updated.
    virtual void daemonStatusListenerStatusChanged(KXDaemonStatusListener&) {}
    // The connection closed or the opening frame could not be sent; the
    // listener has stopped.
    virtual void daemonStatusListenerConnectionError(KXDaemonStatusListener&) {}
};

class KXDaemonStatusListener : public KXServiceSession {
public:
    // The transport reported while none is known.
    static constexpr int kUnknownTransport = 4;

    static std::shared_ptr<KXDaemonStatusListener> create(KXDaemonStatusListenerDelegate* delegate);
    ~KXDaemonStatusListener() override;
    KXDaemonStatusListener(const KXDaemonStatusListener&) = delete;
    KXDaemonStatusListener& operator=(const KXDaemonStatusListener&) = delete;

    // Sends the opening frame; does nothing when already started or stopped.
    void start();
    // Leaves the connection (once); the listener keeps its last values.
    void stop();
    bool started() const { return started_; }

    KXDaemonStatusListenerDelegate* delegate() const { return delegate_; }
    const std::shared_ptr<KXMessenger>& messenger() const { return connection(); }

    // From the last status message, in message order; no value before the first.
    const std::optional<std::vector<KXDongleInfo>>& dongles() const { return dongles_; }
    bool dongleConnected() const { return dongleConnected_; }
    bool performingBackgroundSync() const { return performingBackgroundSync_; }
    // Always false: nothing reports a change of the dongle's status.
    bool dongleStatusChanged() const { return false; }
    // 1 USB dongle, 2 native Bluetooth LE, 3 tracker on USB, 4 unknown.
    int syncTransport() const { return syncTransport_; }

    // KXMessengerDelegate
    void messengerReceivedData(KXMessenger& messenger, const std::vector<std::uint8_t>& data) override;

private:
    explicit KXDaemonStatusListener(KXDaemonStatusListenerDelegate* delegate);
    // KXServiceSession
    void sessionFailedToSend() override;
    void sessionClosed() override;
    // stop(), then the one connection-error report.
    void stopAndReport();

    KXDaemonStatusListenerDelegate* delegate_;
    bool started_ = false;
    bool everStarted_ = false;
    bool errorReported_ = false;
    std::optional<std::vector<KXDongleInfo>> dongles_;
    bool dongleConnected_ = true;
    bool performingBackgroundSync_ = false;
    int syncTransport_ = kUnknownTransport;
};
