#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonCommunicationManager.h"

#include <gtest/gtest.h>

#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"
#include "platform/base/EventLoop.h"
#include "tests/support/SessionLog.h"
#include "tests/support/standin/StandInService.h"

using testsupport::StandInService;

namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (X11; Linux x86_64) UniqueAgentMarker/1.0";
// The user's language as the web window hands it over.
const KXDaemonCommunicationManager::Language kGerman{"de", "de_DE"};

// Keeps the answers; on a connection error drops the manager from inside the
// call, as the web window does.
class WebWindow : public KXDaemonCommunicationManagerDelegate {
public:
    std::shared_ptr<KXDaemonCommunicationManager> manager;
    std::vector<std::string> answers;
    int errors = 0;
    void daemonCommunicationManagerReceivedJSAPIResponse(
        KXDaemonCommunicationManager&, const VelmoraMessages::ServiceMessage_JSAPIResponse& response) override {
        answers.push_back(response.response());
    }
    void daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager&) override {
        ++errors;
        manager.reset();
    }
};

bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::current().runUntil(done, std::chrono::seconds(60));
}

// A page request as the web window writes it.
bool sendRequest(KXDaemonCommunicationManager& manager, const std::string& text) {
    VelmoraMessages::ClientMessage message;
    message.set_messagetype(VelmoraMessages::ClientMessage_MessageType_JSAPI_REQUEST);
    message.mutable_jsapirequest()->set_request(text);
    return manager.messenger()->startSendingData(std::string_view(message.SerializeAsString()));
}

}  // namespace

TEST(DaemonCommunicationManagerTest, NoManagerWithoutAConnection) {
    WebWindow window;
    EXPECT_EQ(KXMessengerFactory::messengerForCurrentConfig(), nullptr);
    EXPECT_EQ(KXDaemonCommunicationManager::create(nullptr, std::string(kUserAgent), kGerman, &window), nullptr);
}

// Answers in arrival order, frames that carry no answer, the locale of
// sendMessage(), and the end of the connection.
TEST(DaemonCommunicationManagerTest, HandsAnswersOnInOrder) {
    StandInService service;
    ASSERT_TRUE(service.start());
    WebWindow window;
    window.manager = KXDaemonCommunicationManager::create(KXMessengerFactory::messengerForCurrentConfig(),
                                                          std::string(kUserAgent), kGerman, &window);
    ASSERT_NE(window.manager, nullptr);
    EXPECT_EQ(window.manager->userAgent(), kUserAgent);

    ASSERT_TRUE(sendRequest(*window.manager, R"({"id":1,"name":"GetVersion"})"));
    ASSERT_TRUE(sendRequest(*window.manager, R"({"id":2,"name":"GetDevices"})"));
    ASSERT_TRUE(runUntil([&] { return window.answers.size() == 2; }));
    EXPECT_EQ(window.answers[0], R"({"id":1,"name":"GetVersion"})");
    EXPECT_EQ(window.answers[1], R"({"id":2,"name":"GetDevices"})");

    // A ServiceMessage holding only a field this client does not know (no
    // field 4), and a frame that does not parse: no call, the session goes on.
    EXPECT_EQ(service.command("send jsapi 0801"), "ok 1");
    EXPECT_EQ(service.command("send-malformed jsapi"), "ok 1");
    ASSERT_TRUE(sendRequest(*window.manager, "third"));
    ASSERT_TRUE(runUntil([&] { return window.answers.size() >= 3; }));
    EXPECT_EQ(window.answers.size(), 3u);
    EXPECT_EQ(window.answers[2], "third");

    VelmoraMessages::ClientMessage request;
    request.set_messagetype(VelmoraMessages::ClientMessage_MessageType_JSAPI_REQUEST);
    request.mutable_jsapirequest()->set_request("fourth");
    window.manager->sendMessage(request);
    ASSERT_TRUE(runUntil([&] { return window.answers.size() == 4; }));
    const auto frames = service.received("jsapi");
    ASSERT_EQ(frames.size(), 4u) << "no opening frame: every frame is a request";
    for (const auto& frame : frames) {
        EXPECT_EQ(frame["messageType"].asInt(), 3);
        EXPECT_EQ(frame["conn"], frames[0]["conn"]);
    }
    const auto& sent = window.manager->message();
    EXPECT_EQ(sent.jsapirequest().request(), "fourth");
    EXPECT_EQ(sent.uiresponse().locale(), "de_DE") << "the locale handed over at creation";
    if (sent.uiresponse().has_locale()) {
        EXPECT_FALSE(sent.uiresponse().locale().empty());
        EXPECT_EQ(frames[3]["locale"].asString(), sent.uiresponse().locale());
    }
    for (const auto& record : service.records())
        EXPECT_EQ(record.toStyledString().find("UniqueAgentMarker"), std::string::npos)
            << "the user agent travels in no frame";

    // The service closes: one error report, after which the owner drops it.
    std::weak_ptr<KXDaemonCommunicationManager> watch = window.manager;
    ASSERT_EQ(service.command("close-all").rfind("ok", 0), 0u);
    ASSERT_TRUE(runUntil([&] { return window.errors > 0; }));
    platform::EventLoop::current().drain();
    EXPECT_EQ(window.errors, 1);
    EXPECT_TRUE(watch.expired());
}

// A failed send followed by the close still yields a single report.
TEST(DaemonCommunicationManagerTest, OneErrorReportPerManager) {
    StandInService service;
    ASSERT_TRUE(service.start());
    struct Counter : KXDaemonCommunicationManagerDelegate {
        int errors = 0;
        void daemonCommunicationManagerReceivedJSAPIResponse(
            KXDaemonCommunicationManager&, const VelmoraMessages::ServiceMessage_JSAPIResponse&) override {}
        void daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager&) override { ++errors; }
    } counter;
    auto manager = KXDaemonCommunicationManager::create(KXMessengerFactory::messengerForCurrentConfig(), std::nullopt,
                                                        kGerman, &counter);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->userAgent(), "");
    manager->messengerFailedToSend(*manager->messenger());
    ASSERT_EQ(service.command("close-all").rfind("ok", 0), 0u);
    ASSERT_TRUE(runUntil([&] { return !manager->messenger()->isAlive(); }));
    platform::EventLoop::current().drain();
    EXPECT_EQ(counter.errors, 1);
}

// A frame that does not parse is logged at error level and dropped; answers
// after it still arrive. The end of the connection has no line of its own.
TEST(DaemonCommunicationManagerTest, LogsDroppedFrames) {
    sessionlog::forgetEarlierService();
    StandInService service;
    ASSERT_TRUE(service.start());
    WebWindow window;
    window.manager = KXDaemonCommunicationManager::create(KXMessengerFactory::messengerForCurrentConfig(), std::nullopt,
                                                          kGerman, &window);
    ASSERT_NE(window.manager, nullptr);
    ASSERT_TRUE(sendRequest(*window.manager, "first"));
    ASSERT_TRUE(runUntil([&] { return window.answers.size() == 1; }));
    EXPECT_EQ(service.command("send-malformed jsapi"), "ok 1");
    // A ServiceMessage whose response is missing fails as a whole.
    EXPECT_EQ(service.command("send jsapi 2200"), "ok 1");
    const auto dropped = sessionlog::waitFor(service, ": Failed to parse message from deamon.", 2);
    ASSERT_EQ(dropped.size(), 2u);
    for (const auto& line : dropped) {
        EXPECT_EQ(line["level"].asInt(), sessionlog::kError);
        EXPECT_NE(line["text"].asString().find("KXDaemonCommunicationManager::messengerReceivedData"),
                  std::string::npos);
    }
    ASSERT_TRUE(sendRequest(*window.manager, "second"));
    ASSERT_TRUE(runUntil([&] { return window.answers.size() == 2; }));
    EXPECT_EQ(window.answers, (std::vector<std::string>{"first", "second"}));

    ASSERT_EQ(service.command("close jsapi"), "ok 1");
    ASSERT_TRUE(runUntil([&] { return window.errors > 0; }));
    platform::EventLoop::current().drain();
    EXPECT_EQ(window.errors, 1);
}
