#pragma once
// The settings of one HTTP session, fixed when made. Shared, read from any
// thread; the logger (retained) is called from the session's queue.

#include "desktop/KorvexMacToolkit/KXLogger.h"

#include <memory>

class KXHTTPSessionParams {
public:
    // No system proxy, certificates verified, no libcurl trace, no logger.
    KXHTTPSessionParams() = default;
    KXHTTPSessionParams(bool useSystemProxy, bool verifySSLSertificates, bool verboseLogging,
                        std::shared_ptr<KXLogger> logger)
        : useSystemProxy_(useSystemProxy),
          verifySSLSertificates_(verifySSLSertificates),
          verboseLogging_(verboseLogging),
          logger_(std::move(logger)) {}

    // Take the proxy the environment names for the request's scheme
    // (https_proxy, http_proxy, all_proxy; no_proxy honoured); without it
    // requests always go direct.
    bool useSystemProxy() const { return useSystemProxy_; }
    // Verify the server certificate and host name.
    bool verifySSLSertificates() const { return verifySSLSertificates_; }
    // libcurl's own trace goes to the logger (tag "CURL").
    bool verboseLogging() const { return verboseLogging_; }
    const std::shared_ptr<KXLogger>& logger() const { return logger_; }

private:
    bool useSystemProxy_ = false;
    bool verifySSLSertificates_ = true;
    bool verboseLogging_ = false;
    std::shared_ptr<KXLogger> logger_;
};
