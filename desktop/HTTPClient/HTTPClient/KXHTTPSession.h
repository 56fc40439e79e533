#pragma once
// A synchronous HTTP session: its requests run one at a time, in the order
// asked, on its own serial task queue "com.korvex.KXHTTPClient" (width 1),
// over one KXCurlSession that keeps one connection open between requests.
//
// Guarantees:
// - performReguest() and closeSockets() block the caller until the queue has
//   done the work; callable from any thread except the session's own queue
//   (there they fail at once with KXHTTPRequestErrorNoRequest instead of
//   waiting for themselves). Different sessions run in parallel.
// - A completed transfer is success whatever its HTTP status (read it from
//   the request); every failure is a platform::Error of KXHTTPErrors.
// - Cancellation is the request's progress block answering false: the
//   transfer stops at its next poll (within about a second), code 6.
// - Releasing the session lets the queued work finish, then releases the curl
//   session (closing its connection) on the queue.
// Nothing is retried here.

#include "desktop/HTTPClient/HTTPClient/KXCurlSession.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPRequest.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPSessionParams.h"
#include "platform/base/Expected.h"
#include "platform/base/TaskQueue.h"

#include <memory>

class KXHTTPSession {
public:
    static constexpr const char* kQueueName = "com.korvex.KXHTTPClient";

    // initWithParams: the curl session is made on the queue.
    static std::shared_ptr<KXHTTPSession> create(std::shared_ptr<const KXHTTPSessionParams> params);
    ~KXHTTPSession();
    KXHTTPSession(const KXHTTPSession&) = delete;
    KXHTTPSession& operator=(const KXHTTPSession&) = delete;

    // Success when the transfer completed, else the error.
    platform::Expected<void> performReguest(const std::shared_ptr<KXHTTPRequest>& request);
    // The next request opens a new connection.
    void closeSockets();

    const std::shared_ptr<const KXHTTPSessionParams>& params() const { return params_; }

    // What only the queue touches.
    struct Context {
        std::unique_ptr<KXCurlSession> curlSession;
    };

private:
    explicit KXHTTPSession(std::shared_ptr<const KXHTTPSessionParams> params);

    std::shared_ptr<const KXHTTPSessionParams> params_;
    std::shared_ptr<platform::TaskQueue> queue_;
    std::shared_ptr<Context> context_;
};
