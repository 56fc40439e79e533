#pragma once
// The WebDAV transport over the HTTP client: each request record becomes one
// request of an HTTP session of this object's own, the HTTP client's failures
// become WebDAV error codes, PROPFIND answers are read by KXPropFindParser.
//
// Guarantees:
// - Every operation is synchronous (the HTTP session's queue does the work
//   while the caller waits), answers a result and throws nothing but
//   std::bad_alloc. HTTP statuses come back untouched.
// - Answer bodies are bounded: a PROPFIND answer by KXPropFindParser's limit,
//   a GET by kMaxGetAnswer, every other answer by kMaxOtherAnswer; a longer
//   one ends the request with TRANSFER_ERROR.
// - Every failure of the connection is a CONNECTION_ERROR (which the sender
//   retries) with its cause: nothing took the connection (UNREACHABLE), the
//   TLS handshake with the key failed (KEY_REFUSED: wrong key or identity),
//   the connection broke while a request went out or its answer came back
//   (CONNECTION_LOST, also in the middle of an upload body: a full watch
//   answers 507, it does not drop the line), no answer in time (NO_ANSWER).
// - Streamed PUTs have no overall time limit and end after 25 seconds below
//   1 byte per second; every other request ends after 10 seconds, 20 with a key.
// - Not for two threads at once: the WebDAV connection's send lock serialises
//   its callers. reset() and the destructor release the HTTP session.
// The logger and the verbose switch come from the owner (the music context
// passes the service logger and the preference); the switch is read at init().

#include <functional>
#include <memory>

#include "common/ClientCommon/WebDAV/NativeAPI.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPSession.h"

class KXWebDavAPI : public WebDav::NativeAPI {
public:
    static constexpr size_t kMaxGetAnswer = 64u << 20;
    static constexpr size_t kMaxOtherAnswer = 1u << 20;

    struct Settings {
        std::shared_ptr<KXLogger> logger;
        // Whether libcurl's own trace goes to the logger; read at every init().
        std::function<bool()> verboseLogging;
    };

    static std::shared_ptr<KXWebDavAPI> createPtr(Settings settings = {});
    explicit KXWebDavAPI(Settings settings);
    ~KXWebDavAPI() override;

    KX::SimpleResult<WebDav::Error> init() override;
    void reset() override;

    WebDav::Result<WebDav::Response> performRequest(const WebDav::PropFindRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::GetRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::HeadRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::SimplePutRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::StreamedPutRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::MakeCollectionRequest& request) override;
    WebDav::Result<WebDav::Response> performRequest(const WebDav::DeleteRequest& request) override;

    KX::Result<std::vector<WebDav::PropertySet>, WebDav::Error> parseProperties(const std::string& connectionString,
                                                                                const WebDav::Bytes& body) override;
    void closeActiveSockets() override;
    std::shared_ptr<WebDav::NativeAPI> createInstance() const override;

    // CONNECTIONSTRING's scheme and host with PATH (percent-escaped) as its
    // path; CONNECTIONSTRING itself for an empty PATH.
    static std::string makeURL(const std::string& connectionString, const std::string& path);
    // The WebDAV code of an HTTP client failure of REQUEST.
    static WebDav::Error errorForFailure(const platform::Error& failure, const KXHTTPRequest& request);

private:
    WebDav::Result<WebDav::Response> perform(const std::shared_ptr<KXHTTPRequest>& request,
                                             const WebDav::Request& record, bool streamed);

    const Settings settings_;
    std::shared_ptr<KXHTTPSession> session_;
};
