#pragma once
// Asks the maker's web service whether this client version is still
// supported: one GET of the status URL, the answer or the failure classified
// for the delegate.
//
// Guarantees:
// - The check never blocks the calling thread; its answer comes on the loop
//   of the thread that started it, exactly once per check, unless the check
//   was cancelled (then nothing comes).
// - A second check while one runs is ignored and leaves the first running.
// - Whatever the server answers (empty, HTML, not JSON, huge, no
//   "supported"), the delegate hears serverUnreachable... with type
//   KXServerStatusErrorTypeNetwork and no message unless the answer was a JSON
//   object whose "supported" is true.
//
// The delegate is not retained; the checker cancels its running check when
// destroyed. Use one checker on one thread.

#include "desktop/VelmoraClient/ClientMenubarShared/ServerStatus/KXURLConnection.h"

#include <memory>
#include <optional>
#include <string>

enum KXServerStatusErrorType : int {
    // Not supported (with the service's message when it gave one), or the
    // network could not carry the request (bad URL, timed out, no secure
    // connection, not connected, cannot load from network).
    KXServerStatusErrorTypeNetwork = 0,
    // Any other URL loading failure.
    KXServerStatusErrorTypeRequest = 1,
    // No error, another error domain or an unknown URL error.
    KXServerStatusErrorTypeGeneric = 2,
};

class KXServerStatusCheckerProtocol {
public:
    virtual ~KXServerStatusCheckerProtocol() = default;
    virtual void serverReachable() = 0;
    virtual void serverUnreachableWithErrorErrorMessage(KXServerStatusErrorType type,
                                                        const std::optional<std::string>& message) = 0;
};

class KXServerStatusChecker : private KXURLConnectionDelegate {
public:
    enum State : int { StateChecking = 0, StateIdle = 1 };

    explicit KXServerStatusChecker(KXServerStatusCheckerProtocol* delegate);
    ~KXServerStatusChecker() override;
    KXServerStatusChecker(const KXServerStatusChecker&) = delete;
    KXServerStatusChecker& operator=(const KXServerStatusChecker&) = delete;

    void checkServerReachability(const std::string& url);
    // Stops a running check; the delegate hears nothing of it.
    void cancel();
    // Drops the messages of the last answer.
    void reset();
    static KXServerStatusErrorType getErrorTypeFromError(const platform::Error* error);

    // The time-out of each check's request, in seconds (60 unless set).
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

    const std::string& currentURL() const { return currentURL_; }
    State state() const { return state_; }
    // The non-empty "message" of the last answer.
    const std::optional<std::string>& detailedErrorMessage() const { return detailedErrorMessage_; }
    // The non-empty "updateText" of the last answer.
    const std::optional<std::string>& updateTextMessage() const { return updateTextMessage_; }

    // The largest answer looked at; a longer one counts as not JSON.
    static constexpr size_t kMaxAnswerLength = 256 * 1024;

private:
    void connectionDidFinishLoadingDataWithResponseToRequest(KXURLConnection& connection,
                                                             const std::vector<uint8_t>& data,
                                                             const KXURLResponse& response,
                                                             const KXURLRequest& request) override;
    void connectionDidFailLoadingRequestWithError(KXURLConnection& connection, const KXURLRequest& request,
                                                  const platform::Error& error) override;

    KXServerStatusCheckerProtocol* delegate_;
    std::shared_ptr<KXURLConnection> uploader_;
    std::string currentURL_;
    State state_ = StateIdle;
    std::optional<std::string> detailedErrorMessage_;
    std::optional<std::string> updateTextMessage_;
    double timeoutInterval_ = 60.0;
};
