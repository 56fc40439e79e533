/*
 * Runs an HTTP request in the background and reports its result to a delegate on the event loop of
 * the thread that started it. create() queues a task that builds the transfer, performs it and
 * folds the result into an Outcome; this is posted back to the loop, where end() logs it and calls
 * the delegate. The connection holds a reference to itself until end() or cancel() drops it, while
 * the task refers to it only weakly and shares an atomic flag that tells it to stop. The logging
 * helpers cut credentials from addresses and header fields first.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXURLConnection.h"

#include "common/ClientCommon/PasswordStripper.h"
#include "common/Logging/KXLog.h"
#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"
#include "platform/net/HttpTransfer.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <sstream>

// Takes one of three shapes: response and body for an answer, response and error for a 401 that
// had no credentials to meet it, error alone when the transfer did not complete. end() relies on a
// response being present whenever error is empty.
struct KXURLConnection::Outcome {
    std::optional<KXURLResponse> response;
    std::vector<uint8_t> body;
    std::optional<platform::Error> error;
};

// Hands a finished transfer's outcome to its connection, on the connection's loop.
struct KXURLConnectionDelivery {
    static void post(const std::function<void(platform::EventLoop::Task)>& poster, std::weak_ptr<KXURLConnection> weak,
                     KXURLConnection::Outcome outcome) {
        // Copies of the posted task share one Outcome, so a large body is not duplicated with
        // them. The lambda's captures are const but the pointed-to Outcome is not, which lets it
        // be moved out.
        auto shared = std::make_shared<KXURLConnection::Outcome>(std::move(outcome));
        poster([weak = std::move(weak), shared] {
            if (auto connection = weak.lock()) connection->end(std::move(*shared));
        });
    }
};

namespace {

using platform::net::TransferFailure;

// Every connection's transfer runs as one task of this queue; a few run at once.
std::shared_ptr<platform::TaskQueue> transferQueue() {
    // A function-local static is built once, even when several threads make their first connection
    // together.
    static const std::shared_ptr<platform::TaskQueue> queue =
        platform::TaskQueue::create("com.korvex.KXURLConnection", 8);
    return queue;
}

// The code chosen here decides what KXServerStatusChecker reports: a time-out becomes its network
// type, while an unresolved host gives KXURLErrorCannotFindHost and so its request type. Failures
// without a case become KXURLErrorUnknown, which it treats as generic.
int urlErrorCode(TransferFailure failure) {
    switch (failure) {
        case TransferFailure::BadURL: return KXURLErrorBadURL;
        case TransferFailure::UnsupportedProtocol: return KXURLErrorUnsupportedURL;
        case TransferFailure::TimedOut: return KXURLErrorTimedOut;
        case TransferFailure::ResolveFailed: return KXURLErrorCannotFindHost;
        case TransferFailure::ConnectFailed: return KXURLErrorCannotConnectToHost;
        case TransferFailure::SendFailed:
        case TransferFailure::ConnectionLost: return KXURLErrorNetworkConnectionLost;
        case TransferFailure::TooManyRedirects: return KXURLErrorHTTPTooManyRedirects;
        case TransferFailure::BadResponse: return KXURLErrorBadServerResponse;
        case TransferFailure::LoginDenied: return KXURLErrorUserAuthenticationRequired;
        case TransferFailure::BodyTooLarge: return KXURLErrorDataLengthExceedsMaximum;
        case TransferFailure::TLSHandshake:
        case TransferFailure::TLSSetup: return KXURLErrorSecureConnectionFailed;
        case TransferFailure::PeerUntrusted: return KXURLErrorServerCertificateUntrusted;
        case TransferFailure::Aborted: return KXURLErrorCancelled;
        default: return KXURLErrorUnknown;
    }
}

// The result may point at the body inside request, so request must outlive the transfer; in
// create() the task's own copy does.
platform::net::HttpRequest transferFor(const KXURLRequest& request, const std::shared_ptr<std::atomic<bool>>& cancelled,
                                       bool hasCredentials) {
    platform::net::HttpRequest t;
    t.url = request.url;
    t.method = request.method.empty() ? "GET" : request.method;
    for (const auto& [name, value] : request.headers) {
        // Field names and values never carry line breaks into the request.
        if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            continue;
        t.headers.emplace_back(name, value);
    }
    // GET and HEAD go without a body, POST has one even when it is empty, and other methods such
    // as PUT only when it is not empty.
    if (t.method != "GET" && t.method != "HEAD" && (t.method == "POST" || !request.body.empty()))
        t.body = &request.body;
    // Seconds become whole milliseconds held between 1 and one day: 60.0 gives 60000, while 0, -3
    // or 0.0004 gives 1.
    const auto timeout = std::chrono::milliseconds(
        std::clamp<long long>(static_cast<long long>(request.timeoutInterval * 1000.0), 1, 24LL * 3600 * 1000));
    t.timeout = timeout;
    t.connectTimeout = timeout;
    t.maxResponseBody = request.maxBodyLength;
    t.cancelled = cancelled;
    t.protocols = "http,https";
    t.followLocation = true;
    t.maxRedirects = 10;
    t.collectHeaders = true;
    t.anyAuthentication = hasCredentials;
    return t;
}

KXURLConnection::Outcome outcomeOf(platform::net::HttpResponse&& r, const KXURLRequest& request, bool hasCredentials) {
    KXURLConnection::Outcome outcome;
    if (r.completed()) {
        KXURLResponse response;
        response.url = r.effectiveUrl;
        response.statusCode = r.status;
        response.headers = std::move(r.headers);
        outcome.response = std::move(response);
        // No other status is turned into an error: a 404 or 500 counts as a finished download, and
        // so does a 401 when the URL carried a password. The delegate has to look at the status
        // itself if it matters.
        if (r.status == 401 && !hasCredentials) {
            // A challenge with no credential to answer it: the request fails.
            outcome.error =
                platform::Error{KXURLErrorDomain, KXURLErrorUserAuthenticationRequired, "user authentication required"};
            return outcome;
        }
        outcome.body = std::move(r.body);
        return outcome;
    }
    if (r.failure == TransferFailure::BodyTooLarge) {
        outcome.error =
            platform::Error{KXURLErrorDomain, KXURLErrorDataLengthExceedsMaximum,
                            "the answer is larger than " + std::to_string(request.maxBodyLength) + " bytes"};
        return outcome;
    }
    outcome.error = platform::Error{KXURLErrorDomain, urlErrorCode(r.failure), r.errorText};
    return outcome;
}

}  // namespace

// Call it on the thread whose loop is to make the delegate calls. The delegate is held as a plain
// pointer, so it must live until the connection has ended or been cancelled. With assertions
// compiled out, a null delegate gives a null result and starts nothing.
std::shared_ptr<KXURLConnection> KXURLConnection::create(const KXURLRequest& request,
                                                         KXURLConnectionDelegate* delegate) {
    assert(delegate && "Attempted to create an KXURLConnection with a nil delegate");
    if (!delegate) return nullptr;
    platform::EventLoop& loop = platform::EventLoop::current();
    std::shared_ptr<KXURLConnection> connection(new KXURLConnection(request, delegate, loop));
    // This deliberate cycle keeps the connection alive when the caller drops the returned pointer.
    // Dropping that pointer therefore does not stop the request; only cancel() does.
    connection->self_ = connection;
    // The task owns copies of all it reads; only the outcome travels back, to
    // the starting thread's loop, where a cancelled or finished connection
    // ignores it.
    auto poster = loop.poster();
    std::weak_ptr<KXURLConnection> weak = connection;
    auto cancelled = connection->cancelFlag_;
    transferQueue()->post([request, poster = std::move(poster), weak = std::move(weak), cancelled]() {
        // A connection cancelled while its task was still queued never starts a transfer.
        if (cancelled->load()) return;
        const bool hasCredentials = platform::net::urlHasPassword(request.url);
        const platform::net::HttpRequest transfer = transferFor(request, cancelled, hasCredentials);
        platform::net::HttpHandle handle;
        platform::net::HttpResponse response = handle.perform(transfer);
        // A cancel() that comes after this check is still caught, because end() tests cancelled_
        // on the loop.
        if (cancelled->load()) return;
        KXURLConnectionDelivery::post(poster, weak, outcomeOf(std::move(response), request, hasCredentials));
    });
    return connection;
}

KXURLConnection::KXURLConnection(const KXURLRequest& request, KXURLConnectionDelegate* delegate,
                                 platform::EventLoop& loop)
    : request_(request), delegate_(delegate), loop_(loop), cancelFlag_(std::make_shared<std::atomic<bool>>(false)) {}

// The task co-owns the flag, so it can go on reading it after this object is gone.
KXURLConnection::~KXURLConnection() { cancelFlag_->store(true); }

void KXURLConnection::end(Outcome outcome) {
    // finished_ is set before the delegate is called, so a cancel() made from inside the callback
    // returns at once.
    if (cancelled_ || finished_) return;
    finished_ = true;
    // The posted task that called end() holds this object until it returns.
    self_.reset();
    const std::string url = loggableURL(request_.url);
    if (outcome.response) {
        response_ = outcome.response;
        KXLogExtended("[CONN] Received response from server to request for %s.", url.c_str());
        KXLogExtended("[CONN] Received http status code %ld from server for request %s.", response_->statusCode,
                      url.c_str());
        KXLogExtended("[CONN] Received http header from server for request: %s%s", url.c_str(),
                      loggableHeaders(response_->headers).c_str());
    }
    // Stays 0 for a failure, since outcomeOf() leaves the body empty whenever it sets an error.
    downloaded_ = outcome.body.size();
    if (outcome.error) {
        if (outcome.error->code == KXURLErrorUserAuthenticationRequired) {
            KXLogWarning("[CONN] Authentication challenge could not be met.");
            KXLogError("[CONN] Authentication challenge cancelled.");
        }
        KXLogError("[CONN] Connection failed. Notifying delegate. error: %s (%d)", outcome.error->message.c_str(),
                   outcome.error->code);
        delegate_->connectionDidFailLoadingRequestWithError(*this, request_, *outcome.error);
    } else {
        KXLogExtended("[CONN] Received %zu bytes.", downloaded_);
        KXLogExtended("[CONN] Download of %s complete. Notifying delegate.", url.c_str());
        delegate_->connectionDidFinishLoadingDataWithResponseToRequest(*this, outcome.body, *response_, request_);
    }
}

// Setting cancelled_ also silences an outcome that is already waiting in the loop: end() then
// returns without calling the delegate.
void KXURLConnection::cancel() {
    if (cancelled_ || finished_) return;
    cancelled_ = true;
    // The transfer stops at its next poll.
    cancelFlag_->store(true);
    // Never destroyed inside a call of its own.
    if (self_) platform::deleteSoon(std::move(self_));
}

bool KXURLConnection::waitUntilFinished() {
    // end() drops the connection's own reference and the delegate may drop the caller's, yet the
    // condition below still reads this object.
    auto keep = shared_from_this();
    // Allows five seconds beyond the request's own time-out, so the transfer can report its
    // time-out first: 60.0 gives 65000 ms. A false result means cancelled or still unfinished at
    // this limit.
    const auto limit = std::chrono::milliseconds(static_cast<long long>(request_.timeoutInterval * 1000.0) + 5000);
    loop_.runUntil([this] { return finished_ || cancelled_; }, limit);
    return finished_;
}

std::string KXURLConnection::description() const {
    std::ostringstream text;
    text << "<KXURLConnection: " << static_cast<const void*>(this) << ">\n"
         << "request: " << request_.method << ' ' << loggableURL(request_.url) << '\n'
         << "delegate: " << static_cast<const void*>(delegate_) << '\n'
         << "response: ";
    if (response_)
        text << response_->statusCode << ' ' << loggableURL(response_->url);
    else
        text << "(none)";
    text << "\ndownloaded: " << downloaded_ << " bytes";
    return text.str();
}

// Each field starts with a line break, so the text can follow the URL directly in end()'s log
// line, and no fields give an empty string. Names are compared exactly, in lower case.
std::string KXURLConnection::loggableHeaders(const std::map<std::string, std::string>& headers) {
    std::string fields;
    for (const auto& [name, value] : headers) {
        if (name == "set-cookie" || name == "set-cookie2" || name == "authentication-info" ||
            name == "proxy-authentication-info")
            continue;
        // A header carrying credentials is judged by its name (X-Auth-Token,
        // X-Api-Key...), whatever its value looks like.
        const bool isAddress = name == "location" || name == "content-location" || name == "refresh" || name == "link";
        const std::string shown =
            isAddress ? loggableAddress(value) : VelmoraClientCommon::stripHeaderValue(name, value);
        fields += "\n" + name + ": " + shown;
    }
    return fields;
}

std::string KXURLConnection::loggableURL(const std::string& url) {
    // Removes the user and password part of the address first, then the password parameters from
    // what is left.
    return VelmoraClientCommon::stripPasswordURLParameters(platform::net::urlWithoutCredentials(url));
}

std::string KXURLConnection::loggableAddress(const std::string& url) {
    // Cuts the query and fragment off whole, so "/a?x=1#y" becomes "/a"; with neither present,
    // find_first_of() gives npos and substr() keeps the full text.
    return loggableURL(url.substr(0, url.find_first_of("?#")));
}
