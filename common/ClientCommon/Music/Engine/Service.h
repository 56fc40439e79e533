#pragma once
// The state machine the watch's services share (refresh and sync): a run is
// requested from any thread, queued as one job on the device's service run
// loop, executed there by the service's doExecute(), and ended with a result
// that the service keeps and reports to its listeners. Also the per-run
// connection pair (current tracker and its WebDAV connection) both services
// start from, and the job type of the service run loop.
//
// Guarantees:
// - Thread. Any thread may request, cancel, read and (un)register. One
//   recursive mutex per service guards every field of the service, the
//   subclass's included; doExecute() runs on the run loop's worker without it.
// - Order. Each state change reaches the subclass's onStateChanged() first and
//   then every listener, with the service mutex held, on the thread that made
//   the change: the caller of start() for STATE_PENDING, the run loop's
//   worker for STATE_RUNNING and the end of a run, the caller of a cancel for
//   a pending run it ended, the caller of invalidate() for STATE_INVALID.
//   Listeners may call back into the service (the mutex is recursive); they
//   must not wait for another thread that takes this service's mutex. When a
//   listener changes the state again, the listeners not yet told of the
//   first change hear only the newer one: each listener's last report is
//   the state the service is in. Lock
//   order in the engine: a service's mutex before the device's.
// - At most one job per service that can still start a run is queued at any
//   time; a job that finds no pending run does nothing. Two services on one
//   run loop never run at once.
// - Listeners are held (one entry per object, in no meaningful order) until
//   they unregister; a notification goes to a snapshot of the set.
// - STATE_INVALID is final: a service made without a run loop starts there,
//   invalidate() puts it there, and it then refuses every request; a result
//   that arrives after its run left STATE_PENDING/STATE_RUNNING is dropped.
// - Nothing here throws except std::bad_alloc; an exception that leaves
//   doExecute() ends the run without a result.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "common/ClientCommon/Site/Result.h"
#include "common/ClientCommon/Util/RunLoop.h"
#include "common/ClientCommon/Util/Task.h"
#include "common/ClientCommon/WebDAV/Types.h"

namespace WebDav {
class Connection;
}

namespace Music {

class PersonalMusicCache;
class SyncService;
class SyncServiceOperation;
class Tracker;
class TrackerManager;

// Hands out the WebDAV connection for a tracker. The device implements it.
class ConnectionManager {
public:
    virtual ~ConnectionManager() = default;
    // The connection to TRACKER's watch; null without a tracker or a usable address.
    virtual std::shared_ptr<WebDav::Connection> getConnection(const std::shared_ptr<Tracker>& tracker) = 0;
    // Drops the current connection (its teardown never blocks the caller).
    virtual void resetConnection() = 0;
};

// What every job of the service run loop receives.
struct ServiceParams {
    std::shared_ptr<PersonalMusicCache> cache;
    std::shared_ptr<ConnectionManager> connectionManager;
    std::shared_ptr<TrackerManager> trackerManager;
};

using ServiceJob = std::function<void(const ServiceParams&)>;

// The device's one worker: jobs run one at a time in posting order.
class ServiceRunLoop : public KX::RunLoop<ServiceJob> {};

// The common part of every run's result: how it ended and, for a failure,
// what kind of failure.
class ServiceResult {
public:
    enum ResultType : int32_t { SUCCESS = 0, FAILURE = 1, CANCELLED = 2 };
    enum ErrorType : int32_t { NO_ERROR = 0, COMMON_ERROR = 1, COMMUNICATION_ERROR = 2, OUT_OF_SPACE_ERROR = 3 };

    ServiceResult(ResultType type, ErrorType error) : type_(type), error_(error) {}
    // The result of a run that ended with ERROR (none: success).
    explicit ServiceResult(const std::optional<WebDav::Error>& error)
        : type_(determineType(error)),
          error_(determineError(error)),
          cause_(error ? error->cause() : WebDav::Error::Cause::UNKNOWN),
          request_(error ? error->request() : WebDav::Error::Request::UNKNOWN),
          httpStatus_(error ? error->httpStatus() : 0) {}

    // none: SUCCESS; CANCELLED: CANCELLED; any other error: FAILURE.
    static ResultType determineType(const std::optional<WebDav::Error>& error);
    // COMMUNICATION_ERROR and CONNECTION_ERROR: COMMUNICATION_ERROR;
    // OUT_OF_SPACE: OUT_OF_SPACE_ERROR; none and CANCELLED: NO_ERROR; any
    // other: COMMON_ERROR.
    static ErrorType determineError(const std::optional<WebDav::Error>& error);

    ResultType getType() const { return type_; }
    ErrorType getError() const { return error_; }
    // A COMMUNICATION_ERROR of a watch that stopped answering: a request to
    // it used all its attempts without an answer.
    bool isNoAnswer() const { return cause_ == WebDav::Error::Cause::NO_ANSWER; }
    // What the WebDAV error that ended the run says of its cause: why the
    // connection failed, the request that failed and the watch's status.
    WebDav::Error::Cause getCause() const { return cause_; }
    WebDav::Error::Request getRequest() const { return request_; }
    uint16_t getHttpStatus() const { return httpStatus_; }
    bool operator==(const ServiceResult&) const = default;

    ResultType type_;
    ErrorType error_;
    WebDav::Error::Cause cause_ = WebDav::Error::Cause::UNKNOWN;
    WebDav::Error::Request request_ = WebDav::Error::Request::UNKNOWN;
    uint16_t httpStatus_ = 0;
};

class RefreshServiceResult : public ServiceResult {
public:
    using ServiceResult::ServiceResult;
};

class Service : public std::enable_shared_from_this<Service> {
public:
    enum State : int32_t { STATE_IDLE = 0, STATE_PENDING = 1, STATE_RUNNING = 2, STATE_INVALID = 3 };

    // The tracker of a run and the connection to its watch (either may be null).
    struct ConnectionInfo {
        std::shared_ptr<Tracker> tracker;
        std::shared_ptr<WebDav::Connection> connection;
    };

    virtual ~Service() = default;
    virtual State getState() const = 0;

protected:
    // The run's connection pair: the tracker manager's current tracker,
    // refreshed from the web service first unless the cache is loaded and a
    // tracker is known (a failed refresh other than a cancellation is passed
    // over); then the connection manager's connection for it, or, without a
    // tracker, the connection reset and none. CANCELLED when the refresh was
    // cancelled. Called on the run loop's worker, without the service mutex.
    static Site::Result<ConnectionInfo> makeConnectionInfo(const ServiceParams& params,
                                                           const KX::CancellationCallback& cancel);
};

// The listener of the refresh service (and the base of the sync service's).
class BaseServiceListener {
public:
    virtual ~BaseServiceListener() = default;
    virtual void onStateChanged(const std::shared_ptr<Service>& service, Service::State from, Service::State to) {
        (void)service, (void)from, (void)to;
    }
};

class SyncServiceListener : public BaseServiceListener {
public:
    virtual void onOperationStarted(const std::shared_ptr<SyncService>& service,
                                    const std::shared_ptr<SyncServiceOperation>& operation) {
        (void)service, (void)operation;
    }
    virtual void onOperationFinished(const std::shared_ptr<SyncService>& service,
                                     const std::shared_ptr<SyncServiceOperation>& operation) {
        (void)service, (void)operation;
    }
    virtual void onPendingOperationsChanged(const std::shared_ptr<SyncService>& service) { (void)service; }
};

template <class Listener, class Result>
class BaseService : public Service {
public:
    using ListenerPtr = std::shared_ptr<Listener>;
    using ResultPtr = std::shared_ptr<const Result>;
    using Listeners = std::set<ListenerPtr>;

    State getState() const override {
        Lock lock(mutex_);
        return state_;
    }
    // The result of the last run that ended with one; null while a run is
    // pending or running, and before the first.
    ResultPtr getLastResult() const {
        Lock lock(mutex_);
        return lastResult_;
    }
    Listeners getListeners() const {
        Lock lock(mutex_);
        return listeners_;
    }
    // Null ignored; a listener added twice is held (and told) once.
    void registerListener(const ListenerPtr& listener) {
        if (!listener) return;
        Lock lock(mutex_);
        listeners_.insert(listener);
    }
    void unregisterListener(const ListenerPtr& listener) {
        if (!listener) return;
        Lock lock(mutex_);
        listeners_.erase(listener);
    }
    // Final stop: STATE_INVALID, and the run loop is let go. A run in progress
    // ends at its next cancellation check (the subclasses' checks answer
    // CANCEL outside STATE_RUNNING) and its result is dropped.
    void invalidate() {
        std::shared_ptr<ServiceRunLoop> released;
        Lock lock(mutex_);
        if (state_ != STATE_INVALID) setState(STATE_INVALID);
        released = std::move(runLoop_);
    }

protected:
    using Lock = std::lock_guard<std::recursive_mutex>;

    explicit BaseService(std::shared_ptr<ServiceRunLoop> runLoop)
        : runLoop_(std::move(runLoop)), state_(runLoop_ ? STATE_IDLE : STATE_INVALID) {}

    // Queues a run. True when a run is now pending or running (also one that
    // was already), false when idle because the run loop refused the job, or
    // invalid. A new run clears the last result.
    bool start() {
        Lock lock(mutex_);
        if (state_ == STATE_IDLE && postToRunLoop()) {
            lastResult_.reset();
            setState(STATE_PENDING);
        }
        return state_ == STATE_PENDING || state_ == STATE_RUNNING;
    }

    // Posts one job that runs execute() and keeps this service alive until
    // it has run. False without a run loop, when invalid, or when the loop
    // refused it (terminated).
    bool postToRunLoop() {
        Lock lock(mutex_);
        if (!runLoop_ || state_ == STATE_INVALID) return false;
        auto self = std::static_pointer_cast<BaseService>(weak_from_this().lock());
        if (!self) return false;
        return runLoop_->postAsync([self](const ServiceParams& params) { self->execute(params); });
    }

    // The job: starts the pending run, if any, and ends it as idle when
    // doExecute() gave no result.
    void execute(const ServiceParams& params) {
        {
            Lock lock(mutex_);
            if (state_ != STATE_PENDING) return;
            setState(STATE_RUNNING);
        }
        try {
            doExecute(params);
        } catch (...) {
            // A failed run must not leave the service running for good.
        }
        Lock lock(mutex_);
        if (state_ == STATE_RUNNING) setState(STATE_IDLE);
    }

    // Ends the pending or running run with RESULT; dropped in any other state.
    void finishWithResult(const ResultPtr& result) {
        Lock lock(mutex_);
        if (state_ != STATE_PENDING && state_ != STATE_RUNNING) return;
        lastResult_ = result;
        setState(STATE_IDLE);
    }

    // Stores STATE and, when it changed, tells onStateChanged() and then
    // every listener, with the mutex held.
    void setState(State state) {
        Lock lock(mutex_);
        if (state == state_) return;
        const State from = state_;
        state_ = state;
        onStateChanged(from, state);
        const Listeners listeners = listeners_;
        const std::shared_ptr<Service> self = weak_from_this().lock();
        for (const auto& listener : listeners) {
            // A listener changed the state again: every listener has been
            // told that newer change, so this older one must not follow it.
            if (state_ != state) break;
            listener->onStateChanged(self, from, state);
        }
    }

    // Called inside every state change, before the listeners.
    virtual void onStateChanged(State from, State to) { (void)from, (void)to; }
    // The run itself, on the run loop's worker, without the mutex.
    virtual void doExecute(const ServiceParams& params) = 0;

    std::recursive_mutex& mutex() const { return mutex_; }

private:
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<ServiceRunLoop> runLoop_;
    State state_;
    Listeners listeners_;
    ResultPtr lastResult_;
};

}  // namespace Music
