#pragma once
// The JavaScript-API session: the web window's channel to the sync service for
// the page requests the client does not answer itself.
//
// The web window writes each request on messenger() as one ClientMessage frame
// of type JSAPI_REQUEST; there is no opening frame. The manager parses every
// frame the service sends as a ServiceMessage and hands each jsAPIResponse on.
//
// Guarantees:
// - Answers reach the delegate in arrival order, one call each. Answers are
//   not paired with requests. A ServiceMessage without jsAPIResponse calls
//   nothing; a frame that does not parse is logged and dropped, and the
//   session goes on.
// - daemonCommunicationManagerConnectionError() comes at most once per
//   manager: on the first failed send or the close of the connection,
//   whichever comes first. The manager never reconnects; the owner drops it.
// - The user agent given at creation is kept but carried in no frame. The
//   user's language and its locale are given at creation too: the session
//   asks nothing of the client shell.
// - The delegate may release the manager from inside either call.
// - The connection's life cycle is KXServiceSession's.
//
// Thread use: the thread whose loop runs the messenger, normally the main
// thread. The delegate is not retained.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Messages/ClientMessage.pb.h"
#include "common/Messages/ServiceMessage.pb.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXServiceSession.h"

class KXDaemonCommunicationManager;

class KXDaemonCommunicationManagerDelegate {
public:
    virtual ~KXDaemonCommunicationManagerDelegate() = default;
    // A jsAPIResponse arrived; RESPONSE is valid only during the call.
    virtual void daemonCommunicationManagerReceivedJSAPIResponse(
        KXDaemonCommunicationManager& manager, const VelmoraMessages::ServiceMessage_JSAPIResponse& response) = 0;
    // A frame could not be sent or the connection closed.
    virtual void daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager& manager) = 0;
};

class KXDaemonCommunicationManager : public KXServiceSession {
public:
    // The user's language of this run ("en-GB") and its locale ("en_GB"),
    // none when the language has none.
    struct Language {
        std::string code;
        std::optional<std::string> locale;
    };

    // Takes over MESSENGER (from KXMessengerFactory) and becomes its delegate.
    // Null when MESSENGER is null.
    static std::shared_ptr<KXDaemonCommunicationManager> create(std::shared_ptr<KXMessenger> messenger,
                                                                const std::optional<std::string>& userAgent,
                                                                Language language,
                                                                KXDaemonCommunicationManagerDelegate* delegate);
    ~KXDaemonCommunicationManager() override;
    KXDaemonCommunicationManager(const KXDaemonCommunicationManager&) = delete;
    KXDaemonCommunicationManager& operator=(const KXDaemonCommunicationManager&) = delete;

    // The connection, on which the web window sends each request frame.
    const std::shared_ptr<KXMessenger>& messenger() const { return connection(); }
    KXDaemonCommunicationManagerDelegate* delegate() const { return delegate_; }
    const std::string& userAgent() const { return userAgent_; }
    const Language& language() const { return language_; }
    // The last frame built by sendMessage().
    const VelmoraMessages::ClientMessage& message() const { return message_; }

    // Sends a copy of MESSAGE whose uiResponse.locale is the locale of the
    // user's language given at creation (left as given when that language
    // has none).
    void sendMessage(const VelmoraMessages::ClientMessage& message);

    // KXMessengerDelegate
    void messengerReceivedData(KXMessenger& messenger, const std::vector<std::uint8_t>& data) override;

private:
    KXDaemonCommunicationManager(Language language, KXDaemonCommunicationManagerDelegate* delegate);
    // KXServiceSession: both end the session for its owner.
    void sessionFailedToSend() override { reportConnectionError(); }
    void sessionClosed() override { reportConnectionError(); }
    void reportConnectionError();

    KXDaemonCommunicationManagerDelegate* delegate_;
    VelmoraMessages::ClientMessage message_;
    std::string userAgent_;
    Language language_;
    bool errorReported_ = false;
};
