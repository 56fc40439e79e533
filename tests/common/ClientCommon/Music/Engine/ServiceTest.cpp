// The services' shared state machine on a real run loop: one queued job per
// run, cancelling a pending run, invalidating a running one, the listener
// set, the threads the listeners are called on, and the error table.

#include "common/ClientCommon/Music/Engine/Service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "tests/common/ClientCommon/Music/Engine/ServiceTestSupport.h"

using namespace Music;
using enginetest::RecordingListener;
using enginetest::waitFor;

namespace {

// A service whose run is a function the test sets.
class TestService : public BaseService<BaseServiceListener, RefreshServiceResult> {
public:
    static std::shared_ptr<TestService> createPtr(std::shared_ptr<ServiceRunLoop> loop) {
        return std::shared_ptr<TestService>(new TestService(std::move(loop)));
    }
    // Opens the base class's start() to the tests. It is true also when a run is already pending,
    // and false when no run can be had.
    bool request() { return start(); }
    // What a subclass's cancel does with a pending run.
    void cancelPending() {
        // Held over both the check and the end of the run, so the worker cannot turn pending into
        // running in between. The mutex is recursive, so calls below may lock it again.
        Lock lock(mutex());
        if (getState() == STATE_PENDING)
            finishWithResult(std::make_shared<RefreshServiceResult>(WebDav::Error(WebDav::Error::CANCELLED)));
    }
    // No error stands for success: std::nullopt gives a result of type SUCCESS.
    void finish(std::optional<WebDav::Error> error) { finishWithResult(std::make_shared<RefreshServiceResult>(error)); }

    // Set it before the loop can run the job, since the worker reads it. Left empty, the run ends
    // without a result.
    std::function<void(TestService&)> body;
    // Counted on the worker and read by the test's thread, hence atomic.
    std::atomic<int> runs{0};

private:
    explicit TestService(std::shared_ptr<ServiceRunLoop> loop) : BaseService(std::move(loop)) {}
    void doExecute(const ServiceParams&) override {
        ++runs;
        if (body) body(*this);
    }
};

class PlainHandler : public KX::RunLoopHandler<ServiceJob> {
public:
    // Hands each job empty parameters, which is enough because TestService does not look at them.
    void process(const ServiceJob& job) override { job(ServiceParams{}); }
};

// The loop is created but not started. A test can so queue, cancel or invalidate runs while
// nothing can execute them, and calls startLoop() when the jobs may go.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = TestService::createPtr(loop);
        service->registerListener(listener);
    }
    void startLoop() { ASSERT_TRUE(loop->start(std::make_shared<PlainHandler>())); }
    // Waits until every job posted so far has run.
    void drain() {
        auto done = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(loop->postAsync([done](const ServiceParams&) { *done = true; }));
        ASSERT_TRUE(waitFor([&] { return done->load(); }));
    }

    std::shared_ptr<ServiceRunLoop> loop = std::make_shared<ServiceRunLoop>();
    std::shared_ptr<TestService> service;
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

using S = Service::State;

// A listener that cancels the pending run from inside its report: the
// listeners told after it never hear "pending" after "idle".
TEST_F(ServiceTest, AListenerThatChangesTheStateAgainLeavesEveryoneWithTheLastState) {
    // The fixture's listener is registered already; adding it again below changes nothing. With
    // the six new ones there are seven.
    std::vector<std::shared_ptr<RecordingListener>> all{listener};
    for (int i = 0; i < 6; ++i) all.push_back(std::make_shared<RecordingListener>());
    for (const auto& each : all) service->registerListener(each);
    // The set tells its listeners in pointer order: the first one cancels.
    const auto first = *std::min_element(all.begin(), all.end());
    first->onChange = [this](S, S to) {
        if (to == Service::STATE_PENDING) service->cancelPending();
    };
    (void)service->request();
    ASSERT_EQ(service->getState(), Service::STATE_IDLE);
    for (const auto& each : all) {
        const auto states = each->states();
        ASSERT_FALSE(states.empty());
        // Only the last report counts here. What a listener heard before it may differ with its
        // place in the order.
        EXPECT_EQ(states.back().second, Service::STATE_IDLE);
    }
}

TEST_F(ServiceTest, StartTwiceBeforeTheJobRunsQueuesOneRun) {
    EXPECT_EQ(service->getState(), Service::STATE_IDLE);
    EXPECT_TRUE(service->request());
    // Also true, since a run is on its way, but it adds neither a job nor a report: the counts
    // below stay at one run and three changes.
    EXPECT_TRUE(service->request());
    EXPECT_EQ(service->getState(), Service::STATE_PENDING);
    startLoop();
    drain();
    EXPECT_EQ(service->runs, 1);
    EXPECT_EQ(service->getState(), Service::STATE_IDLE);
    EXPECT_EQ(service->getLastResult(), nullptr);  // ended without a result
    EXPECT_EQ(listener->states(), (std::vector<std::pair<S, S>>{{Service::STATE_IDLE, Service::STATE_PENDING},
                                                                {Service::STATE_PENDING, Service::STATE_RUNNING},
                                                                {Service::STATE_RUNNING, Service::STATE_IDLE}}));
}

// The loop starts only after the request, so the change to pending surely happens on the test's
// thread, and the changes to running and idle on the worker.
TEST_F(ServiceTest, ListenersRunOnTheThreadOfEachChangeWithTheMutexHeld) {
    // Written on the worker and read after drain(). The marker's atomic flag is set after the run,
    // which orders the two accesses.
    std::thread::id worker;
    service->body = [&](TestService& s) {
        worker = std::this_thread::get_id();
        s.finish(std::nullopt);
    };
    listener->onChange = [this](S, S) {
        // The mutex is recursive: reading the service from inside a report works.
        (void)service->getState();
        (void)service->getLastResult();
    };
    ASSERT_TRUE(service->request());
    startLoop();
    drain();
    const auto threads = listener->threads();
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], worker);
    EXPECT_EQ(threads[2], worker);
    ASSERT_NE(service->getLastResult(), nullptr);
    EXPECT_EQ(service->getLastResult()->getType(), ServiceResult::SUCCESS);
}

// The loop starts only after the cancel, so the job is left over in the queue and meets an idle
// service. It must not run the body, and must not wipe the cancelled result either.
TEST_F(ServiceTest, CancellingAPendingRunEndsItAtOnceAndItsJobDoesNothing) {
    ASSERT_TRUE(service->request());
    service->cancelPending();
    EXPECT_EQ(service->getState(), Service::STATE_IDLE);
    ASSERT_NE(service->getLastResult(), nullptr);
    EXPECT_EQ(*service->getLastResult(), ServiceResult(ServiceResult::CANCELLED, ServiceResult::NO_ERROR));
    EXPECT_EQ(listener->threads().back(), std::this_thread::get_id());
    startLoop();
    drain();
    EXPECT_EQ(service->runs, 0);
    EXPECT_EQ(service->getState(), Service::STATE_IDLE);
    EXPECT_NE(service->getLastResult(), nullptr);
}

// Two jobs are in the queue here but only one run is wanted, so one of them has to find nothing to
// do.
TEST_F(ServiceTest, StartAfterACancelledPendingRunRunsOnce) {
    ASSERT_TRUE(service->request());
    service->cancelPending();
    ASSERT_TRUE(service->request());  // a second job: the first one's run was ended
    // A new start clears the old result. Otherwise waiting for "idle with a result" could take the
    // cancelled run's result for the new one's.
    EXPECT_EQ(service->getLastResult(), nullptr);
    startLoop();
    drain();
    EXPECT_EQ(service->runs, 1);
    EXPECT_EQ(service->getState(), Service::STATE_IDLE);
}

// The body stops halfway and tells the test so, the test invalidates the service, and only then
// may the body deliver its result. This makes sure that the result comes after the invalidation,
// without relying on timing.
TEST_F(ServiceTest, InvalidateDuringARunIsFinalAndTheRunsResultIsDropped) {
    std::mutex m;
    std::condition_variable cv;
    bool running = false, invalidated = false;
    service->body = [&](TestService& s) {
        {
            std::unique_lock<std::mutex> lock(m);
            running = true;
            cv.notify_all();
            // Waiting on the flag and not on the signal alone covers wake-ups without cause and a
            // signal that came earlier.
            cv.wait(lock, [&] { return invalidated; });
        }
        // The service is invalid by now, so this result has to be dropped. The lock on m has been
        // given back before the call.
        s.finish(std::nullopt);
    };
    ASSERT_TRUE(service->request());
    startLoop();
    {
        std::unique_lock<std::mutex> lock(m);
        // The time limit turns a run that never starts into a failed test instead of a hang.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return running; }));
    }
    service->invalidate();
    EXPECT_EQ(listener->states().back(), std::make_pair(Service::STATE_RUNNING, Service::STATE_INVALID));
    EXPECT_EQ(listener->threads().back(), std::this_thread::get_id());
    {
        std::lock_guard<std::mutex> lock(m);
        invalidated = true;
        cv.notify_all();
    }
    // The body uses locals of this test by reference, so it has to be finished before they go out
    // of scope.
    drain();
    EXPECT_EQ(service->getState(), Service::STATE_INVALID);
    EXPECT_EQ(service->getLastResult(), nullptr);
    for (const auto& change : listener->states()) EXPECT_NE(change.second, Service::STATE_IDLE);
    EXPECT_FALSE(service->request());
    service->invalidate();  // twice: nothing more
    // Pending, running and invalid: neither the late result, the refused request nor the second
    // invalidate() added a change.
    EXPECT_EQ(listener->states().size(), 3u);
}

// As with a cancel, the job stays in the queue and finds its run gone. Here the state must also
// stay invalid and not fall back to idle.
TEST_F(ServiceTest, AnInvalidatedServiceLetsItsQueuedJobDoNothing) {
    ASSERT_TRUE(service->request());
    service->invalidate();
    startLoop();
    drain();
    EXPECT_EQ(service->runs, 0);
    EXPECT_EQ(service->getState(), Service::STATE_INVALID);
}

TEST_F(ServiceTest, AListenerRegisteredTwiceIsToldOnce) {
    service->registerListener(listener);
    service->registerListener(nullptr);
    // SetUp() registered this listener, so the second registration and the null one leave the
    // count at 1.
    EXPECT_EQ(service->getListeners().size(), 1u);
    ASSERT_TRUE(service->request());
    EXPECT_EQ(listener->states().size(), 1u);
    service->unregisterListener(listener);
    service->unregisterListener(nullptr);
    // Ends the run, which is a change from pending to idle. The listener has left by then and
    // stays at the one change it saw.
    service->cancelPending();
    EXPECT_EQ(listener->states().size(), 1u);
    EXPECT_TRUE(service->getListeners().empty());
}

// Two ways to have no loop: without one the service is invalid from the beginning, while with a
// terminated one it stays idle and only refuses the run.
TEST_F(ServiceTest, NoRunLoopOrATerminatedOneRefusesRuns) {
    auto orphan = TestService::createPtr(nullptr);
    EXPECT_EQ(orphan->getState(), Service::STATE_INVALID);
    EXPECT_FALSE(orphan->request());

    loop->terminate();
    EXPECT_FALSE(service->request());
    EXPECT_EQ(service->getState(), Service::STATE_IDLE);
    // A refused start must not be reported, or listeners would hear of a pending run that never
    // comes.
    EXPECT_TRUE(listener->states().empty());
}

// The exception must not get past the job. The service has to leave the running state, and the
// worker has to live on, since drain() needs it for its marker.
TEST_F(ServiceTest, ARunThatThrowsEndsIdle) {
    service->body = [](TestService&) { throw std::runtime_error("boom"); };
    ASSERT_TRUE(service->request());
    startLoop();
    drain();
    EXPECT_EQ(service->getState(), Service::STATE_IDLE);
    EXPECT_TRUE(service->request());  // and the next run can start
}

// A result counts only for a run in progress. In idle it neither becomes the last result nor
// causes a report.
TEST_F(ServiceTest, AResultOutsideARunIsDropped) {
    service->finish(std::nullopt);
    EXPECT_EQ(service->getLastResult(), nullptr);
    EXPECT_TRUE(listener->states().empty());
}

// Checks each row twice, through a result built from the error and through the two static
// functions, so the two ways cannot drift apart.
TEST(ServiceResultTest, FromTheWebDavErrorOfTheRun) {
    using E = WebDav::Error;
    struct Case {
        std::optional<WebDav::Error> error;
        ServiceResult::ResultType type;
        ServiceResult::ErrorType kind;
    };
    // A cancel is a type of its own and carries NO_ERROR, as success does. Connection and
    // communication errors fall together, lack of space keeps its own kind, and the other rows end
    // as COMMON_ERROR: an HTTP status error with 403, for example, gives FAILURE with
    // COMMON_ERROR.
    const Case cases[] = {
        {std::nullopt, ServiceResult::SUCCESS, ServiceResult::NO_ERROR},
        {E(E::CANCELLED), ServiceResult::CANCELLED, ServiceResult::NO_ERROR},
        {E(E::COMMUNICATION_ERROR), ServiceResult::FAILURE, ServiceResult::COMMUNICATION_ERROR},
        {E(E::CONNECTION_ERROR), ServiceResult::FAILURE, ServiceResult::COMMUNICATION_ERROR},
        {E(E::OUT_OF_SPACE), ServiceResult::FAILURE, ServiceResult::OUT_OF_SPACE_ERROR},
        {E(E::GENERAL_ERROR), ServiceResult::FAILURE, ServiceResult::COMMON_ERROR},
        {E(E::HTTP_STATUS_ERROR, 403), ServiceResult::FAILURE, ServiceResult::COMMON_ERROR},
        {E(E::NOT_FOUND), ServiceResult::FAILURE, ServiceResult::COMMON_ERROR},
        {E(E::TRANSFER_ERROR), ServiceResult::FAILURE, ServiceResult::COMMON_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error ? c.error->name() : "none");
        const RefreshServiceResult result(c.error);
        EXPECT_EQ(result.getType(), c.type);
        EXPECT_EQ(result.getError(), c.kind);
        EXPECT_EQ(ServiceResult::determineType(c.error), c.type);
        EXPECT_EQ(ServiceResult::determineError(c.error), c.kind);
    }
}

}  // namespace
