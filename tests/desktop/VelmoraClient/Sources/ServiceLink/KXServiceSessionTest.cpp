// KXServiceSession: the life cycle the service sessions share, through a
// small session of the test's own against the stand-in service.

#include "desktop/VelmoraClient/Sources/ServiceLink/KXServiceSession.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Messages/AnalyticsMessage.pb.h"
#include "common/Messages/ServiceMessage.pb.h"
#include "platform/base/EventLoop.h"
#include "tests/support/SessionLog.h"
#include "tests/support/standin/StandInService.h"

namespace {

using testsupport::StandInService;
namespace VM = VelmoraMessages;

// Reads page answers, counts the hooks and runs what the test asks inside them.
class ProbeSession : public KXServiceSession {
public:
    // The tests pair an opening type with open(), and std::nullopt with connect().
    explicit ProbeSession(std::optional<OpeningType> opening) : KXServiceSession(opening) {}
    using KXServiceSession::adopt;
    using KXServiceSession::connect;
    using KXServiceSession::connection;
    using KXServiceSession::forget;
    using KXServiceSession::isConnected;
    using KXServiceSession::leave;
    using KXServiceSession::open;
    using KXServiceSession::parseFrame;
    using KXServiceSession::send;

    // Response texts in arrival order. Only frames that parsed are added, so the tests wait on its
    // size to know how many good answers came.
    std::vector<std::string> answers;
    int failed = 0;
    int closed = 0;
    // May stay empty. The release test uses it to give up the session from within its own close
    // report.
    std::function<void()> insideClose;

    // The reader name and the note passed to parseFrame() come back in the log as
    // "ProbeSession::read: Frame dropped.", the text the parsing test searches for. A false result
    // leaves answers as it was.
    void messengerReceivedData(KXMessenger&, const KXMessenger::Bytes& data) override {
        VM::ServiceMessage message;
        if (parseFrame(data, message, "ProbeSession::read", "Frame dropped."))
            answers.push_back(message.jsapiresponse().response());
    }
    void sessionFailedToSend() override { ++failed; }
    void sessionClosed() override {
        // The count comes before the callback, which may give up the owner's reference to this
        // session; no member is used after it.
        ++closed;
        if (insideClose) insideClose();
    }
};

// Frames and close reports arrive while the loop runs, so a test has to wait here and not just
// sleep. The 60 seconds only bound a condition that never comes true.
bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::current().runUntil(done, std::chrono::seconds(60));
}

VM::AnalyticsMessage event(const std::string& name) {
    VM::AnalyticsMessage message;
    message.set_name(name);
    message.set_appid("com.korvex.VelmoraClient");
    return message;
}

VM::ClientMessage pageRequest(const std::string& text) {
    VM::ClientMessage message;
    message.set_messagetype(VM::ClientMessage_MessageType_JSAPI_REQUEST);
    message.mutable_jsapirequest()->set_request(text);
    return message;
}

using Result = KXServiceSession::SendResult;

}  // namespace

TEST(ServiceSessionTest, NothingWhileTheServiceIsAbsent) {
    ProbeSession session(VM::ClientMessage_MessageType_ANALYTICS_BEGIN);
    EXPECT_FALSE(session.open());
    EXPECT_FALSE(session.adopt(nullptr));
    EXPECT_EQ(session.connection(), nullptr);
    EXPECT_FALSE(session.isConnected());
    // NoConnection stands for a session that holds no messenger at all. One whose connection has
    // ended still holds its messenger and gets Refused, as the next test shows.
    EXPECT_EQ(session.send(event("nobody")), Result::NoConnection);
}

// Every connection starts with the opening frame; a session without an
// opening type sends nothing of its own. A frame after the end of the
// connection is refused.
TEST(ServiceSessionTest, EveryConnectionStartsWithItsOpening) {
    StandInService service;
    ASSERT_TRUE(service.start());
    ProbeSession session(VM::ClientMessage_MessageType_ANALYTICS_BEGIN);
    ASSERT_TRUE(session.open());
    EXPECT_EQ(session.send(event("first")), Result::Sent);
    // Two frames are the opening and "first". Waiting for both keeps close-all from cutting the
    // connection before they are recorded.
    ASSERT_TRUE(service.waitForReceived("analytics", 2));
    // rfind() with position 0 matches only at the start, so the reply may name any number of
    // closed connections.
    ASSERT_EQ(service.command("close-all").rfind("ok", 0), 0u);
    ASSERT_TRUE(runUntil([&] { return session.closed == 1; }));
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(session.send(event("lost")), Result::Refused);

    // The same session object connects again after its close; no new session is needed.
    ASSERT_TRUE(session.open());
    EXPECT_EQ(session.send(event("second")), Result::Sent);
    ASSERT_TRUE(service.waitForReceived("analytics", 4));
    const auto frames = service.received("analytics");
    // Opening, "first", opening, "second": a count of exactly four also shows that the refused
    // "lost" was not sent later over the new connection.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0]["messageType"].asInt(), VM::ClientMessage_MessageType_ANALYTICS_BEGIN);
    EXPECT_EQ(frames[1]["name"].asString(), "first");
    EXPECT_EQ(frames[2]["messageType"].asInt(), VM::ClientMessage_MessageType_ANALYTICS_BEGIN);
    EXPECT_EQ(frames[3]["name"].asString(), "second");
    EXPECT_NE(frames[2]["conn"], frames[0]["conn"]);

    ProbeSession pages(std::nullopt);
    ASSERT_TRUE(pages.connect());
    EXPECT_EQ(pages.send(pageRequest("only frame")), Result::Sent);
    ASSERT_TRUE(runUntil([&] { return pages.answers.size() == 1; }));
    const auto requests = service.received("jsapi");
    // A single record, the request itself, shows that connect() without an opening type put no
    // frame ahead of it.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["messageType"].asInt(), VM::ClientMessage_MessageType_JSAPI_REQUEST);
}

// Frames that do not parse, and frames beyond the bound, are dropped with one
// error line each that names the reader; the session goes on.
TEST(ServiceSessionTest, ParsingIsBoundedAndLogged) {
    sessionlog::forgetEarlierService();
    StandInService service;
    ASSERT_TRUE(service.start());
    ProbeSession session(std::nullopt);
    ASSERT_TRUE(session.connect());
    EXPECT_EQ(session.send(pageRequest("before")), Result::Sent);
    ASSERT_TRUE(runUntil([&] { return session.answers.size() == 1; }));
    ASSERT_EQ(service.command("send-malformed jsapi"), "ok 1");
    ASSERT_EQ(service.command("send jsapi 2200"), "ok 1");  // a response without its text
    EXPECT_EQ(session.send(pageRequest("after")), Result::Sent);
    // Frames of one connection arrive in order, so once "after" is answered both bad frames have
    // been handled. A size of 2 shows that neither added an answer.
    ASSERT_TRUE(runUntil([&] { return session.answers.size() == 2; }));
    EXPECT_EQ(session.answers[1], "after");

    VM::ServiceMessage message;
    // One byte over the limit is the smallest frame to be refused for its size. parseFrame() is
    // static and called directly here, so this frame never passes through the service.
    EXPECT_FALSE(ProbeSession::parseFrame(KXMessenger::Bytes(KXServiceSession::kMaxFrameSize + 1, 0), message,
                                          "ProbeSession::read", "Frame dropped."));
    // Two lines come from the frames the service sent and the third from the direct call above.
    const auto dropped = sessionlog::waitFor(service, "ProbeSession::read: Frame dropped.", 3);
    ASSERT_EQ(dropped.size(), 3u);
    for (const auto& line : dropped) EXPECT_EQ(line["level"].asInt(), sessionlog::kError);
    EXPECT_EQ(session.closed, 0);
    EXPECT_TRUE(session.isConnected());
}

// The close comes once per connection and never after the session left it;
// failed frames come one report each and end nothing; reports of another
// connection are not the session's.
TEST(ServiceSessionTest, OneCloseReportPerConnection) {
    StandInService service;
    ASSERT_TRUE(service.start());
    ProbeSession session(VM::ClientMessage_MessageType_ANALYTICS_BEGIN);
    ASSERT_TRUE(session.open());
    // The messenger's reports are called by hand, which gives an exact number of failures without
    // having to break a real send.
    session.messengerFailedToSend(*session.connection());
    session.messengerFailedToSend(*session.connection());
    EXPECT_EQ(session.failed, 2);
    EXPECT_TRUE(session.isConnected());

    ASSERT_EQ(service.command("close-all").rfind("ok", 0), 0u);
    ASSERT_TRUE(runUntil([&] { return session.closed == 1; }));
    // connection() still answers the messenger after the close, so the same report can be repeated
    // for it; the session must not count it twice.
    session.messengerConnectionClosed(*session.connection());
    EXPECT_EQ(session.closed, 1);

    ProbeSession other(std::nullopt);
    ASSERT_TRUE(other.connect());
    // Both reports name the messenger of the other session, so neither counter of this one may
    // move.
    session.messengerConnectionClosed(*other.connection());
    session.messengerFailedToSend(*other.connection());
    EXPECT_EQ(session.closed, 1);
    EXPECT_EQ(session.failed, 2);

    ASSERT_TRUE(session.open());
    ASSERT_TRUE(service.waitForConnections("analytics", 1));
    session.leave();
    EXPECT_NE(session.connection(), nullptr) << "leave() keeps the messenger object";
    EXPECT_FALSE(session.isConnected());
    // The reply is not checked, since leave() may already have ended the connection. The short run
    // afterwards gives a late close report time to show up; closed must stay at 1, from the first
    // connection.
    service.command("close-all");
    platform::EventLoop::current().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(session.closed, 1);
    session.forget();
    EXPECT_EQ(session.connection(), nullptr);
}

// The owner may release the session inside its close report; a session
// released anywhere leaves its connection.
TEST(ServiceSessionTest, ReleasedInsideItsOwnReportOrAnywhere) {
    StandInService service;
    ASSERT_TRUE(service.start());
    auto session = std::make_shared<ProbeSession>(VM::ClientMessage_MessageType_ANALYTICS_BEGIN);
    std::weak_ptr<ProbeSession> watch = session;
    // Captured by reference, so that the reset clears the test's own pointer. A copy of the
    // shared_ptr would be owned by the session itself and keep it alive for good.
    session->insideClose = [&session] { session.reset(); };
    ASSERT_TRUE(session->open());
    ASSERT_TRUE(service.waitForConnections("analytics", 1));
    ASSERT_EQ(service.command("close-all").rfind("ok", 0), 0u);
    ASSERT_TRUE(runUntil([&] { return watch.expired(); }));
    // Runs what is still queued after the release, so that a leftover call into the released
    // session would happen within this test.
    platform::EventLoop::current().drain();

    auto dropped = std::make_unique<ProbeSession>(VM::ClientMessage_MessageType_ANALYTICS_BEGIN);
    ASSERT_TRUE(dropped->open());
    // The first frame is the opening of the session released above, the second is this session's.
    // Only then does back() give the conn of the connection to watch.
    ASSERT_TRUE(service.waitForReceived("analytics", 2));
    const Json::Value conn = service.received("analytics").back()["conn"];
    dropped.reset();
    // Matching conn keeps the earlier close of the first session from satisfying the wait, and
    // "peer" asks for a close that came from the client's side.
    EXPECT_TRUE(service.waitForRecord([&](const Json::Value& r) {
        return r["event"].asString() == "closed" && r["conn"] == conn && r["by"].asString() == "peer";
    }));
}
