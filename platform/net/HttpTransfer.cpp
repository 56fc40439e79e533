/*
 * Performs HTTP requests over libcurl, one reusable easy handle for each HttpHandle. perform()
 * resets the handle, lets Impl::setup() translate the request into options, runs the transfer and
 * resets again; meanwhile the callbacks reach the request and response through a Call on its
 * stack. Callbacks that stop a transfer leave a flag there, from which perform() picks the failure
 * before it falls back to classify(). The time of abandonment and the set of open sockets are
 * shared by all handles, so that quitting can end transfers running in other threads. The
 * remaining functions inspect URLs and the proxy variables.
 */
#include "platform/net/HttpTransfer.h"

#include "platform/base/TaskQueue.h"
#include "platform/net/PskRegistry.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <set>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {

std::once_flag globalOnce;
int globalResult = 0;

// call_once makes threads that arrive together wait until the set-up has finished. Its result is
// kept because only the first call obtains one.
void ensureGlobal() {
    std::call_once(globalOnce, [] {
        globalResult = static_cast<int>(curl_global_init(CURL_GLOBAL_ALL));
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    });
}

// Bounds the distinct names onHeader() stores for one answer; a name already stored can still get
// a new value when the limit is reached.
constexpr size_t kMaxHeaderFields = 256;

// Quitting ---------------------------------------------------------------------

using Clock = std::chrono::steady_clock;
// The largest tick count, so abandonedNow() needs no special case for an unset time: the clock
// does not get there.
constexpr int64_t kNever = INT64_MAX;

// The moment of abandonment, in the steady clock's ticks; kNever while unset.
// Lock-free, so that a signal handler may set it.
std::atomic<int64_t> abandonAt{kNever};
// An atomic that used a lock inside could deadlock in a signal handler which interrupted the
// lock's holder.
static_assert(std::atomic<int64_t>::is_always_lock_free);

bool abandonedNow() { return Clock::now().time_since_epoch().count() >= abandonAt.load(); }

// Moves the time only forward to an earlier one. With 500 stored, 900 changes nothing and 200
// replaces it. A failed exchange reloads current, so a still earlier time set by another thread
// meanwhile wins.
void abandonBy(Clock::time_point when) {
    const int64_t ticks = when.time_since_epoch().count();
    int64_t current = abandonAt.load();
    while (ticks < current && !abandonAt.compare_exchange_weak(current, ticks)) {
    }
}

// Every socket our transfers opened and have not closed yet, so that
// abandonTransfers() can shut them down under a transfer that waits on them.
// The lock is held from a socket's opening to its registration and around
// its closing, so a number shut down is always still ours.
struct OpenSockets {
    std::mutex mutex;
    std::set<curl_socket_t> open;
    // Set by abandonTransfers() and not cleared again: from then on onOpenSocket() opens nothing,
    // so no socket can slip in after the shutdown loop.
    bool shut = false;
};

OpenSockets& openSockets() {
    // Never destroyed: handles may close their connections while statics go away.
    static auto* sockets = new OpenSockets;
    return *sockets;
}

// USER: the handle's last opened socket (a curl_socket_t), kept for the
// low-speed check's look at the wire (a handle holds one connection at a time).
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    OpenSockets& sockets = openSockets();
    std::lock_guard<std::mutex> lock(sockets.mutex);
    // libcurl takes this as a failed connect; perform() still reports Aborted, since the
    // abandonment time was set before shut.
    if (sockets.shut) return CURL_SOCKET_BAD;
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD) sockets.open.insert(fd);
    // A failed opening is stored too, as CURL_SOCKET_BAD, which wireBytes() answers with 0.
    if (user) *static_cast<curl_socket_t*>(user) = fd;
    return fd;
}

// Replaces libcurl's own close, so this function has to close the descriptor itself as well as
// forget it.
int onCloseSocket(void* user, curl_socket_t fd) {
    OpenSockets& sockets = openSockets();
    std::lock_guard<std::mutex> lock(sockets.mutex);
    sockets.open.erase(fd);
    // libcurl may open a second socket before it closes the first. With 9 in the slot, closing 7
    // leaves it alone; only closing 9 empties it.
    if (user && *static_cast<curl_socket_t*>(user) == fd) *static_cast<curl_socket_t*>(user) = CURL_SOCKET_BAD;
    return ::close(fd);
}

// The state of one perform(), reached from libcurl's callbacks.
struct Call {
    // perform() fills the first four members by position, so their order matters. The references
    // are borrowed and valid only while perform() runs.
    const HttpRequest& request;
    HttpResponse& response;
    CURL* easy;
    const curl_socket_t* socket;  // the handle's connection, CURL_SOCKET_BAD for none
    // These flags keep the real reason for a stop, because libcurl's result code tells only that
    // some callback failed.
    bool bodyTooLarge = false;
    bool bodyReadFailed = false;
    // Bytes moved either way at the last poll that saw a change, and when.
    curl_off_t moved = 0;
    // Starts with the call, so a transfer that has moved nothing at all also runs into the
    // low-speed limit.
    Clock::time_point lastMoved = Clock::now();
    bool stalled = false;
    // libcurl writes here through CURLOPT_ERRORBUFFER, which demands at least this size. perform()
    // resets the handle before the buffer goes away.
    char errorText[CURL_ERROR_SIZE] = {};
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* call = static_cast<Call*>(user);
    const size_t n = size * count;
    auto& body = call->response.body;
    // Compares with the room left instead of adding, so that nothing overflows. With a limit of
    // 100 and 80 bytes held, 20 more fit and 30 are refused. The min() keeps the subtraction from
    // wrapping.
    if (n > call->request.maxResponseBody - std::min(body.size(), call->request.maxResponseBody)) {
        call->bodyTooLarge = true;
        return 0;  // fails the transfer (CURLE_WRITE_ERROR)
    }
    body.insert(body.end(), data, data + n);
    return n;
}

std::string trimmed(std::string s) {
    // The parameter is an unsigned char because isspace() is undefined for negative values, which
    // a plain char can hold.
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // The reverse search finds the last character that is not a space, and base() points just
    // after it. For text of spaces only, the first erase has already left nothing.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// libcurl delivers one whole line at a time, without a terminating zero. "Content-Type:
// text/html\r\n" is stored as "content-type" with "text/html"; the blank line that ends the fields
// has no colon and is passed over.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* call = static_cast<Call*>(user);
    const size_t n = size * count;
    const std::string line(data, n);
    auto& headers = call->response.headers;
    if (line.rfind("HTTP/", 0) == 0) {
        // A new answer (after a redirect or an interim one): keep only its fields and body.
        headers.clear();
        call->response.body.clear();
    } else if (const auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
        const std::string name = lowered(line.substr(0, colon));
        // Assigning means that the last of several fields with the same name is the one kept.
        if (headers.size() < kMaxHeaderFields || headers.count(name)) headers[name] = trimmed(line.substr(colon + 1));
    }
    return n;
}

// Bytes the transfer's connection has moved on the wire so far: those the
// peer acknowledged and those received (the kernel's count, TCP_INFO); 0
// when the socket cannot tell. libcurl counts a body's bytes when it hands
// them to the socket, which on a slow link may hold a great many of them
// long after libcurl's count stopped: while the peer still takes them, the
// transfer moves.
curl_off_t wireBytes(curl_socket_t fd) {
    if (fd == CURL_SOCKET_BAD) return 0;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
    // An older kernel fills in a shorter structure. tcpi_bytes_acked lies before
    // tcpi_bytes_received, so a length that reaches the end of the latter covers both.
    if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return 0;
    return static_cast<curl_off_t>(info.tcpi_bytes_acked + info.tcpi_bytes_received);
}

// libcurl calls this regularly, also while no data moves, which is what lets a waiting transfer be
// stopped. A result other than 0 ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* call = static_cast<Call*>(user);
    const HttpRequest& request = call->request;
    if (abandonedNow()) return 1;
    if (request.lowSpeedTime > 0) {
        const auto now = Clock::now();
        // Body bytes can count twice here, once from libcurl and once from the wire. That does no
        // harm, since the sum is only compared with the previous one and never reported.
        const curl_off_t moved = downloaded + uploaded + wireBytes(*call->socket);
        // Tests for a change and not for growth: the wire count drops when a connection is closed
        // or replaced, and that is activity too.
        if (moved != call->moved) {
            call->moved = moved;
            call->lastMoved = now;
        } else if (now - call->lastMoved >= std::chrono::seconds(request.lowSpeedTime)) {
            call->stalled = true;
            return 1;
        }
    }
    if (request.cancelled && request.cancelled->load()) return 1;
    if (TaskQueue::currentTaskCancelled()) return 1;
    if (!request.progress) return 0;
    // An exception must not travel through libcurl's C code, so one thrown by the caller's
    // function counts as a wish to stop.
    try {
        return request.progress(downloaded, uploaded) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// Passes the caller's reader on to libcurl. A result of 0 ends the body; a negative result, an
// exception or a count above the room offered fails the transfer.
size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* call = static_cast<Call*>(user);
    const size_t room = size * count;
    int64_t got = -1;
    try {
        got = call->request.bodyReader(reinterpret_cast<uint8_t*>(buffer), room);
    } catch (...) {
        got = -1;
    }
    if (got < 0 || static_cast<uint64_t>(got) > room) {
        call->bodyReadFailed = true;
        // More than the room offered is libcurl's read error (CURLE_READ_ERROR).
        return room + 1;
    }
    return static_cast<size_t>(got);
}

// Header and text lines are handed on as they are, while body data is reported only as a byte
// count. The views point into libcurl's buffer and hold only during the call. Exceptions are
// swallowed, so tracing cannot change the transfer's outcome.
int onTrace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* call = static_cast<Call*>(user);
    try {
        switch (type) {
            case CURLINFO_TEXT: call->request.trace(TraceKind::Text, std::string_view(data, size)); break;
            case CURLINFO_HEADER_IN: call->request.trace(TraceKind::HeaderIn, std::string_view(data, size)); break;
            case CURLINFO_HEADER_OUT: call->request.trace(TraceKind::HeaderOut, std::string_view(data, size)); break;
            case CURLINFO_DATA_IN:
            case CURLINFO_DATA_OUT: {
                const std::string count = std::to_string(size) + " bytes of data";
                call->request.trace(type == CURLINFO_DATA_IN ? TraceKind::DataIn : TraceKind::DataOut, count);
                break;
            }
            default: break;  // TLS records
        }
    } catch (...) {
    }
    return 0;
}

// Called by OpenSSL during the handshake, with no user pointer; the key is therefore looked up by
// the SSL_CTX under which onSslContext() registered it. Returns the key's length in bytes, or 0
// for no key.
unsigned int onPskClient(SSL* ssl, const char*, char* identity, unsigned int maxIdentity, unsigned char* key,
                         unsigned int maxKey) {
    const auto found = PskRegistry::shared().findForContext(SSL_get_SSL_CTX(ssl));
    if (!found) return 0;
    const int written = std::snprintf(identity, maxIdentity, "%s", found->identity.c_str());
    // snprintf() returns the length it needed without the final zero. An identity of 8 characters
    // in a buffer of 8 gives 8, which means it was cut, so it is refused.
    if (written < 0 || static_cast<unsigned int>(written) >= maxIdentity) return 0;
    long length = 0;
    unsigned char* decoded = OPENSSL_hexstr2buf(found->hex.c_str(), &length);
    if (!decoded) return 0;
    unsigned int answer = 0;
    // Two hex digits make one byte, so 64 digits need a maxKey of at least 32. A longer key is
    // refused rather than cut.
    if (length > 0 && static_cast<unsigned long>(length) <= maxKey) {
        std::memcpy(key, decoded, static_cast<size_t>(length));
        answer = static_cast<unsigned int>(length);
    }
    // Wipes the decoded key before its memory is given back.
    OPENSSL_clear_free(decoded, static_cast<size_t>(length));
    return answer;
}

// libcurl calls this for a new TLS context before its handshake starts. The key is registered for
// the context, and the handle is stored with it so that Impl::close() can remove the entry.
CURLcode onSslContext(CURL* easy, void* context, void* user) {
    const auto* tls = static_cast<const HttpRequest::Tls*>(user);
    auto* ssl = static_cast<SSL_CTX*>(context);
    if (tls && !tls->pskHex.empty()) {
        PskRegistry::shared().registerHandle(easy, ssl, PresharedKey{tls->pskHex, tls->pskIdentity});
        SSL_CTX_set_psk_client_callback(ssl, onPskClient);
    } else {
        PskRegistry::shared().unregisterHandle(easy);
        SSL_CTX_set_psk_client_callback(ssl, nullptr);
    }
    return CURLE_OK;
}

// A line break inside a name or value would end the header early and start another: the value
// "a\r\nB: c" would send a second header B. A colon in the name would move the point where the
// value begins.
bool isSafeHeader(const std::string& name, const std::string& value) {
    return !name.empty() && name.find_first_of("\r\n:") == std::string::npos &&
           value.find_first_of("\r\n") == std::string::npos;
}

// perform() comes here only when neither abandonment nor a flag in Call explains the failure.
// Codes without a case of their own become Other.
TransferFailure classify(CURLcode code) {
    switch (code) {
        case CURLE_OK: return TransferFailure::None;
        case CURLE_URL_MALFORMAT: return TransferFailure::BadURL;
        case CURLE_UNSUPPORTED_PROTOCOL: return TransferFailure::UnsupportedProtocol;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return TransferFailure::ResolveFailed;
        case CURLE_COULDNT_CONNECT: return TransferFailure::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT: return TransferFailure::TimedOut;
        case CURLE_REMOTE_ACCESS_DENIED: return TransferFailure::AccessDenied;
        case CURLE_SSL_CONNECT_ERROR: return TransferFailure::TLSHandshake;
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM: return TransferFailure::TLSSetup;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return TransferFailure::PeerUntrusted;
        case CURLE_READ_ERROR: return TransferFailure::BodyReadFailed;
        case CURLE_SEND_ERROR: return TransferFailure::SendFailed;
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return TransferFailure::ConnectionLost;
        case CURLE_TOO_MANY_REDIRECTS: return TransferFailure::TooManyRedirects;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return TransferFailure::BadResponse;
        case CURLE_LOGIN_DENIED: return TransferFailure::LoginDenied;
        // Comes from CURLOPT_MAXFILESIZE_LARGE; a body stopped by onBody() is recognised by its
        // flag instead.
        case CURLE_FILESIZE_EXCEEDED: return TransferFailure::BodyTooLarge;
        case CURLE_ABORTED_BY_CALLBACK: return TransferFailure::Aborted;
        default: return TransferFailure::Other;
    }
}

}  // namespace

// Returns libcurl's code as a number, 0 for success, and the same value on later calls.
int httpGlobalInit() {
    ensureGlobal();
    return globalResult;
}

// Belongs at the very end, when no handle is left: the once flag stays used, so ensureGlobal()
// will not initialise libcurl again.
void httpGlobalCleanup() { curl_global_cleanup(); }

// Only stores a time. Running transfers stop at their first progress call after it, and perform()
// starts nothing new from then on.
void abandonTransfersAfter(std::chrono::milliseconds grace) { abandonBy(Clock::now() + grace); }

// The time is set before the sockets are shut down, so a transfer woken by the shutdown already
// counts as abandoned. shutdown() wakes it but leaves the descriptor to libcurl, which closes it
// through onCloseSocket(). Takes a mutex, so it is not for signal handlers.
void abandonTransfers() {
    abandonBy(Clock::now());
    OpenSockets& sockets = openSockets();
    std::lock_guard<std::mutex> lock(sockets.mutex);
    sockets.shut = true;
    for (const curl_socket_t fd : sockets.open) ::shutdown(fd, SHUT_RDWR);
}

// The time may still lie ahead, as it does during the grace period of abandonTransfersAfter().
std::optional<std::chrono::steady_clock::time_point> transfersAbandonedAt() {
    const int64_t ticks = abandonAt.load();
    if (ticks == kNever) return std::nullopt;
    return Clock::time_point(Clock::duration(ticks));
}

const char* transferFailureName(TransferFailure failure) {
    // Having no default lets the compiler warn about an enumerator without a name; the return
    // after the switch serves values outside the enumeration.
    switch (failure) {
        case TransferFailure::None: return "none";
        case TransferFailure::Setup: return "set-up refused";
        case TransferFailure::BadURL: return "bad URL";
        case TransferFailure::UnsupportedProtocol: return "unsupported protocol";
        case TransferFailure::ResolveFailed: return "name not resolved";
        case TransferFailure::ConnectFailed: return "could not connect";
        case TransferFailure::TimedOut: return "timed out";
        case TransferFailure::AccessDenied: return "access denied";
        case TransferFailure::TLSHandshake: return "TLS handshake failed";
        case TransferFailure::TLSSetup: return "TLS set-up failed";
        case TransferFailure::PeerUntrusted: return "peer not trusted";
        case TransferFailure::BodyReadFailed: return "body read failed";
        case TransferFailure::SendFailed: return "send failed";
        case TransferFailure::ConnectionLost: return "connection lost";
        case TransferFailure::TooManyRedirects: return "too many redirects";
        case TransferFailure::BadResponse: return "bad response";
        case TransferFailure::LoginDenied: return "login denied";
        case TransferFailure::BodyTooLarge: return "body too large";
        case TransferFailure::Aborted: return "aborted";
        case TransferFailure::Other: return "failed";
    }
    return "failed";
}

// A URL that libcurl cannot parse, for instance one without a scheme, counts as having no
// password.
bool urlHasPassword(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    bool found = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* password = nullptr;
        if (curl_url_get(parsed, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK && password) {
            found = true;
            curl_free(password);
        }
    }
    curl_url_cleanup(parsed);
    return found;
}

std::string urlWithoutCredentials(const std::string& url) {
    std::string text = url;
    if (CURLU* parsed = curl_url()) {
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            // Setting a part to null removes it. The URL is then put together again by libcurl, so
            // its spelling may differ from the input in other places; one that cannot be parsed is
            // returned unchanged.
            curl_url_set(parsed, CURLUPART_USER, nullptr, 0);
            curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0);
            char* cleaned = nullptr;
            if (curl_url_get(parsed, CURLUPART_URL, &cleaned, 0) == CURLUE_OK && cleaned) {
                text = cleaned;
                curl_free(cleaned);
            }
        }
        curl_url_cleanup(parsed);
    }
    return text;
}

namespace {

std::string urlPart(CURLU* parsed, CURLUPart part) {
    char* text = nullptr;
    // CURLU_DEFAULT_PORT matters for the port alone: where the URL names none, the default of its
    // scheme is given, such as 443 for https. A part that is absent comes back as an empty string.
    if (curl_url_get(parsed, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text) return {};
    std::string result = text;
    curl_free(text);
    return result;
}

// Returns the first of the variables that is set and not empty, so the order of the names is their
// precedence.
std::string environment(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

// Expects the host in lower case, as environmentProxyFor() passes it, because only the entries are
// lowered here.
bool exemptFromProxy(const std::string& host) {
    const std::string list = environment({"no_proxy", "NO_PROXY"});
    size_t start = 0;
    // An empty list still makes one round, with an empty entry that is skipped; start then lies
    // past the end and the loop stops.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string entry = lowered(trimmed(list.substr(start, end - start)));
        start = end + 1;
        if (entry == "*") return true;
        // ".dev.test" and "dev.test" mean the same: the host itself and the names below it.
        if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        if (host == entry) return true;
        if (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

}  // namespace

std::optional<ProxyAddress> environmentProxyFor(const std::string& url) {
    CURLU* parsed = curl_url();
    if (!parsed) return std::nullopt;
    std::string scheme, host;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        scheme = lowered(urlPart(parsed, CURLUPART_SCHEME));
        host = lowered(urlPart(parsed, CURLUPART_HOST));
    }
    std::string proxy;
    if (!host.empty() && !exemptFromProxy(host)) {
        // Only the lower-case http_proxy is read, as in libcurl, because a CGI program can find a
        // request's Proxy header in HTTP_PROXY. The all_proxy pair serves only when the scheme's
        // own variable gives nothing.
        proxy = scheme == "https" ? environment({"https_proxy", "HTTPS_PROXY"}) : environment({"http_proxy"});
        if (proxy.empty()) proxy = environment({"all_proxy", "ALL_PROXY"});
    }
    curl_url_cleanup(parsed);
    std::optional<ProxyAddress> result;
    // A fresh parser: text without a scheme must not be read relative to URL.
    CURLU* proxyParsed = proxy.empty() ? nullptr : curl_url();
    // The flags admit "proxy:3128", which has no scheme, and schemes that this libcurl does not
    // support.
    if (proxyParsed && curl_url_set(proxyParsed, CURLUPART_URL, proxy.c_str(),
                                    CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        ProxyAddress address;
        address.host = urlPart(proxyParsed, CURLUPART_HOST);
        const std::string port = urlPart(proxyParsed, CURLUPART_PORT);
        // 0 stands for a port neither written in the text nor known from the scheme.
        address.port = port.empty() ? 0 : std::strtol(port.c_str(), nullptr, 10);
        if (!address.host.empty()) result = address;
    }
    if (proxyParsed) curl_url_cleanup(proxyParsed);
    return result;
}

namespace {

// Sets options one after another until the first one libcurl refuses; later
// ones are then skipped and result keeps that refusal.
struct OptionSetter {
    CURL* easy;
    CURLcode result = CURLE_OK;

    // curl_easy_setopt() is variadic and converts nothing, so Value must be exactly the type the
    // option expects. That is why callers write 1L and cast to long or curl_off_t.
    template <typename Value>
    void operator()(CURLoption option, Value value) {
        if (result == CURLE_OK) result = curl_easy_setopt(easy, option, value);
    }
};

}  // namespace

// Owns the easy handle and the two lists. The socket slot lives here and not in Call because a
// connection kept open outlasts a single perform().
struct HttpHandle::Impl {
    CURL* easy = nullptr;
    curl_socket_t socket = CURL_SOCKET_BAD;  // the connection's, while open
    curl_slist* headerList = nullptr;
    curl_slist* connectToList = nullptr;

    // close() goes first, so the lists are freed only after the handle that may point to them is
    // gone.
    ~Impl() {
        close();
        reset();
    }

    void close() {
        if (!easy) return;
        // Unregistered while the handle still exists, since a later handle could be given the same
        // address and would find the old entry.
        PskRegistry::shared().unregisterHandle(easy);
        curl_easy_cleanup(easy);
        easy = nullptr;
        socket = CURL_SOCKET_BAD;
    }

    // Back to libcurl's defaults; open connections and TLS sessions stay.
    void reset() {
        // The handle forgets its options before the lists are freed, because libcurl keeps
        // pointers to lists and makes no copies.
        if (easy) curl_easy_reset(easy);
        if (headerList) curl_slist_free_all(headerList);
        headerList = nullptr;
        if (connectToList) curl_slist_free_all(connectToList);
        connectToList = nullptr;
    }

    CURLcode setupConnectTo(const HttpRequest& r) {
        for (const auto& entry : r.connectTo) {
            if (entry.find_first_of("\r\n") != std::string::npos) return CURLE_BAD_FUNCTION_ARGUMENT;
            // A failed append returns null and leaves the old list intact. Going through next
            // keeps connectToList valid, so that reset() can still free it.
            curl_slist* next = curl_slist_append(connectToList, entry.c_str());
            if (!next) return CURLE_OUT_OF_MEMORY;
            connectToList = next;
        }
        return connectToList ? curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectToList) : CURLE_OK;
    }

    // Relies on the handle having just been reset, since it sets only what differs from libcurl's
    // defaults. A bodyReader takes precedence over a body held in memory.
    CURLcode setupMethod(Call& call) {
        const HttpRequest& r = call.request;
        OptionSetter set{easy};
        if (r.method == "HEAD") {
            set(CURLOPT_NOBODY, 1L);
            return set.result;
        }
        if (r.method == "GET" && !r.bodyReader && !r.body) {
            set(CURLOPT_HTTPGET, 1L);
            return set.result;
        }
        if (r.bodyReader) {
            set(CURLOPT_POST, 1L);
            set(CURLOPT_READFUNCTION, onRead);
            set(CURLOPT_READDATA, &call);
            if (r.uploadBufferSize > 0) set(CURLOPT_UPLOAD_BUFFERSIZE, r.uploadBufferSize);
        } else if (r.body || r.method == "POST") {
            // With a null POSTFIELDS libcurl would ask its read callback for the body, so an empty
            // body needs a pointer that is not null. The data is not copied: r.body has to stay
            // unchanged until the transfer ends.
            static const char empty[] = "";
            set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body ? r.body->size() : 0));
            set(CURLOPT_POSTFIELDS, r.body && !r.body->empty() ? reinterpret_cast<const char*>(r.body->data()) : empty);
        }
        // Changes only the word in the request line. A PUT with a body is set up as a POST and
        // renamed; a DELETE without one keeps the default form that sends no body.
        if (r.method != "POST" && r.method != "GET") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
        return set.result;
    }

    CURLcode setupHeaders(const HttpRequest& r) {
        for (const auto& [name, value] : r.headers) {
            // One refused header fails the whole request before anything is sent; perform() then
            // reports Setup.
            if (!isSafeHeader(name, value)) return CURLE_BAD_FUNCTION_ARGUMENT;
            // "Name:" with nothing after it keeps the header off the wire.
            const std::string line = value.empty() ? name + ":" : name + ": " + value;
            curl_slist* next = curl_slist_append(headerList, line.c_str());
            if (!next) return CURLE_OUT_OF_MEMORY;
            headerList = next;
        }
        return headerList ? curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList) : CURLE_OK;
    }

    CURLcode setup(Call& call) {
        const HttpRequest& r = call.request;
        // CURLOPT_NOSIGNAL keeps libcurl from using signals for its timeouts, which would not suit
        // a program with several threads. NOPROGRESS must be 0, or onProgress() would not be
        // called and neither cancelling nor the low-speed limit would work.
        OptionSetter set{easy};
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_ERRORBUFFER, call.errorText);
        set(CURLOPT_URL, r.url.c_str());
        // The list is set for redirects too, so that a redirect cannot lead to a protocol the
        // request excludes.
        if (!r.protocols.empty()) {
            set(CURLOPT_PROTOCOLS_STR, r.protocols.c_str());
            set(CURLOPT_REDIR_PROTOCOLS_STR, r.protocols.c_str());
        }
        set(CURLOPT_WRITEFUNCTION, onBody);
        set(CURLOPT_WRITEDATA, &call);
        if (r.collectHeaders) {
            set(CURLOPT_HEADERFUNCTION, onHeader);
            set(CURLOPT_HEADERDATA, &call);
        }
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, onProgress);
        set(CURLOPT_XFERINFODATA, &call);
        set(CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        set(CURLOPT_OPENSOCKETDATA, &socket);
        set(CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
        set(CURLOPT_CLOSESOCKETDATA, &socket);
        if (set.result != CURLE_OK) return set.result;
        if (CURLcode c = setupHeaders(r); c != CURLE_OK) return c;
        if (CURLcode c = setupConnectTo(r); c != CURLE_OK) return c;
        if (CURLcode c = setupMethod(call); c != CURLE_OK) return c;
        // Lets libcurl refuse a body whose announced length is too large before it is read;
        // onBody() catches those that announce none. A limit beyond INT64_MAX does not fit the
        // option and is left out.
        if (r.maxResponseBody < static_cast<size_t>(INT64_MAX))
            set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxResponseBody));
        // Zero or less leaves libcurl's own default in place, here as for the connect timeout.
        if (r.timeout.count() > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
        if (r.connectTimeout.count() > 0) set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
        // The low-speed limit is onProgress()'s alone: libcurl's own would
        // count only what it handed to the socket, and end a transfer whose
        // bytes still leave the socket's buffer on a slow link.
        set(CURLOPT_FOLLOWLOCATION, r.followLocation ? 1L : 0L);
        if (r.maxRedirects >= 0) set(CURLOPT_MAXREDIRS, r.maxRedirects);
        if (r.anyAuthentication) set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
        if (set.result != CURLE_OK) return set.result;
        return setupTls(call);
    }

    // Sets the proxy and the trace as well as TLS. The pointers it hands over lead into the
    // request and into call, so both must last until perform() resets the handle.
    CURLcode setupTls(Call& call) {
        const HttpRequest& r = call.request;
        const HttpRequest::Tls& tls = r.tls;
        OptionSetter set{easy};
        set(CURLOPT_SSL_VERIFYHOST, tls.verifyHost ? 2L : 0L);
        set(CURLOPT_SSL_VERIFYPEER, tls.verifyPeer ? 1L : 0L);
        // The first value sets the lowest version and the second the highest, so together they
        // allow TLS 1.2 alone.
        if (tls.tls12Only)
            set(CURLOPT_SSLVERSION,
                static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        if (!tls.cipherList.empty()) set(CURLOPT_SSL_CIPHER_LIST, tls.cipherList.c_str());
        if (!tls.caFile.empty()) set(CURLOPT_CAINFO, tls.caFile.c_str());
        // The const_cast is there because the option takes a plain pointer; onSslContext() turns
        // it back into a pointer to const.
        if (!tls.pskHex.empty()) {
            set(CURLOPT_SSL_CTX_FUNCTION, onSslContext);
            set(CURLOPT_SSL_CTX_DATA, const_cast<HttpRequest::Tls*>(&tls));
        }
        // A named proxy wins over direct. With neither, libcurl consults the proxy variables of
        // the environment itself.
        if (!r.proxyHost.empty()) {
            set(CURLOPT_PROXY, r.proxyHost.c_str());
            if (r.proxyPort > 0) set(CURLOPT_PROXYPORT, r.proxyPort);
        } else if (r.direct) {
            set(CURLOPT_NOPROXY, "*");
        }
        if (set.result != CURLE_OK) return set.result;
        if (r.trace) {
            // A trace that cannot be set up is no reason to fail the transfer.
            curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, onTrace);
            curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &call);
            curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        }
        return CURLE_OK;
    }
};

HttpHandle::HttpHandle() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
HttpHandle::~HttpHandle() = default;

// Tells whether an easy handle exists, not whether a connection is up.
bool HttpHandle::isOpen() const { return impl_->easy != nullptr; }
// Null before the first perform() and after closeConnections(); good for comparing only.
const void* HttpHandle::id() const { return impl_->easy; }
// Gives up the whole easy handle along with its connections; the next perform() creates another.
void HttpHandle::closeConnections() { impl_->close(); }

// Reports failures in the response's fields. Serves one call at a time, as a libcurl easy handle
// must not be used by two threads at once.
HttpResponse HttpHandle::perform(const HttpRequest& request) {
    ensureGlobal();
    HttpResponse response;
    if (abandonedNow()) {
        // The process is ending: nothing new goes out, and what this handle
        // kept open is let go.
        impl_->close();
        response.failure = TransferFailure::Aborted;
        response.curlCode = CURLE_ABORTED_BY_CALLBACK;
        response.errorText = "abandoned: the program is ending";
        return response;
    }
    // Created on first use and then kept, so that later requests can reuse its connections and TLS
    // sessions.
    if (!impl_->easy) impl_->easy = curl_easy_init();
    if (!impl_->easy) {
        response.failure = TransferFailure::Setup;
        response.curlCode = CURLE_FAILED_INIT;
        response.errorText = "no transfer handle";
        return response;
    }
    impl_->reset();
    Call call{request, response, impl_->easy, &impl_->socket};
    CURLcode code = impl_->setup(call);
    if (code != CURLE_OK) {
        response.failure = TransferFailure::Setup;
        response.curlCode = code;
        response.errorText = curl_easy_strerror(code);
        // A set-up that stopped halfway has already given libcurl pointers into call, which is
        // about to go away.
        impl_->reset();
        return response;
    }
    code = curl_easy_perform(impl_->easy);
    curl_easy_getinfo(impl_->easy, CURLINFO_TOTAL_TIME, &response.totalTime);
    response.curlCode = code;
    // Success means that an answer arrived, whatever its status: a 404 comes through here with no
    // failure set.
    if (code == CURLE_OK) {
        char* effective = nullptr;
        curl_easy_getinfo(impl_->easy, CURLINFO_EFFECTIVE_URL, &effective);
        // The text belongs to the handle, so it is copied before the reset below.
        response.effectiveUrl = effective ? effective : request.url;
        curl_easy_getinfo(impl_->easy, CURLINFO_RESPONSE_CODE, &response.status);
    } else {
        // Whatever a shut-down connection made of it, an abandoned transfer
        // was aborted.
        response.failure = abandonedNow()        ? TransferFailure::Aborted
                           : call.stalled        ? TransferFailure::TimedOut
                           : call.bodyReadFailed ? TransferFailure::BodyReadFailed
                           : call.bodyTooLarge   ? TransferFailure::BodyTooLarge
                                                 : classify(code);
        // The buffer starts out empty and libcurl fills it only when it has details; otherwise the
        // general text for the code is used.
        response.errorText = call.errorText[0] ? std::string(call.errorText) : std::string(curl_easy_strerror(code));
        // Drops what had arrived, so that part of a body is not taken for a whole one.
        response.body.clear();
    }
    // Removes the pointers to call and request before they become invalid; the connection stays
    // open for the next request.
    impl_->reset();
    return response;
}

}  // namespace platform::net
