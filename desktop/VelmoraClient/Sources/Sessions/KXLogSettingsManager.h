#pragma once
// The log-settings session: the client's channel for the settings the sync
// service keeps (whether it keeps a log, the user-interface locale, whether
// idle sleep is disabled), on a connection of its own.
//
// Guarantees:
// - create() opens the session with the opening frame (ClientMessage
//   LOG_SETTINGS_BEGIN) followed by a GET_REQUEST, in that order; it answers
//   null, without trying to connect, while the service does not run.
// - logEnabled() changes only when a GET_RESPONSE arrives: it then holds the
//   answer's loggingEnabled, or is empty when the answer has none. Every
//   GET_RESPONSE is followed by receivedLogSettings(); frames of other types
//   and frames that do not parse are logged and ignored.
// - Each SET_REQUEST carries exactly one setting.
// - logSettingsManagerDidFinish() comes once, when the connection closes; the
//   session sends nothing afterwards, and the owner makes a new one when it
//   needs one.
// - The connection's life cycle is KXServiceSession's.
//
// Thread use: the thread that made it (its connection runs on that thread's
// loop), normally the main thread. The delegate is not retained.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/VelmoraClient/Sources/ServiceLink/KXServiceSession.h"

class KXLogSettingsManager;

class KXLogSettingsManagerDelegate {
public:
    virtual ~KXLogSettingsManagerDelegate() = default;
    // After every GET_RESPONSE, with logEnabled() already updated.
    virtual void receivedLogSettings(KXLogSettingsManager& manager) = 0;
    // The connection closed.
    virtual void logSettingsManagerDidFinish(KXLogSettingsManager& manager) = 0;
};

class KXLogSettingsManager : public KXServiceSession {
public:
    static std::shared_ptr<KXLogSettingsManager> create(KXLogSettingsManagerDelegate* delegate);
    ~KXLogSettingsManager() override;
    KXLogSettingsManager(const KXLogSettingsManager&) = delete;
    KXLogSettingsManager& operator=(const KXLogSettingsManager&) = delete;

    KXLogSettingsManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXLogSettingsManagerDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<KXMessenger>& messenger() const { return connection(); }

    // Asks the service again; the answer arrives as receivedLogSettings().
    void retrieveLogSettings();
    // The service's log switch as last reported; empty until an answer carries it.
    std::optional<bool> logEnabled() const { return logEnabled_; }
    // Asks the service to switch its log; logEnabled() follows the next answer.
    void setLogEnabled(bool enabled);
    // Sends nothing for an empty locale.
    void sendLocaleToDaemon(const std::string& locale);
    void sendSleepDisabledToDaemon(bool disabled);

    // KXMessengerDelegate
    void messengerReceivedData(KXMessenger& messenger, const std::vector<std::uint8_t>& data) override;

private:
    explicit KXLogSettingsManager(KXLogSettingsManagerDelegate* delegate);
    // KXServiceSession
    void sessionFailedToSend() override;
    void sessionClosed() override;
    void sendMessageToDaemon(const google::protobuf::MessageLite& message);

    KXLogSettingsManagerDelegate* delegate_;
    std::optional<bool> logEnabled_;
};
