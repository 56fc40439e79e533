#pragma once
// One libcurl handle, reused for every request of an HTTP session so that
// consecutive requests share one connection (and TLS session). Lives on its
// session's serial queue and is only ever touched there: not thread-safe.
//
// Every line it logs goes to the session's logger at the extended level, with
// the tag "HTTP" (sessions, requests, answers) or "CURL" (libcurl's trace and
// the extra lines of verbose sessions); keys appear only masked.

#include "desktop/HTTPClient/HTTPClient/KXHTTPRequest.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPSessionParams.h"
#include "platform/base/Expected.h"
#include "platform/net/HttpTransfer.h"

#include <memory>
#include <optional>

class KXCurlSession {
public:
    explicit KXCurlSession(std::shared_ptr<const KXHTTPSessionParams> params);
    ~KXCurlSession();
    KXCurlSession(const KXCurlSession&) = delete;
    KXCurlSession& operator=(const KXCurlSession&) = delete;

    // Runs REQUEST to its end; success when the transfer completed (whatever
    // its HTTP status, stored in the request with the body), else the error.
    platform::Expected<void> performReguest(KXHTTPRequest* request);
    // Closes the connection; the next request opens a new one. Nothing to do
    // before the first request.
    void closeSockets();

    const std::shared_ptr<const KXHTTPSessionParams>& params() const { return params_; }
    // The libcurl handle's identity; null until the first request and after closeSockets().
    const void* handle() const;

    // The session's part of the transfer, then the request's own; 0 or the refusal.
    int setupCurlForRequest(KXHTTPRequest& request, platform::net::HttpRequest& transfer);
    void resetCurl();

private:
    void log(const char* tag, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void trace(platform::net::TraceKind kind, std::string_view text) const;

    std::shared_ptr<const KXHTTPSessionParams> params_;
    std::unique_ptr<platform::net::HttpHandle> handle_;
};
