#pragma once
// The client's link to the WebDAV server of one watch: it holds the
// parameters and its own transport, and hands out sessions, each with one
// request sender.
//
// Guarantees:
// - At most one request of a connection is on the wire at any time: every
//   request, with all its attempts, holds the connection's send lock, and so
//   do terminate() (its transport reset), closeActiveSockets() and the
//   release of a session. terminate() therefore returns only after a request
//   in progress has ended; such a request stops at its next poll, because
//   every callback of the connection's requests answers CANCEL once the
//   connection is terminated.
// - A terminated connection stays terminated and never touches its transport
//   again: every later attempt fails with CONNECTION_ERROR.
// - Each connection works on a transport instance of its own
//   (NativeAPI::createInstance of the one given), so terminating one
//   connection never disturbs another made over the same transport.
// - Lock order: the send lock, then the data lock; never the reverse.
// - The current session has no lock: create, reset or read it from one
//   thread at a time. Nothing here throws except std::bad_alloc, nothing logs.

#include <memory>
#include <mutex>

#include "common/ClientCommon/WebDAV/NativeAPI.h"
#include "common/ClientCommon/WebDAV/Types.h"

namespace WebDav {

class Connection {
public:
    struct SharedData;
    class Helper;
    class HeartbeatLoop;
    struct RequestSettings;
    class BasicSender;
    class SessionSender;
    class DefaultSessionSender;
    class TransferSessionSender;
    class InternalSession;

    // Null for a null NATIVEAPI or when it makes no instance.
    static std::shared_ptr<Connection> createPtr(const ConnectionParams& params,
                                                 const std::shared_ptr<NativeAPI>& nativeAPI);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const ConnectionParams& getParams() const;
    // True the first time, false when already terminated.
    bool terminate();
    bool isTerminated() const;
    void closeActiveSockets();

    // A new default session (heartbeats keep its HTTP connection alive); it
    // becomes the current session. The former current session is released.
    std::shared_ptr<Session> createDefaultSession();
    // A new transfer session owned by the caller; its release sends the
    // close request. The current session is released and none is current.
    std::shared_ptr<Session> createTransferSession();
    void resetSession();
    std::shared_ptr<Session> currentSession() const;

private:
    explicit Connection(std::shared_ptr<SharedData> sharedData);

    std::shared_ptr<SharedData> sharedData_;
    std::shared_ptr<Session> session_;
};

struct Connection::SharedData {
    SharedData(const ConnectionParams& params, std::shared_ptr<NativeAPI> nativeAPI)
        : params(params), nativeAPI(std::move(nativeAPI)) {}

    // CONNECTION_ERROR once terminated.
    KX::SimpleResult<Error> checkTermination();

    const ConnectionParams params;
    const std::shared_ptr<NativeAPI> nativeAPI;
    // Guards `initialised` and `terminated`.
    std::recursive_mutex dataMutex;
    // Serialises all traffic of the connection.
    std::recursive_mutex sendMutex;
    bool initialised = false;
    bool terminated = false;
    // Set once a request used all its attempts without an answer, cleared
    // once a request gets one (guarded by sendMutex).
    bool unanswered = false;
};

// The callbacks every request of a sender carries: they answer CANCEL as
// soon as the connection is terminated, else the caller's answer (CONTINUE
// for an empty callback).
class Connection::Helper {
public:
    static KX::CancellationResult cancellationCallbackProxy(const CancellationCallback& callback,
                                                            SharedData& sharedData);
    static KX::CancellationResult sendingCallbackProxy(const SendingCallback& callback, SharedData& sharedData,
                                                       unsigned long count);
};

}  // namespace WebDav
