#pragma once
// The transport of the web API (Site::RequestHandler) over platform/net's
// HTTP transfer.
//
// Guarantees:
// - Thread. perform() runs the transfer on the calling thread and blocks it
//   until the answer is complete, the transfer fails, the time-out passes or
//   the cancellation callback answers CANCEL; it needs no loop of any thread,
//   but blocks the one it runs on (callers are background threads). Any
//   number of calls may run at once; each uses a transfer handle of its own,
//   taken from a small pool so that consecutive requests share connections.
// - Time. Every request has an explicit overall time-out (Options::timeout,
//   60 seconds unless set); when it passes the answer is CONNECTION_ERROR.
// - Cancellation. The callback is polled while the transfer waits, at least
//   about once a second; CANCEL ends the transfer and answers CANCELLED.
// - Answers. Any HTTP status is a Site::Response with its whole body; a body
//   above Options::maxResponseBody, a TLS or name failure, a refused or lost
//   connection, a method other than GET or POST are CONNECTION_ERROR.
// - Log. One info line before sending ("[HTTP-Site] GET https://..."), one
//   info line with the answer or one warning with the failure after; a
//   cancelled request writes only the first. Bodies are logged pretty-printed
//   when they are JSON and always scrubbed: no token, key, password or
//   authorization text reaches the log. Headers are never logged.
// - Another address. Options reaching an address (optionsReaching) send
//   every environment's web API host to that HOST:PORT (a stand-in, named by
//   a machine's configuration or a tool's command line) and trust only the
//   CA file given, when one is.
// Nothing is thrown.

#include "common/ClientCommon/Site/RequestHandler.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::net {
class HttpHandle;
}

class KXSiteRequestHandler : public Site::RequestHandler {
public:
    struct Options {
        std::chrono::milliseconds timeout{std::chrono::seconds(60)};
        std::size_t maxResponseBody = 4 * 1024 * 1024;
        // Test hooks: connections to a host sent elsewhere
        // ("host:443:127.0.0.1:port", see platform::net::HttpRequest), and
        // the certificates trusted in place of the system's (PEM file).
        std::vector<std::string> connectTo;
        std::string caFile;
    };

    // Where the web API's hosts are reached instead of their own addresses.
    struct Address {
        std::string host;  // a host name or an IPv4 address
        int port = 443;
    };
    // "https://HOST[:PORT][/]" as an address; none when the text is not of
    // that form (untrusted text: every part is checked).
    static std::optional<Address> parseAddress(const std::string& url);
    // Options whose connections to the web API hosts of every environment go
    // to ADDRESS when given, trusting the certificates of CAFILE when not empty.
    static Options optionsReaching(const std::optional<Address>& address, const std::string& caFile);

    static std::shared_ptr<KXSiteRequestHandler> create(Options options);
    static std::shared_ptr<KXSiteRequestHandler> create() { return create(Options{}); }

    Site::ResponseResult perform(const Site::Request& request, const KX::CancellationCallback& cancel) override;

    explicit KXSiteRequestHandler(Options options);
    ~KXSiteRequestHandler();
    KXSiteRequestHandler(const KXSiteRequestHandler&) = delete;
    KXSiteRequestHandler& operator=(const KXSiteRequestHandler&) = delete;

private:
    std::unique_ptr<platform::net::HttpHandle> takeHandle();
    void returnHandle(std::unique_ptr<platform::net::HttpHandle> handle);

    const Options options_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<platform::net::HttpHandle>> pool_;
};

// Pretty-printing of bodies for the log: the JSON library's indented form of
// a JSON text, the text unchanged when it is not JSON, the empty text when it
// is not UTF-8.
class KXJSONFromatter {
public:
    static std::string formattedStringWithData(const std::vector<uint8_t>& data);
};
