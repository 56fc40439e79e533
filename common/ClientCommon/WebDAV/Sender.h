#pragma once
// The request senders of a connection: they build each request record, send
// it through the connection's transport with a fixed number of attempts, add
// the connection headers of their mode, map the HTTP status to an error, and
// keep the HTTP connection alive between requests with heartbeats.
//
// Guarantees:
// - A request holds the connection's send lock from before its first attempt
//   until after the keep-alive bookkeeping, so requests of all senders of a
//   connection, heartbeats included, never overlap.
// - Only CONNECTION_ERROR is retried, at once: a transport that could not
//   connect, or got no answer in time, or a server status of 500 or more
//   other than 507. A 507 is OUT_OF_SPACE and ends the request. Every other
//   outcome ends it at once.
// - A request whose every attempt went without an answer ends with
//   Error::noAnswer() (a CONNECTION_ERROR that says so). From then on the
//   connection's heartbeats and close requests are not sent (they would only
//   wait out their limits on a silent watch) until a request of any of its
//   senders gets an answer again.
// - Status mapping: 2xx success; 404 NOT_FOUND; 507 OUT_OF_SPACE; below 200
//   and any other 3xx or 4xx HTTP_STATUS_ERROR. An error never carries the
//   response.
// - A cancelled transfer on a connection with a pre-shared key closes the
//   transport's sockets and pauses 500 ms (send lock held) before it returns.
// - Every callback a sender gives the transport answers CANCEL once the
//   connection is terminated.
// - Senders are made and held by shared pointers. The public operations may
//   be called from any thread; nothing here throws except std::bad_alloc,
//   nothing logs.

#include <cstdint>
#include <memory>

#include "common/ClientCommon/WebDAV/Connection.h"
#include "common/ClientCommon/WebDAV/HeartbeatLoop.h"

namespace WebDav {

struct Connection::RequestSettings {
    enum Mode : int32_t {
        MODE_PLAIN = 0,
        // "Connection: keep-alive", "Keep-Alive: timeout=N"; heartbeats armed after.
        MODE_KEEP_ALIVE = 1,
        // As keep-alive, and never sent while keep-alive is off.
        MODE_HEARTBEAT = 2,
        // "Connection: close"; keep-alive off after.
        MODE_CLOSE = 3,
    };

    int32_t mode = MODE_PLAIN;
    // Seconds, sent in "Keep-Alive" and halved for the heartbeat delay.
    uint32_t keepAliveTimeout = 20;
    uint64_t attempts = 3;
};

class Connection::BasicSender : public RequestsSender {
public:
    explicit BasicSender(std::shared_ptr<SharedData> sharedData);
    ~BasicSender() override;

    KX::Result<std::vector<PropertySet>, Error> performPropFindRequest(const Path& path, const uint8_t& depth,
                                                                       const uint32_t& flags,
                                                                       const CancellationCallback& cancel) override;
    Result<Bytes> performGetRequest(const Path& path, const CancellationCallback& cancel) override;
    Result<bool> performHeadRequest(const Path& path, const CancellationCallback& cancel) override;
    Result<> performPutRequest(const Path& path, const Bytes& body, const CancellationCallback& cancel) override;
    Result<uint64_t> performPutRequest(const Path& path, const std::shared_ptr<KX::InputStream>& stream,
                                       const SendingCallback& sending) override;
    Result<> performMakeCollectionRequest(const Path& path, const CancellationCallback& cancel) override;
    Result<> performDeleteRequest(const Path& path, const CancellationCallback& cancel) override;

    virtual RequestSettings getDefaultRequestSettings() const;

    // A HEAD of "/personal" in heartbeat mode, one attempt.
    Result<> performHeartbeatRequest();
    void stopHeartBeatLoop();

    // The PROPFIND request body naming the properties of FLAGS.
    static Bytes makePropFindBody(uint32_t flags);

protected:
    KX::Result<std::vector<PropertySet>, Error> doPerformPropFindRequest(const Path& path, const uint8_t& depth,
                                                                         const uint32_t& flags,
                                                                         const CancellationCallback& cancel,
                                                                         const RequestSettings& settings);
    Result<Bytes> doPerformGetRequest(const Path& path, const CancellationCallback& cancel,
                                      const RequestSettings& settings);
    Result<bool> doPerformHeadRequest(const Path& path, const CancellationCallback& cancel,
                                      const RequestSettings& settings);
    Result<> doPerformPutRequest(const Path& path, const Bytes& body, const CancellationCallback& cancel,
                                 const RequestSettings& settings);
    Result<uint64_t> doPerformPutRequest(const Path& path, const std::shared_ptr<KX::InputStream>& stream,
                                         const SendingCallback& sending, const RequestSettings& settings);
    Result<> doPerformMakeCollectionRequest(const Path& path, const CancellationCallback& cancel,
                                            const RequestSettings& settings);
    Result<> doPerformDeleteRequest(const Path& path, const CancellationCallback& cancel,
                                    const RequestSettings& settings);

    // The send lock, the heartbeat gate and the keep-alive bookkeeping around
    // doSendRequest.
    template <class R>
    Result<Response> sendRequest(R& request, const RequestSettings& settings);
    // The attempt loop and the status mapping.
    template <class R>
    Result<Response> doSendRequest(R& request, const RequestSettings& settings);
    // A status of 500 or more, other than 507, becomes CONNECTION_ERROR,
    // keeping the status and what REQUEST was (Error::serverError).
    void handleRequestResult(Result<Response>& result, Error::Request request) const;

    const std::shared_ptr<SharedData> sharedData;

    // The last request left its connection open for the next (keep-alive).
    bool keepAliveActive() const { return keepAliveActive_; }

private:
    template <class R>
    R makeRequest(const Path& path, const CancellationCallback& cancel) const;
    void updateKeepAlive(const Result<Response>& result, const RequestSettings& settings);
    // Keeps the connection's `unanswered` mark (send lock held).
    void noteAnswer(const Result<Response>& result);
    KX::SimpleResult<Error> ensureInitialised();
    static Result<Response> evaluate(const Result<Response>& last);

    bool keepAliveActive_ = false;
    const std::shared_ptr<HeartbeatLoop> heartbeatLoop_;
};

class Connection::SessionSender : public BasicSender {
public:
    using BasicSender::BasicSender;
    // Keep-alive, 20 s, 3 attempts.
    RequestSettings getDefaultRequestSettings() const override;
    // A HEAD of "/personal" with "Connection: close", one attempt; its result
    // is dropped. Keep-alive is off afterwards. Sent only while keep-alive is
    // on: after a request that lost its connection (or none at all) there is
    // nothing to close, and a watch that went away is not waited for again;
    // nor after a request of the connection went unanswered (see above).
    virtual void sendCloseConnectionRequest();
};

class Connection::DefaultSessionSender final : public SessionSender {
public:
    static std::shared_ptr<DefaultSessionSender> createPtr(const std::shared_ptr<SharedData>& sharedData);
    using SessionSender::SessionSender;
};

class Connection::TransferSessionSender final : public SessionSender {
public:
    static std::shared_ptr<TransferSessionSender> createPtr(const std::shared_ptr<SharedData>& sharedData);
    using SessionSender::SessionSender;
};

}  // namespace WebDav
