// The sessions with the sync service on their own, against the stand-in
// service: the check makes the status session when the service comes, page
// requests go out and their answers come back (never a dropped session's),
// the restart and sleep and wake tell the window what they should.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/Messages/ClientMessage.pb.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebServiceSessions.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessWebView.h"
#include "tests/support/standin/StandInService.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowFixtures.h"

namespace {

using platform::ui::headless::HeadlessWebView;

// An upper limit only: a wait ends as soon as its condition holds.
constexpr std::chrono::seconds kWait{20};

// Records, in order, what the sessions ask of the window; as the window does,
// it hands its sessions' reports back to them.
class FakeWindow : public KXWebServiceSessionsWindow {
public:
    // Gives 1 for an open window and 0 for a closed one; the restart test switches between them.
    int state() const override { return open ? 1 : 0; }
    void showMainPage() override { calls.push_back("showMainPage"); }
    void showDaemonNotRunningPage() override { calls.push_back("showDaemonNotRunningPage"); }
    void updateDongleStatus() override { calls.push_back("updateDongleStatus"); }
    void setWindowTitle() override { calls.push_back("setWindowTitle"); }
    void displayErrorMessage(const std::string& message, const std::string& description) override {
        calls.push_back("displayErrorMessage " + message + "|" + description);
    }
    // Answers are kept apart from the other calls, so tests can compare the calls as a whole
    // without the text of the answers among them.
    void javascriptInvokeMethod(const std::string& text) override { answers.push_back(text); }
    void runPageScript(const std::string& script) override { calls.push_back("runPageScript " + script); }

    void daemonStatusListenerConnectionError(KXDaemonStatusListener&) override { sessions->statusListenerLost(); }
    void daemonCommunicationManagerReceivedJSAPIResponse(
        KXDaemonCommunicationManager& manager, const VelmoraMessages::ServiceMessage_JSAPIResponse& response) override {
        // The manager goes along with the text, so the sessions can see which session an answer
        // came on.
        sessions->receivedResponse(manager, response.response());
    }
    void daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager&) override {
        sessions->communicationManagerLost();
    }

    // Not owned, and filled in by SetUp: the sessions are built with a reference to this window,
    // so the window has to exist before them.
    KXWebServiceSessions* sessions = nullptr;
    bool open = true;
    std::vector<std::string> calls;
    std::vector<std::string> answers;
};

// A page's request as the bridge sends it.
std::string pageRequest(const std::string& request) {
    VelmoraMessages::ClientMessage message;
    message.set_messagetype(VelmoraMessages::ClientMessage::JSAPI_REQUEST);
    message.mutable_jsapirequest()->set_request(request);
    // The serialized message is binary and may hold NUL bytes, so it has to travel as a string
    // with its length.
    return message.SerializeAsString();
}

class KXWebServiceSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.sessions = sessions.get();
        // The loopback address keeps the reachability watch independent of any outside network.
        sessions->setReachabilityHost("127.0.0.1");
    }
    void TearDown() override {
        // The sessions go first, so what they left on the loop runs while the window and the view
        // still exist.
        sessions.reset();
        platform::EventLoop::main().drain();
    }
    bool called(const std::string& call) const {
        return std::find(window.calls.begin(), window.calls.end(), call) != window.calls.end();
    }
    // Looks for a piece of text inside each answer, so a test need not know the full form of the
    // answer.
    bool answered(const std::string& needle) const {
        return std::any_of(window.answers.begin(), window.answers.end(),
                           [&](const std::string& a) { return a.find(needle) != std::string::npos; });
    }

    std::shared_ptr<HeadlessWebView> view = std::make_shared<HeadlessWebView>(nullptr);
    FakeWindow window;
    // Declared last, because it works on the view and the window above.
    std::unique_ptr<KXWebServiceSessions> sessions = std::make_unique<KXWebServiceSessions>(*view, window);
};

TEST_F(KXWebServiceSessionsTest, TheCheckMakesTheStatusSessionWhenTheServiceComes) {
    // No service is running yet, so this tick must neither make a listener nor tell the window
    // anything.
    sessions->checkTimerTick();
    EXPECT_EQ(sessions->statusListener(), nullptr);
    EXPECT_TRUE(window.calls.empty());

    // The timer starts before the service does, so it takes a later check, run by the loop below,
    // to notice that the service has come.
    sessions->startCheckTimer();
    EXPECT_TRUE(sessions->checkTimerRunning());
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return called("showMainPage"); }, kWait));
    EXPECT_NE(sessions->statusListener(), nullptr);
    // Compares the whole record: one showMainPage and nothing else, so finding the service does
    // not show the page twice.
    EXPECT_EQ(window.calls, std::vector<std::string>{"showMainPage"});
}

TEST_F(KXWebServiceSessionsTest, PageRequestsGoOutAndOnlyTheCurrentSessionsAnswersComeBack) {
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    EXPECT_EQ(sessions->communicationManager(), nullptr);
    // There is no session up to here; the request itself makes one.
    sessions->sendPageRequest(pageRequest("{\"name\":\"Dropped\"}"));
    EXPECT_NE(sessions->communicationManager(), nullptr);  // made for the request
    // Dropped before the test has run the loop, so the first request's answer has not been handed
    // to the window yet.
    sessions->dropCommunicationManager();                  // the page went
    // This request needs a session again and gets a new one, so its answer counts as current.
    sessions->sendPageRequest(pageRequest("{\"name\":\"Kept\"}"));
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return answered("Kept"); }, kWait));
    // Tells something only after the wait for "Kept", which gave a late answer to the first
    // request its time to arrive.
    EXPECT_FALSE(answered("Dropped"));
}

TEST_F(KXWebServiceSessionsTest, TheRestartTellsTheWindowWhatCameOfIt) {
    struct Case {
        bool restarted;
        bool open;
        std::vector<std::string> calls;
    };
    // All four pairs of outcome and window state. A successful restart matters only to an open
    // window, which gets its title and then the main page; a failed one is reported even when the
    // window is closed.
    const std::vector<Case> cases = {
        {true, true, {"setWindowTitle", "showMainPage"}},
        {true, false, {}},
        {false, true, {"displayErrorMessage Error|Unable to start Korvex Rodeduz service."}},
        {false, false, {"displayErrorMessage Error|Unable to start Korvex Rodeduz service."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.restarted) + std::to_string(c.open));
        window.calls.clear();
        window.open = c.open;
        int asked = 0;
        // Takes the place of the real restart and counts how often it is asked for. It refers to
        // this round's locals, so it is good for this round only, and the next round sets its own
        // before restarting.
        sessions->setRestarter([&] {
            ++asked;
            return c.restarted;
        });
        sessions->restartDaemon();
        EXPECT_EQ(asked, 1);
        // Checked without running the loop: the window has been told by the time restartDaemon
        // returns.
        EXPECT_EQ(window.calls, c.calls);
    }
}

TEST_F(KXWebServiceSessionsTest, SleepStopsTheCheckAndWakeBringsItBackWithThePageTold) {
    // Started first, since otherwise a stopped timer after the sleep note would prove nothing.
    sessions->startCheckTimer();
    sessions->receiveSleepNote();
    EXPECT_FALSE(sessions->checkTimerRunning());
    EXPECT_EQ(sessions->communicationManager(), nullptr);
    // The page is told of the sleep by a script, and the window is asked for nothing more.
    EXPECT_EQ(window.calls, std::vector<std::string>{"runPageScript " + KXWebScripts::computerSleep()});

    window.calls.clear();
    sessions->receiveWakeNote();
    // The wake note starts the timer by itself; nobody calls startCheckTimer again.
    EXPECT_TRUE(sessions->checkTimerRunning());
    EXPECT_EQ(window.calls, std::vector<std::string>{"runPageScript " + KXWebScripts::computerWakeup()});
}

TEST_F(KXWebServiceSessionsTest, EveryEntryChecksTheMainThread) {
    // Plain getters such as checkTimerRunning and statusListener are listed as well, so reading
    // the state is bound to the main thread just like changing it.
    webwindowtest::expectEachEntryChecksTheMainThread(
        "KXWebServiceSessions", {{"startCheckTimer", [&] { sessions->startCheckTimer(); }},
                                 {"stopCheckTimer", [&] { sessions->stopCheckTimer(); }},
                                 {"checkTimerTick", [&] { sessions->checkTimerTick(); }},
                                 {"checkTimerRunning", [&] { sessions->checkTimerRunning(); }},
                                 {"recreateStatusListener", [&] { sessions->recreateStatusListener(); }},
                                 {"dropStatusListener", [&] { sessions->dropStatusListener(); }},
                                 {"recreateCommunicationManager", [&] { sessions->recreateCommunicationManager(); }},
                                 {"dropCommunicationManager", [&] { sessions->dropCommunicationManager(); }},
                                 {"statusListenerLost", [&] { sessions->statusListenerLost(); }},
                                 {"communicationManagerLost", [&] { sessions->communicationManagerLost(); }},
                                 {"sendPageRequest", [&] { sessions->sendPageRequest(""); }},
                                 {"restartDaemon", [&] { sessions->restartDaemon(); }},
                                 {"setRestarter", [&] { sessions->setRestarter(nullptr); }},
                                 {"registerSleepNotification", [&] { sessions->registerSleepNotification(); }},
                                 {"unregisterSleepNotification", [&] { sessions->unregisterSleepNotification(); }},
                                 {"receiveSleepNote", [&] { sessions->receiveSleepNote(); }},
                                 {"receiveWakeNote", [&] { sessions->receiveWakeNote(); }},
                                 {"setReachabilityHost", [&] { sessions->setReachabilityHost("127.0.0.1"); }},
                                 {"stopAll", [&] { sessions->stopAll(); }},
                                 {"statusListener", [&] { sessions->statusListener(); }},
                                 {"communicationManager", [&] { sessions->communicationManager(); }}});
}

}  // namespace
