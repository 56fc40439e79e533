// The stand-in service tools/velmorad, as the client's sessions meet it
// through KXMessengerFactory and KXMessenger: opening frames and exchanges, a
// slow reader, the service closing, malformed and oversized frames, and the
// steering other tests rely on.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/ClientCommon/ClientMessageMaker.h"
#include "common/Messages/AnalyticsMessage.pb.h"
#include "common/Messages/ClientMessage.pb.h"
#include "common/Messages/LogMessage.pb.h"
#include "common/Messages/LogSettingsMessage.pb.h"
#include "common/Messages/ServiceMessage.pb.h"
#include "common/Messages/ServiceStatusMessage.pb.h"
#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"
#include "platform/base/EventLoop.h"
#include "platform/process/Process.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"
#include "tests/support/standin/StandInService.h"

namespace {

using namespace std::chrono_literals;
using VelmoraClientCommon::ClientMessageMaker;
namespace VM = VelmoraMessages;

struct Session : KXMessengerDelegate {
    std::shared_ptr<KXMessenger> messenger;
    std::vector<std::string> frames;
    int sent = 0;
    int closed = 0;

    // Returns false when the factory gives no messenger. Tests assert on this first, since send()
    // uses the pointer without checking it.
    bool open() {
        messenger = KXMessengerFactory::messengerForCurrentConfig();
        if (messenger) messenger->setDelegate(this);
        return messenger != nullptr;
    }
    // The messenger is shared and may outlive this object, so it must let go of the delegate
    // pointer before the Session goes away.
    ~Session() override {
        if (messenger) messenger->setDelegate(nullptr);
    }
    bool send(const google::protobuf::MessageLite& message) {
        // The view points into a temporary string that lives until the end of this statement, so
        // the bytes are there for the whole call but not after it.
        return messenger->startSendingData(std::string_view(message.SerializeAsString()));
    }
    bool sendBegin(VM::ClientMessage_MessageType type) {
        VM::ClientMessage begin;
        begin.set_messagetype(type);
        return send(begin);
    }
    bool waitForFrames(std::size_t count) {
        // The count is the total since the session opened, not the number of new frames: after one
        // frame has come, waiting for the next means passing 2. Returns false if 5 seconds pass
        // first.
        return platform::EventLoop::current().runUntil([&] { return frames.size() >= count; }, 5s);
    }
    void messengerReceivedData(KXMessenger&, const KXMessenger::Bytes& data) override {
        // Frames are kept as raw bytes, unparsed, so that a test can also examine one that is no
        // valid message.
        frames.emplace_back(data.begin(), data.end());
    }
    void messengerSentSuccessfully(KXMessenger&) override { ++sent; }
    void messengerConnectionClosed(KXMessenger&) override { ++closed; }
};

class ServiceLinkTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test talks to a service that
    // did not start.
    void SetUp() override { ASSERT_TRUE(service.start()); }
    // Opens S as a session of TYPE and waits until the service has its opening.
    void openSession(Session& s, VM::ClientMessage_MessageType type, const std::string& name) {
        // NAME is the service's own word for the kind of session, such as "logger" for
        // CLIENT_LOGGER_BEGIN, and must match TYPE or the wait below finds nothing. The opening
        // itself counts as record 1.
        ASSERT_TRUE(s.open());
        ASSERT_TRUE(s.sendBegin(type));
        ASSERT_TRUE(service.waitForReceived(name, 1));
    }
    // Belongs to the fixture, so it outlives the Sessions, which are locals of the test bodies.
    testsupport::StandInService service;
};

TEST_F(ServiceLinkTest, StatusSessionOpensWithTwoBytesAndReceivesPushedStatus) {
    Session s;
    ASSERT_TRUE(s.open());
    EXPECT_EQ(VM::ClientMessage().SerializeAsString().size(), 0u);  // type 0 must be set explicitly
    VM::ClientMessage begin;
    begin.set_messagetype(VM::ClientMessage_MessageType_SERVICE_STATUS_BEGIN);
    // 08 is the protobuf tag of field 1 as a varint (1 << 3 | 0), and 00 is the type. The length 2
    // must be given, as a plain literal would end at the zero byte.
    EXPECT_EQ(begin.SerializeAsString(), std::string("\x08\x00", 2));
    ASSERT_TRUE(s.send(begin));
    // The service sends its current status in reply to the opening alone; nothing else was asked
    // for.
    ASSERT_TRUE(s.waitForFrames(1));
    VM::ServiceStatusMessage status;
    ASSERT_TRUE(status.ParseFromString(s.frames[0]));
    ASSERT_EQ(status.dongles_size(), 1);
    EXPECT_EQ(status.dongles(0).dongletype(), VM::ServiceStatusMessage_DongleType_USB_DONGLE);

    // A status of the test's own making, pushed on request.
    VM::ServiceStatusMessage pushed;
    pushed.set_dongleconnected(true);
    pushed.mutable_syncstatus()->set_syncinginbackground(true);
    pushed.mutable_syncstatus()->set_transport(VM::ServiceStatusMessage_DongleType_NATIVE_BLE);
    // Commands are text, so the serialized message travels as hex. Setting the status sends
    // nothing by itself; the push below does, and its answer "ok 1" fits the one status session
    // open.
    ASSERT_EQ(service.command("set-status " + service.hex(pushed.SerializeAsString())), "ok");
    ASSERT_EQ(service.command("push-status"), "ok 1");
    ASSERT_TRUE(s.waitForFrames(2));
    ASSERT_TRUE(status.ParseFromString(s.frames[1]));
    // Parsing clears the message first, so the dongle of the first frame cannot linger here. None
    // being left shows that set-status replaced the whole status and did not merge into it.
    EXPECT_EQ(status.dongles_size(), 0);
    EXPECT_EQ(status.syncstatus().transport(), VM::ServiceStatusMessage_DongleType_NATIVE_BLE);
    const auto opening = service.received("status");
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0]["bytes"].asInt(), 2);
}

TEST_F(ServiceLinkTest, LogSettingsSessionAnswersGetRequestsAndKeepsSetOnes) {
    Session s;
    ASSERT_TRUE(s.open());
    VM::ClientMessage begin;
    ClientMessageMaker::makeLogSettingsBeginMessage(begin);
    EXPECT_EQ(begin.SerializeAsString(), std::string("\x08\x01", 2));
    ASSERT_TRUE(s.send(begin));
    VM::LogSettingsMessage get, set;
    get.set_type(VM::LogSettingsMessage_MessageType_GET_REQUEST);
    set.set_type(VM::LogSettingsMessage_MessageType_SET_REQUEST);
    set.set_loggingenabled(false);
    ASSERT_TRUE(s.send(get));
    ASSERT_TRUE(s.send(set));
    ASSERT_TRUE(s.send(get));
    // Three requests but two frames: a SET_REQUEST gets no answer, and the second GET_REQUEST is
    // what shows its effect.
    ASSERT_TRUE(s.waitForFrames(2));
    std::vector<bool> enabled;
    for (const auto& frame : s.frames) {
        VM::LogSettingsMessage answer;
        ASSERT_TRUE(answer.ParseFromString(frame));
        EXPECT_EQ(answer.type(), VM::LogSettingsMessage_MessageType_GET_RESPONSE);
        // Presence is checked apart from the value, since an unset field would read as its default
        // and could pass for a real answer.
        ASSERT_TRUE(answer.has_loggingenabled());
        enabled.push_back(answer.loggingenabled());
    }
    EXPECT_EQ(enabled, (std::vector<bool>{true, false}));
}

TEST_F(ServiceLinkTest, JavaScriptRequestsAreAnsweredInOrder) {
    Session s;
    ASSERT_TRUE(s.open());
    const std::vector<std::string> requests = {R"({"method":"GetStatus","id":1})", R"({"method":"x","id":"\u00e9"})"};
    for (const auto& text : requests) {
        VM::ClientMessage request;
        request.set_messagetype(VM::ClientMessage_MessageType_JSAPI_REQUEST);
        request.mutable_jsapirequest()->set_request(text);
        ASSERT_TRUE(s.send(request));
    }
    ASSERT_TRUE(s.waitForFrames(2));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        VM::ServiceMessage answer;
        ASSERT_TRUE(answer.ParseFromString(s.frames[i]));
        EXPECT_EQ(answer.jsapiresponse().response(), requests[i]);
    }
}

TEST_F(ServiceLinkTest, LoggerAndAnalyticsRecordsReachTheService) {
    Session logger, analytics;
    ASSERT_TRUE(logger.open());
    ASSERT_TRUE(analytics.open());
    VM::ClientMessage begin;
    ClientMessageMaker::makeClientLoggerBeginMessage(begin);
    EXPECT_EQ(begin.SerializeAsString(), std::string("\x08\x04", 2));
    ASSERT_TRUE(logger.send(begin));
    VM::LogMessage record;
    ClientMessageMaker::makeClientLogMessage(record, "first", std::string("01/02 03:04:05"),
                                             VM::LogMessage_MessageLevel_LERROR);
    // After the opening, log records go out as bare LogMessages, not wrapped in a ClientMessage.
    ASSERT_TRUE(logger.send(record));
    // The same object is reused on purpose: the timestamp and level of "first" must be gone, which
    // the two checks below confirm.
    ClientMessageMaker::makeClientLogMessage(record, "second", boost::none, boost::none);
    EXPECT_FALSE(record.has_timestamp());
    EXPECT_FALSE(record.has_level());
    ASSERT_TRUE(logger.send(record));

    ClientMessageMaker::makeAnalyticsBeginMessage(begin);
    EXPECT_EQ(begin.SerializeAsString(), std::string("\x08\x05", 2));
    ASSERT_TRUE(analytics.send(begin));
    VM::AnalyticsMessage event;
    event.set_name("Music: Login Screen - Viewed");
    event.set_appid("com.korvex.VelmoraClient");
    ASSERT_TRUE(analytics.send(event));

    // The opening is counted too: 1 + 2 log records makes 3, and 1 + 1 event makes 2. Index 0 in
    // each list is therefore the opening. The two sessions are waited for separately, as nothing
    // orders one against the other.
    ASSERT_TRUE(service.waitForReceived("logger", 3));
    ASSERT_TRUE(service.waitForReceived("analytics", 2));
    const auto logs = service.received("logger");
    EXPECT_EQ(logs[0]["messageType"].asInt(), 4);
    EXPECT_EQ(logs[1]["text"].asString(), "first");
    EXPECT_EQ(logs[1]["timestamp"].asString(), "01/02 03:04:05");
    EXPECT_EQ(logs[1]["level"].asInt(), VM::LogMessage_MessageLevel_LERROR);
    EXPECT_EQ(logs[2]["text"].asString(), "second");
    EXPECT_FALSE(logs[2].isMember("level"));
    const auto events = service.received("analytics");
    EXPECT_EQ(events[1]["name"].asString(), "Music: Login Screen - Viewed");
    EXPECT_FALSE(events[1].isMember("propertiesJson"));
}

TEST_F(ServiceLinkTest, SlowReaderMakesTheWriterWaitAndFinishTheFrame) {
    Session s;
    openSession(s, VM::ClientMessage_MessageType_CLIENT_LOGGER_BEGIN, "logger");
    // Sent only after openSession has seen the opening arrive; otherwise that frame could be left
    // unread as well and the counts below would not hold.
    ASSERT_EQ(service.command("stop-reading"), "ok");
    VM::LogMessage big;
    // 8 MiB is meant to be far more than the socket takes in while nobody reads, so the write
    // stops partway through the frame.
    big.set_message(std::string(8 * 1024 * 1024, 'b'));
    ASSERT_TRUE(s.send(big));
    VM::LogMessage small;
    small.set_message("after the big one");
    ASSERT_TRUE(s.send(small));
    // Gives the writer time to go as far as it can. The big frame is then the one being written
    // and the small one is the single frame still queued.
    platform::EventLoop::current().runFor(50ms);
    EXPECT_TRUE(s.messenger->writing());
    EXPECT_EQ(s.messenger->queuedFrameCount(), 1u);
    EXPECT_EQ(s.sent, 1);  // only the opening frame
    ASSERT_EQ(service.command("resume-reading"), "ok");
    ASSERT_TRUE(platform::EventLoop::current().runUntil([&] { return s.sent == 3; }, 10s));
    // A frame counted as sent has been written by the client, which does not mean the service has
    // read it, so the records need a wait of their own.
    ASSERT_TRUE(service.waitForReceived("logger", 3));
    const auto logs = service.received("logger");
    // The full length arriving, followed by an intact small message, shows that the interrupted
    // frame was resumed where it stopped and the next one did not cut into it.
    EXPECT_EQ(logs[1]["textLength"].asUInt64(), 8u * 1024 * 1024);
    EXPECT_EQ(logs[2]["text"].asString(), "after the big one");
    EXPECT_TRUE(s.messenger->isAlive());
}

TEST_F(ServiceLinkTest, ServiceClosingYieldsOneCloseAndRefusedSends) {
    Session a, b;
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(a.sendBegin(VM::ClientMessage_MessageType_CLIENT_LOGGER_BEGIN));
    ASSERT_TRUE(b.sendBegin(VM::ClientMessage_MessageType_SERVICE_STATUS_BEGIN));
    // The status frame shows that the service has taken up b's session before close-all is
    // expected to report two.
    ASSERT_TRUE(b.waitForFrames(1));
    ASSERT_EQ(service.command("close-all"), "ok 2");
    ASSERT_TRUE(platform::EventLoop::current().runUntil([&] { return a.closed && b.closed; }, 5s));
    EXPECT_FALSE(a.sendBegin(VM::ClientMessage_MessageType_CLIENT_LOGGER_BEGIN));
    // Lets a second close notice turn up if there is one; without this the counts of exactly 1
    // would prove little.
    platform::EventLoop::current().runFor(20ms);
    EXPECT_EQ(a.closed, 1);
    EXPECT_EQ(b.closed, 1);
}

TEST_F(ServiceLinkTest, MalformedFramesAreDroppedAndTheSessionStaysOpen) {
    Session s;
    ASSERT_TRUE(s.open());
    ASSERT_TRUE(s.sendBegin(VM::ClientMessage_MessageType_JSAPI_REQUEST));  // a request without its text
    // Towards the service: a payload that is no message, then a good request.
    ASSERT_TRUE(s.messenger->startSendingData(std::string_view("\xff\xff\xff\xff")));
    VM::ClientMessage request;
    request.set_messagetype(VM::ClientMessage_MessageType_JSAPI_REQUEST);
    request.mutable_jsapirequest()->set_request("still here");
    ASSERT_TRUE(s.send(request));
    // Three frames went out and one answer is expected: neither the request without text nor the
    // four ff bytes gets a reply. Those bytes cannot parse, as each has the varint continuation
    // bit set and the tag never ends.
    ASSERT_TRUE(s.waitForFrames(1));
    // Towards the client: a malformed answer is delivered as bytes that do not
    // parse, and the answers after it still arrive.
    ASSERT_EQ(service.command("send-malformed jsapi"), "ok 1");
    ASSERT_TRUE(s.send(request));
    // Three in total: the earlier answer, the malformed frame, then the answer to the repeated
    // request, checked in that order below.
    ASSERT_TRUE(s.waitForFrames(3));
    VM::ServiceMessage answer;
    EXPECT_TRUE(answer.ParseFromString(s.frames[0]));
    EXPECT_FALSE(answer.ParseFromString(s.frames[1]));
    ASSERT_TRUE(answer.ParseFromString(s.frames[2]));
    EXPECT_EQ(answer.jsapiresponse().response(), "still here");
    EXPECT_TRUE(service.waitForRecord([](const Json::Value& r) { return r["event"].asString() == "unparsable"; }));
    EXPECT_EQ(s.closed, 0);
}

TEST_F(ServiceLinkTest, OversizedLengthFromTheServiceClosesTheSession) {
    Session s;
    openSession(s, VM::ClientMessage_MessageType_ANALYTICS_BEGIN, "analytics");
    // 4294967295 is 2^32 - 1, the largest length 32 bits can hold. The client is expected to give
    // up on the announced length and not wait for that many bytes.
    ASSERT_EQ(service.command("send-length analytics 4294967295"), "ok 1");
    ASSERT_TRUE(platform::EventLoop::current().runUntil([&] { return s.closed == 1; }, 5s));
    EXPECT_FALSE(s.messenger->isAlive());
    // "peer" is seen from the service's side: it was the client that closed the connection.
    EXPECT_TRUE(service.waitForRecord(
        [](const Json::Value& r) { return r["event"].asString() == "closed" && r["by"].asString() == "peer"; }));
}

// The stand-in's own steering, which other tests rely on: answers held back
// on request, a status push and closing everything by signal.
TEST_F(ServiceLinkTest, StandInAnswersSlowlyAndObeysSignals) {
    Session pages, status;
    ASSERT_TRUE(pages.open());
    ASSERT_TRUE(status.open());
    ASSERT_TRUE(status.sendBegin(VM::ClientMessage_MessageType_SERVICE_STATUS_BEGIN));
    // The first status must be in before the signal is sent, so that frame 2 can only be the
    // pushed one.
    ASSERT_TRUE(status.waitForFrames(1));

    ASSERT_EQ(service.command("slow 400"), "ok");
    VM::ClientMessage request;
    request.set_messagetype(VM::ClientMessage_MessageType_JSAPI_REQUEST);
    request.mutable_jsapirequest()->set_request("held back");
    ASSERT_TRUE(pages.send(request));
    // The request is recorded on arrival although its answer is held for 400 ms. Looking 50 ms
    // later thus tests the delay, not a request still on its way.
    ASSERT_TRUE(service.waitForReceived("jsapi", 1));
    platform::EventLoop::current().runFor(50ms);
    EXPECT_TRUE(pages.frames.empty()) << "the answer comes only after the delay";
    ASSERT_TRUE(pages.waitForFrames(1));
    VM::ServiceMessage answer;
    ASSERT_TRUE(answer.ParseFromString(pages.frames[0]));
    EXPECT_EQ(answer.jsapiresponse().response(), "held back");
    ASSERT_EQ(service.command("slow 0"), "ok");

    ASSERT_EQ(kill(service.pid(), SIGUSR1), 0);  // push the status
    ASSERT_TRUE(status.waitForFrames(2));
    // No set-status came in between, so the push repeats the same bytes.
    EXPECT_EQ(status.frames[1], status.frames[0]);
    ASSERT_EQ(kill(service.pid(), SIGUSR2), 0);  // close every session
    ASSERT_TRUE(platform::EventLoop::current().runUntil([&] { return pages.closed && status.closed; }, 5s));
    EXPECT_EQ(service.command("ping"), "ok") << "the service itself runs on";
}

// The stand-in is for people too: it says how to run it and refuses a
// command line it does not understand.
TEST(StandIn, HelpAndUsage) {
    const auto help = testsupport::runTool("velmorad", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: velmorad"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--control PATH"), std::string::npos) << help.out;
    // An unknown option, a delay that is no number, a negative process id and an option without
    // its value. The first entry spells out its type so that the list's element type can be
    // deduced.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--loud"}, {"--slow", "soon"}, {"--parent", "-1"}, {"--socket"}}) {
        const auto run = testsupport::runTool("velmorad", wrong);
        EXPECT_EQ(run.status, 2) << wrong.front();
        EXPECT_FALSE(run.err.empty()) << wrong.front();
    }
}

// A test program that dies without stopping its stand-in must not leave a
// velmorad behind: other tests look for that name in the process list.
TEST(StandIn, EndsWhenTheProcessThatStartedItIsGone) {
    // Three processes take part: this test, a middle one that starts the service and ends, and the
    // service, which is told to watch the middle one. The pipe brings the service's pid back here.
    const std::string dir = testsupport::makeTempDir("orphan");
    const std::string program = testsupport::tool("velmorad"), socket = dir + "/s", record = dir + "/record.jsonl";
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    auto middle = testsupport::forkChild([&] {
        // The middle process starts the service and ends at once, as a crash would.
        platform::LaunchOptions options;
        // getpid() runs inside the forked child, so --parent names the middle process and not the
        // test.
        options.arguments = {program, "--socket", socket, "--record", record, "--parent", std::to_string(getpid())};
        auto started = platform::Process::start(options);
        // release() gives up the handle and leaves the bare pid, so the service runs on when this
        // block ends. A failed start is passed on as -1 and caught by the ASSERT_GT below.
        const pid_t service = started ? started->release() : -1;
        (void)!write(pipeFds[1], &service, sizeof service);
        return 0;
    });
    ASSERT_TRUE(middle);
    // With this write end still open, the read below would never see end of file if the middle
    // process ended without writing.
    close(pipeFds[1]);
    pid_t service = -1;
    ASSERT_EQ(read(pipeFds[0], &service, sizeof service), static_cast<ssize_t>(sizeof service));
    close(pipeFds[0]);
    // Confirms that the middle process has ended, which is the event the service has to notice.
    ASSERT_TRUE(middle->wait());
    ASSERT_GT(service, 0);
    // Gone, or a zombie nobody has reaped yet.
    const auto running = [service] {
        // The file begins with pid, name and state, split here at spaces, which works because the
        // name "velmorad" has none. If the process is gone the file cannot be opened, the reads
        // fail and the result is false.
        std::ifstream stat("/proc/" + std::to_string(service) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z" && state != "X";
    };
    // The service is not a child of this process and cannot be waited for, so its state is polled
    // every 10 ms for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running()) << "velmorad outlived the process that started it";
    // Clears away a service that failed the check, so that it does not disturb other tests.
    if (running()) kill(service, SIGKILL);
    const std::string text = testsupport::readFile(record);
    // The record must give the reason for the end, which tells a deliberate exit from a crash.
    EXPECT_NE(text.find("parent gone"), std::string::npos) << text;
}

}  // namespace
