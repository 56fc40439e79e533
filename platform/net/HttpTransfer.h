#pragma once
// HTTP transfers over libcurl's easy interface: the one place of the desktop
// layer that calls libcurl. The URL connection and the HTTP client describe a
// request as an HttpRequest and run it on an HttpHandle.
//
// Guarantees:
// - Thread. An HttpHandle belongs to one thread at a time (usually the tasks of
//   one width-1 platform::TaskQueue); perform() blocks that thread until the
//   transfer has ended. Different handles run in parallel. Callbacks of a
//   request (body reader, progress, trace) run on the performing thread,
//   inside perform().
// - Connections. Between transfers a handle keeps its open connections (and
//   TLS sessions), so consecutive requests to one server share one
//   connection; closeConnections() drops them.
// - Cancellation is polled, never an interruption: whenever data moves and at
//   least about once a second perform() asks the request's cancel flag, the
//   cancel state of the TaskQueue task it runs in and the request's progress
//   function; any of them stops the transfer with TransferFailure::Aborted.
// - Limits. A response body larger than maxResponseBody fails the transfer
//   (BodyTooLarge) rather than being cut short; at most 256 response header
//   fields are kept. A header name or value holding a line break, or a name
//   holding a colon, refuses the request at set-up (nothing is sent).
// - Pre-shared keys. With tls.pskHex set, the connection speaks TLS with that
//   key (hexadecimal text, decoded by OpenSSL) and identity; no key, a key
//   that does not decode or one too long for OpenSSL's buffer fails the
//   handshake (TLSHandshake). The key never reaches the trace.
// - Trace. The trace function gets libcurl's own text and the header lines;
//   of body data only the byte counts; TLS records not at all.
// - Exceptions. Nothing thrown by a callback leaves perform(): a throwing body
//   reader fails the body (BodyReadFailed), a throwing progress function
//   aborts the transfer, a throwing trace function is ignored.
// - Set-up. httpGlobalInit() runs libcurl's and OpenSSL's process-wide set-up
//   once (later calls do nothing); perform() calls it itself when nobody did.
//   httpGlobalCleanup() undoes it at exit, after the last transfer.
// - Quitting. abandonTransfersAfter(GRACE) gives whatever is on the wire GRACE
//   more: past it, every running transfer stops at its next poll (within
//   about a second) and every later perform() fails at once without touching
//   the network, both as Aborted. abandonTransfers() ends that grace now and
//   shuts down every connection of every handle, so that transfers blocked on
//   a silent peer end at once. Neither can be undone: they are for the end of
//   the process, whose threads can then be joined whatever the peers do.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

// libcurl's result of the global set-up (0 on success).
int httpGlobalInit();
void httpGlobalCleanup();

// The end of the process's transfers (see Quitting above). A later call
// never pushes the moment of abandonment back. Any thread;
// abandonTransfersAfter() also from a signal handler (async-signal-safe).
void abandonTransfersAfter(std::chrono::milliseconds grace);
void abandonTransfers();
// When the transfers are (or were) abandoned; unset before either call.
std::optional<std::chrono::steady_clock::time_point> transfersAbandonedAt();

// Why a transfer did not complete. A completed transfer (whatever its HTTP
// status) is None.
enum class TransferFailure {
    None,
    Setup,  // an option was refused while preparing the transfer
    BadURL,
    UnsupportedProtocol,
    ResolveFailed,  // host or proxy name
    ConnectFailed,
    TimedOut,        // overall time-out or low-speed limit
    AccessDenied,    // the server refused access
    TLSHandshake,    // the TLS connection could not be made (wrong key, no shared cipher ...)
    TLSSetup,        // local TLS configuration (cipher list, engine, certificate files)
    PeerUntrusted,   // certificate or host name verification failed
    BodyReadFailed,  // the upload body's reader failed
    SendFailed,
    ConnectionLost,  // receive failed, nothing or only part of an answer arrived
    TooManyRedirects,
    BadResponse,
    LoginDenied,
    BodyTooLarge,
    Aborted,  // cancelled, or the progress function answered false
    Other,
};

const char* transferFailureName(TransferFailure failure);

enum class TraceKind { Text, HeaderIn, HeaderOut, DataIn, DataOut };

struct HttpRequest {
    std::string url;
    // "GET", "HEAD" and "POST" as themselves; any other verb is sent as it
    // stands, with the body below when one is given.
    std::string method = "GET";
    // Sent in this order. An empty value keeps the header off the wire
    // entirely, also one libcurl would add of its own (Content-Type, Expect).
    std::vector<std::pair<std::string, std::string>> headers;
    // A body held in memory, sent with its length; the caller keeps it alive
    // during perform(). Ignored when bodyReader is set.
    const std::vector<uint8_t>* body = nullptr;
    // A streamed body: called with room to fill, answers the bytes written,
    // 0 at the end, a negative number on failure. Sent chunked unless the
    // headers give a length.
    std::function<int64_t(uint8_t* buffer, size_t room)> bodyReader;
    // Room offered to bodyReader per call (libcurl's upload buffer); 0: libcurl's default.
    long uploadBufferSize = 0;

    size_t maxResponseBody = 64 * 1024 * 1024;
    // Polled during the transfer with the body bytes received and sent so
    // far; false stops it (Aborted).
    std::function<bool(int64_t downloaded, int64_t uploaded)> progress;
    std::shared_ptr<const std::atomic<bool>> cancelled;

    std::chrono::milliseconds timeout{0};         // whole transfer; 0: none
    std::chrono::milliseconds connectTimeout{0};  // 0: libcurl's default
    // Seconds in which no byte moved either way end it (TimedOut), counted
    // from the start (connecting included), as soon as they are up; 0: off.
    // A byte moves when libcurl hands it to the connection or takes it from
    // it, or when the peer acknowledges one or sends one (the socket's own
    // count): a slow link whose bytes still leave the socket's buffer is
    // slow, not silent, so the transfer goes on.
    long lowSpeedTime = 0;
    bool followLocation = false;
    long maxRedirects = -1;  // -1: no limit of our own
    std::string protocols;   // e.g. "http,https" (also for redirects); empty: any libcurl speaks
    bool collectHeaders = false;
    bool anyAuthentication = false;  // answer challenges with the URL's credentials

    struct Tls {
        bool verifyPeer = true;
        bool verifyHost = true;
        bool tls12Only = false;  // TLS 1.2 as both minimum and maximum
        std::string cipherList;
        std::string pskHex;  // lower-case hexadecimal key text; empty: no pre-shared key
        std::string pskIdentity;
        std::string caFile;  // PEM certificates trusted in place of the system's; empty: the system's
    } tls;

    // Connections to a host and port made to another instead, "host:port:
    // other-host:other-port" each (libcurl's connect-to list); the URL, the
    // Host field and the certificate check keep the named host. How tests
    // send a named host's requests to a loopback peer.
    std::vector<std::string> connectTo;

    std::string proxyHost;  // when set, the transfer goes through this proxy
    long proxyPort = 0;
    bool direct = false;  // without proxyHost: never through a proxy (else libcurl follows the environment)

    std::function<void(TraceKind kind, std::string_view text)> trace;
};

struct HttpResponse {
    TransferFailure failure = TransferFailure::None;
    int curlCode = 0;          // libcurl's result
    std::string errorText;     // libcurl's detail, for people
    long status = 0;           // HTTP status of the final answer
    std::string effectiveUrl;  // after redirects
    // Fields of the final answer (collectHeaders), names in lower case, last one wins.
    std::map<std::string, std::string> headers;
    std::vector<uint8_t> body;
    double totalTime = 0;  // seconds

    bool completed() const { return failure == TransferFailure::None; }
};

// URL text helpers (libcurl's URL parser): whether URL carries a password, and
// URL without its user name and password (URL itself when it does not parse).
bool urlHasPassword(const std::string& url);
std::string urlWithoutCredentials(const std::string& url);

// The proxy that the environment (https_proxy, http_proxy, all_proxy and
// no_proxy, as libcurl reads them) names for URL, if any.
struct ProxyAddress {
    std::string host;
    long port = 0;  // 0: the proxy's default
};
std::optional<ProxyAddress> environmentProxyFor(const std::string& url);

class HttpHandle {
public:
    HttpHandle();
    ~HttpHandle();
    HttpHandle(const HttpHandle&) = delete;
    HttpHandle& operator=(const HttpHandle&) = delete;

    HttpResponse perform(const HttpRequest& request);
    // Closes the handle's connections; the next transfer opens new ones.
    void closeConnections();
    // True while the handle holds libcurl state (after a transfer, until closeConnections()).
    bool isOpen() const;
    // The identity under which the handle's TLS contexts are registered (see PskRegistry.h).
    const void* id() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net
