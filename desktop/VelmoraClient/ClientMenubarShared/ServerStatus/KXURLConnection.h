#pragma once
// One HTTP(S) request whose answer comes back on the starting thread's loop.
//
// Guarantees:
// - The transfer runs as a task of the task queue "com.korvex.KXURLConnection"
//   (a few at once, over platform/net's HTTP transfer), never on the
//   caller's loop: a slow or unreachable server never blocks the thread that
//   started it.
// - Every request has a time-out of its own (KXURLRequest::timeoutInterval,
//   60 seconds unless set); when it passes the request fails with
//   KXURLErrorTimedOut.
// - The delegate hears exactly one of finish and failure for every started
//   request, on the loop of the thread that called create(), never inside
//   create(). After cancel() it hears nothing; the transfer itself stops at
//   its next poll (within about a second).
// - A started connection keeps itself alive until it ended or was cancelled,
//   whether or not its creator keeps a reference.
// - Only http and https are spoken, also across redirects (followed, at most
//   10); the body is bounded (maxBodyLength) and a larger one fails the
//   request rather than being cut.
//
// The delegate is not retained: it must outlive the request or cancel it
// first. The starting thread's loop must outlive the request likewise.

#include "platform/base/Error.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class EventLoop;
}

// The error domain of URL loading and the codes this system reports in it.
inline constexpr const char* KXURLErrorDomain = "NSURLErrorDomain";
enum KXURLErrorCode : int {
    KXURLErrorUnknown = -1,
    KXURLErrorCancelled = -999,
    KXURLErrorBadURL = -1000,
    KXURLErrorTimedOut = -1001,
    KXURLErrorUnsupportedURL = -1002,
    KXURLErrorCannotFindHost = -1003,
    KXURLErrorCannotConnectToHost = -1004,
    KXURLErrorNetworkConnectionLost = -1005,
    KXURLErrorHTTPTooManyRedirects = -1007,
    KXURLErrorNotConnectedToInternet = -1009,
    KXURLErrorBadServerResponse = -1011,
    KXURLErrorUserAuthenticationRequired = -1013,
    KXURLErrorDataLengthExceedsMaximum = -1103,
    KXURLErrorSecureConnectionFailed = -1200,
    KXURLErrorServerCertificateUntrusted = -1202,
    KXURLErrorCannotLoadFromNetwork = -2000,
};

struct KXURLRequest {
    std::string url;
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<uint8_t> body;                // sent when not empty (or for POST)
    double timeoutInterval = 60.0;            // seconds, for the whole request
    size_t maxBodyLength = 16 * 1024 * 1024;  // bytes of answer body accepted
};

struct KXURLResponse {
    std::string url;  // after redirects
    long statusCode = 0;
    // Header fields of the final response, names in lower case, last one wins.
    std::map<std::string, std::string> headers;
};

class KXURLConnection;

class KXURLConnectionDelegate {
public:
    virtual ~KXURLConnectionDelegate() = default;
    virtual void connectionDidFinishLoadingDataWithResponseToRequest(KXURLConnection& connection,
                                                                     const std::vector<uint8_t>& data,
                                                                     const KXURLResponse& response,
                                                                     const KXURLRequest& request) = 0;
    virtual void connectionDidFailLoadingRequestWithError(KXURLConnection& connection, const KXURLRequest& request,
                                                          const platform::Error& error) = 0;
};

class KXURLConnection : public std::enable_shared_from_this<KXURLConnection> {
public:
    // Starts REQUEST. A request that libcurl refuses to set up fails like any
    // other, on the loop (KXURLErrorUnknown). A null DELEGATE is a
    // programming error.
    static std::shared_ptr<KXURLConnection> create(const KXURLRequest& request, KXURLConnectionDelegate* delegate);
    ~KXURLConnection();
    KXURLConnection(const KXURLConnection&) = delete;
    KXURLConnection& operator=(const KXURLConnection&) = delete;

    // Stops the request; no delegate call follows. Call on the starting thread.
    void cancel();
    // Runs the starting thread's loop until this request has ended (or was
    // cancelled), then returns; the loop itself is not stopped, so an outer
    // run of the same loop goes on. Answers true when the request ended.
    bool waitUntilFinished();

    bool isFinished() const { return finished_; }
    const KXURLRequest& request() const { return request_; }
    // The final response once one arrived.
    const std::optional<KXURLResponse>& response() const { return response_; }
    // Every response here is an HTTP response.
    const std::optional<KXURLResponse>& httpResponse() const { return response_; }
    // Debug text: class and address, request, delegate, response, byte count.
    std::string description() const;
    // URL as it may be logged: without user name, password or secret parameters.
    static std::string loggableURL(const std::string& url);
    // An address whose query and fragment may carry sign-in codes and tokens
    // of any name, as it may be logged: loggableURL() of the rest only.
    static std::string loggableAddress(const std::string& url);
    // Response fields as they may be logged, one "\nname: value" each: no
    // cookies or authentication answers, and no secret parameters in values
    // (a redirect's "location" may carry a sign-in code or token).
    static std::string loggableHeaders(const std::map<std::string, std::string>& headers);

    struct Outcome;

private:
    friend struct KXURLConnectionDelivery;
    KXURLConnection(const KXURLRequest& request, KXURLConnectionDelegate* delegate, platform::EventLoop& loop);
    void end(Outcome outcome);

    KXURLRequest request_;
    KXURLConnectionDelegate* delegate_;
    platform::EventLoop& loop_;
    std::optional<KXURLResponse> response_;
    size_t downloaded_ = 0;
    bool finished_ = false;
    bool cancelled_ = false;
    // Held from start to end: the connection outlives its creator's reference.
    std::shared_ptr<KXURLConnection> self_;
    // Shared with the worker, which polls it.
    std::shared_ptr<std::atomic<bool>> cancelFlag_;
};
