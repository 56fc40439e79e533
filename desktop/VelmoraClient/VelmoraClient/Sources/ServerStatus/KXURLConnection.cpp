/*
 * Runs HTTP and HTTPS requests on one background thread and reports each result on the event loop
 * where the connection was created. create() turns the request into a Transfer and queues it; the
 * worker drives it through libcurl, whose callbacks fill in the headers and body. outcomeOf() then
 * sums up the result, which is posted to the loop, where end() calls the delegate once. The
 * connection keeps itself alive through self_ until end() or cancel(), and a cancelled connection
 * makes no delegate call. What goes to the log passes through the loggable functions at the end.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/KXURLConnection.h"

#include "common/ClientCommon/PasswordStripper.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLog.h"
#include "platform/base/EventLoop.h"

#include <curl/curl.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

struct KXURLConnection::Outcome {
    std::optional<KXURLResponse> response;
    std::vector<uint8_t> body;
    std::optional<platform::Error> error;
};

// Hands a finished transfer's outcome to its connection, on the connection's loop.
struct KXURLConnectionDelivery {
    static void post(platform::EventLoop& loop, std::shared_ptr<KXURLConnection> connection,
                     KXURLConnection::Outcome outcome) {
        // Held through a shared pointer, so a copy of the closure shares the body instead of
        // duplicating it.
        auto shared = std::make_shared<KXURLConnection::Outcome>(std::move(outcome));
        loop.post([connection = std::move(connection), shared] { connection->end(std::move(*shared)); });
    }
};

namespace {

// One transfer as the worker sees it; owned by the worker.
struct Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url;
    size_t maxBody = 0;
    bool hasCredentials = false;
    // Weak, so a transfer does not prolong the life of its connection; the connection's own self_
    // does that.
    std::weak_ptr<KXURLConnection> connection;
    platform::EventLoop* loop = nullptr;
    // Shared with the connection, so the worker can still read the flag after the connection has
    // been destroyed.
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::vector<uint8_t> body;
    KXURLResponse response;
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        // The easy handle goes first because it still refers to the header list, which libcurl
        // does not copy. A handle that was added to the multi handle must have been removed from
        // it before this runs.
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The limit is tested before the bytes are stored, so body never exceeds maxBody. With a limit
    // of 10 and 8 bytes held, 2 more are accepted, while 3 more fail the transfer.
    if (t->body.size() + n > t->maxBody) {
        t->tooLarge = true;
        return 0;  // fails the transfer with CURLE_WRITE_ERROR
    }
    t->body.insert(t->body.end(), data, data + n);
    return n;
}

std::string trimmed(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// Called by libcurl once for each header line, including the status line and the closing blank
// line, which has no colon and is skipped. Returning anything but n would fail the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response (after a redirect or an interim answer): keep only its fields.
        t->response.headers.clear();
        t->body.clear();
    } else if (const auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
        std::string name = line.substr(0, colon);
        // Names are stored in lower case, so lookups such as those in loggableHeaders() can
        // compare them directly. A repeated field keeps its last value.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // Once 256 fields are stored, later lines are ignored but the transfer goes on. trimmed()
        // also takes off the line break that ends the line.
        if (t->response.headers.size() < 256) t->response.headers[name] = trimmed(line.substr(colon + 1));
    }
    return n;
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. This lets a cancel stop a
// transfer even in the middle of curl_multi_perform().
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}

// Folds libcurl's codes into the coarser ones the delegate sees. A write error falls to the
// default, which is why outcomeOf() looks at tooLarge before coming here.
int urlErrorCode(CURLcode code) {
    switch (code) {
    case CURLE_URL_MALFORMAT: return KXURLErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL: return KXURLErrorUnsupportedURL;
    case CURLE_OPERATION_TIMEDOUT: return KXURLErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return KXURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return KXURLErrorCannotConnectToHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return KXURLErrorNetworkConnectionLost;
    case CURLE_TOO_MANY_REDIRECTS: return KXURLErrorHTTPTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return KXURLErrorBadServerResponse;
    case CURLE_LOGIN_DENIED: return KXURLErrorUserAuthenticationRequired;
    case CURLE_FILESIZE_EXCEEDED: return KXURLErrorDataLengthExceedsMaximum;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM: return KXURLErrorSecureConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return KXURLErrorServerCertificateUntrusted;
    case CURLE_ABORTED_BY_CALLBACK: return KXURLErrorCancelled;
    default: return KXURLErrorUnknown;
    }
}

// Either sets an error, or sets a response and no error; end() relies on this when it dereferences
// the response. Only a 401 without credentials carries both. Other statuses, 404 for instance,
// count as finished requests and keep their body.
KXURLConnection::Outcome outcomeOf(Transfer& t, CURLcode code) {
    KXURLConnection::Outcome outcome;
    if (code == CURLE_OK) {
        char* effective = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
        // The effective URL is the one reached after redirects. Its text belongs to the easy
        // handle, so it is copied here while the handle still exists.
        t.response.url = effective ? effective : t.url;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.response.statusCode);
        if (t.response.statusCode == 401 && !t.hasCredentials) {
            // A challenge with no credential to answer it: the request fails.
            outcome.error = platform::Error{KXURLErrorDomain, KXURLErrorUserAuthenticationRequired,
                                            "user authentication required"};
            outcome.response = std::move(t.response);
            return outcome;
        }
        outcome.response = std::move(t.response);
        outcome.body = std::move(t.body);
        return outcome;
    }
    if (t.tooLarge) {
        outcome.error = platform::Error{KXURLErrorDomain, KXURLErrorDataLengthExceedsMaximum,
                                        "the answer is larger than " + std::to_string(t.maxBody) + " bytes"};
        return outcome;
    }
    // libcurl does not fill the error buffer for every failure; the general text for the code
    // stands in when it is empty.
    const std::string detail = t.errorText[0] ? std::string(t.errorText) : std::string(curl_easy_strerror(code));
    outcome.error = platform::Error{KXURLErrorDomain, urlErrorCode(code), detail};
    return outcome;
}

// The one thread that runs every transfer, all at once, over a libcurl multi handle.
class TransferWorker {
public:
    // Gives null if libcurl or the multi handle could not be set up. That result is kept for the
    // life of the process, since call_once does not try again.
    static TransferWorker* shared() {
        static std::once_flag once;
        static TransferWorker* worker = nullptr;
        std::call_once(once, [] {
            if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return;
            static TransferWorker instance;
            if (instance.multi_) worker = &instance;
        });
        return worker;
    }

    void start(std::unique_ptr<Transfer> transfer) {
        std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(transfer));
        // The wakeup is remembered by the multi handle: if the worker is not yet waiting, its next
        // curl_multi_poll() returns at once, so a new transfer does not sit out the wait.
        curl_multi_wakeup(multi_);
    }

    void wake() { curl_multi_wakeup(multi_); }

private:
    TransferWorker() : multi_(curl_multi_init()) {
        if (multi_) thread_ = std::thread([this] { run(); });
    }

    // The thread is joined before active_ is touched, because run() uses that map without the
    // lock. Handles are taken off the multi handle before their transfers free them, and the multi
    // handle goes last. Transfers still open here end without an outcome being posted.
    ~TransferWorker() {
        if (!multi_) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        for (auto& [easy, transfer] : active_) curl_multi_remove_handle(multi_, easy);
        active_.clear();
        incoming_.clear();
        curl_multi_cleanup(multi_);
    }

    // Each round takes in new transfers, drops cancelled ones, lets libcurl work, hands out
    // finished results and then waits. The mutex covers only incoming_ and stopping_; active_
    // belongs to this thread while it runs.
    void run() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                for (auto& t : incoming_) {
                    CURL* easy = t->easy;
                    if (curl_multi_add_handle(multi_, easy) == CURLM_OK) {
                        active_.emplace(easy, std::move(t));
                    } else {
                        // Not moved into active_, so it stays owned by incoming_ and is freed by
                        // the clear() below, after its failure has been posted.
                        Transfer& failed = *t;
                        deliver(failed, outcomeOf(failed, CURLE_FAILED_INIT));
                    }
                }
                incoming_.clear();
            }
            // Done after the new transfers are added, so one that was cancelled while still queued
            // is dropped before libcurl does any work on it.
            dropCancelled();
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                CURL* easy = msg->easy_handle;
                // Copied out first, because msg is no longer valid once its handle has been
                // removed from the multi handle.
                const CURLcode code = msg->data.result;
                auto it = active_.find(easy);
                curl_multi_remove_handle(multi_, easy);
                if (it == active_.end()) continue;
                std::unique_ptr<Transfer> t = std::move(it->second);
                active_.erase(it);
                // This check only saves work. A cancel that comes after it is caught by end(),
                // which tests cancelled_ on the loop.
                if (!t->cancelled->load()) deliver(*t, outcomeOf(*t, code));
            }
            // Sleeps until there is socket activity, a libcurl timer, a wakeup or one second has
            // passed.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void dropCancelled() {
        for (auto it = active_.begin(); it != active_.end();) {
            if (it->second->cancelled->load()) {
                curl_multi_remove_handle(multi_, it->first);
                it = active_.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void deliver(Transfer& t, KXURLConnection::Outcome outcome);

    CURLM* multi_;
    std::thread thread_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Transfer>> incoming_;
    std::map<CURL*, std::unique_ptr<Transfer>> active_;
};

bool hasUserInfo(const std::string& url) {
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

// Returns null if the handle, the URL, the protocol limits, a custom method or the header list
// cannot be set up; the unique_ptr then frees whatever was built so far.
std::unique_ptr<Transfer> makeTransfer(const KXURLRequest& request) {
    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy) return nullptr;
    t->url = request.url;
    t->maxBody = request.maxBodyLength;
    t->hasCredentials = hasUserInfo(request.url);
    CURL* e = t->easy;
    // At least 1 ms, because libcurl reads 0 as its default and not as a very short limit: 0.0004
    // s would become 0 without the clamp. The upper end is one day.
    const long timeoutMs = std::clamp<long>(static_cast<long>(request.timeoutInterval * 1000.0), 1, 24L * 3600 * 1000);
    bool ok = curl_easy_setopt(e, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    // The callbacks get the Transfer's heap address, which stays the same when the unique_ptr
    // moves from here to incoming_ and on to active_.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    // libcurl calls the progress function only with this switched off; without it onProgress()
    // would never see a cancel.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    // Lets libcurl pick the authentication method from what the server offers.
    if (t->hasCredentials) curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    // Refuses at the start an answer whose announced length is over the limit; onBody() still
    // counts the bytes for answers that announce none. The test keeps the value within the signed
    // curl_off_t.
    if (request.maxBodyLength < static_cast<size_t>(INT64_MAX))
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyLength));

    if (request.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        // The size must be set before COPYPOSTFIELDS, which copies that many bytes. Without it
        // libcurl would stop at the first zero byte of the body.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.empty() ? "" : reinterpret_cast<const char*>(request.body.data()));
    } else if (request.method != "GET" && !request.method.empty()) {
        // Replaces only the method word of the request. The fields set below would otherwise make
        // it a POST. A body given with GET, HEAD or an empty method is not sent.
        ok = ok && curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
        if (!request.body.empty()) {
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
        }
    }
    for (const auto& [name, value] : request.headers) {
        // Field names and values never carry line breaks into the request.
        if (name.empty() || name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            continue;
        curl_slist* next = curl_slist_append(t->headers, (name + ": " + value).c_str());
        // A failed append leaves the old list untouched, and t->headers still points to it, so the
        // Transfer's destructor frees it.
        if (!next) return nullptr;
        t->headers = next;
    }
    if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    return ok ? std::move(t) : nullptr;
}

}  // namespace

// If the connection is already gone the outcome is dropped and t.loop is not used.
void TransferWorker::deliver(Transfer& t, KXURLConnection::Outcome outcome) {
    if (auto connection = t.connection.lock())
        KXURLConnectionDelivery::post(*t.loop, std::move(connection), std::move(outcome));
}

// Must be called on the thread whose loop is to receive the result. If the request cannot be
// started, the delegate hears of the failure before this returns null, so a caller must not report
// it a second time. The delegate is kept as a plain pointer and must stay valid until the request
// ends or is cancelled.
std::shared_ptr<KXURLConnection> KXURLConnection::create(const KXURLRequest& request,
                                                         KXURLConnectionDelegate* delegate) {
    assert(delegate && "Attempted to create an KXURLConnection with a nil delegate");
    if (!delegate) return nullptr;
    platform::EventLoop& loop = platform::EventLoop::current();
    std::shared_ptr<KXURLConnection> connection(new KXURLConnection(request, delegate, loop));
    TransferWorker* worker = TransferWorker::shared();
    std::unique_ptr<Transfer> transfer = worker ? makeTransfer(request) : nullptr;
    if (!transfer) {
        const platform::Error error{KXURLErrorDomain, KXURLErrorUnknown, "the request could not be started"};
        KXLogError("[CONN] Unable to create URL connection for %s. Notifying delegate. error: %s",
                   loggableURL(request.url).c_str(), error.message.c_str());
        connection->finished_ = true;
        delegate->connectionDidFailLoadingRequestWithError(*connection, connection->request_, error);
        return nullptr;
    }
    transfer->connection = connection;
    transfer->loop = &loop;
    transfer->cancelled = connection->cancelFlag_;
    // From here the request runs to its end even if the caller drops the returned pointer; end()
    // and cancel() release this reference.
    connection->self_ = connection;
    worker->start(std::move(transfer));
    return connection;
}

KXURLConnection::KXURLConnection(const KXURLRequest& request, KXURLConnectionDelegate* delegate,
                                 platform::EventLoop& loop)
    : request_(request), delegate_(delegate), loop_(loop),
      cancelFlag_(std::make_shared<std::atomic<bool>>(false)) {}

KXURLConnection::~KXURLConnection() = default;

void KXURLConnection::end(Outcome outcome) {
    if (cancelled_ || finished_) return;
    // Set before the delegate is called, so a cancel() made from inside that call does nothing.
    finished_ = true;
    // The posted task that called end() holds this object until it returns.
    self_.reset();
    const std::string url = loggableURL(request_.url);
    // Stored even when an error follows, so after a refused 401 description() still shows the
    // status.
    if (outcome.response) {
        response_ = outcome.response;
        KXLogExtended("[CONN] Received response from server to request for %s.", url.c_str());
        KXLogExtended("[CONN] Received http status code %ld from server for request %s.", response_->statusCode,
                      url.c_str());
        KXLogExtended("[CONN] Received http header from server for request: %s%s", url.c_str(),
                      loggableHeaders(response_->headers).c_str());
    }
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

// Does nothing after the end or on a second call. The flag tells the worker to drop the transfer,
// and the wakeup spares it the rest of its poll; an outcome already posted is stopped by the test
// in end().
void KXURLConnection::cancel() {
    if (cancelled_ || finished_) return;
    cancelled_ = true;
    cancelFlag_->store(true);
    if (TransferWorker* worker = TransferWorker::shared()) worker->wake();
    // Never destroyed inside a call of its own.
    if (self_) platform::deleteSoon(std::move(self_));
}

// Runs the loop here, so the delegate is called from within this wait. True means that end() has
// run, with success or failure; false means cancelled or out of time.
bool KXURLConnection::waitUntilFinished() {
    // Needed because end() and cancel() give up self_ during the wait, and the delegate may drop
    // the other owners.
    auto keep = shared_from_this();
    // The extra five seconds let libcurl's own timeout be reported first: an interval of 30 s
    // gives a limit of 35000 ms.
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
    if (response_) text << response_->statusCode << ' ' << loggableURL(response_->url);
    else text << "(none)";
    text << "\ndownloaded: " << downloaded_ << " bytes";
    return text.str();
}

// Expects names in lower case, as onHeader() stores them. Each field shown starts with a line
// break, so the result can be put straight after the URL in a log line.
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
    std::string text = url;
    if (CURLU* parsed = curl_url()) {
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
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
    return VelmoraClientCommon::stripPasswordURLParameters(text);
}

std::string KXURLConnection::loggableAddress(const std::string& url) {
    // With neither '?' nor '#' present the search gives npos, and substr() keeps the whole text.
    return loggableURL(url.substr(0, url.find_first_of("?#")));
}
