#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"

#include <gtest/gtest.h>

#include "common/Messages/ServiceStatusMessage.pb.h"
#include "platform/base/EventLoop.h"
#include "tests/support/SessionLog.h"
#include "tests/support/standin/StandInService.h"

using testsupport::StandInService;
using VelmoraMessages::ServiceStatusMessage;

namespace {

// Counts the reports; on a connection error drops the listener from inside
// the call, as the web window does.
class Owner : public KXDaemonStatusListenerDelegate {
public:
    // The owning reference. Tests that want to see the listener go keep a weak_ptr beside it,
    // since the error report clears this one.
    std::shared_ptr<KXDaemonStatusListener> listener;
    int changes = 0;
    int errors = 0;
    void daemonStatusListenerStatusChanged(KXDaemonStatusListener&) override { ++changes; }
    void daemonStatusListenerConnectionError(KXDaemonStatusListener&) override {
        // The count is kept in the owner, so it outlives the listener that the next line may
        // destroy in the middle of its own report.
        ++errors;
        listener.reset();
    }
};

bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::current().runUntil(done, std::chrono::seconds(60));
}

// A version left empty is not written to the message at all, and the listener then reads it as 0:
// {2, {}, {}} comes back as major 0, minor 0, type 2.
struct Dongle {
    int type;
    std::optional<int> major, minor;
};

// Builds one serialized status message. An empty syncing leaves out the whole sync status, and
// transport is then ignored; an empty transport leaves out just that field. dongleConnected is
// required by the message and so is written every time.
std::string status(std::vector<Dongle> dongles, std::optional<bool> syncing, std::optional<int> transport,
                   bool dongleConnected = true) {
    ServiceStatusMessage message;
    message.set_dongleconnected(dongleConnected);
    for (const auto& d : dongles) {
        auto* dongle = message.add_dongles();
        // Only types the enum knows are passed in. Frames with values outside it are written as
        // raw bytes in the tests.
        dongle->set_dongletype(static_cast<VelmoraMessages::ServiceStatusMessage_DongleType>(d.type));
        if (d.major) dongle->set_majorversion(*d.major);
        if (d.minor) dongle->set_minorversion(*d.minor);
    }
    if (syncing) {
        message.mutable_syncstatus()->set_syncinginbackground(*syncing);
        if (transport)
            message.mutable_syncstatus()->set_transport(
                static_cast<VelmoraMessages::ServiceStatusMessage_DongleType>(*transport));
    }
    return message.SerializeAsString();
}

using DongleList = std::vector<std::tuple<long, long, int>>;

// The order changes on the way: a Dongle is written as type, major, minor, while the tuples hold
// major, minor, type, so {1, 3, 7} is expected back as {3, 7, 1}. A list that was never received
// and an empty one both give an empty result; a test that cares about the difference has to ask
// dongles() itself.
DongleList donglesOf(const KXDaemonStatusListener& listener) {
    DongleList out;
    for (const auto& d : listener.dongles().value_or(std::vector<KXDongleInfo>{}))
        out.emplace_back(d.majorVersion(), d.minorVersion(), d.type());
    return out;
}

}  // namespace

TEST(StatusListenerTest, NoListenerWithoutTheService) {
    Owner owner;
    // With no service started, create() answers null and not a listener that is merely stopped.
    EXPECT_EQ(KXDaemonStatusListener::create(&owner), nullptr);
}

// Opening frame, the status fields after each message, frames that change
// nothing, and the end of the connection.
TEST(StatusListenerTest, FollowsTheServiceStatus) {
    StandInService service;
    ASSERT_TRUE(service.start());
    // What the service answers to the opening: no dongle, no sync status.
    ASSERT_EQ(service.command("set-status " + StandInService::hex(status({}, std::nullopt, std::nullopt))), "ok");

    Owner owner;
    owner.listener = KXDaemonStatusListener::create(&owner);
    ASSERT_NE(owner.listener, nullptr);
    // A plain reference that owns nothing. It may be used only until the connection error, when
    // the owner releases the object behind it.
    KXDaemonStatusListener& listener = *owner.listener;
    EXPECT_TRUE(listener.started());
    // The loop has not run yet, so these are the starting values: no dongle list, a dongle
    // presumed connected, no sync, transport 4.
    EXPECT_FALSE(listener.dongles().has_value());
    EXPECT_TRUE(listener.dongleConnected());
    EXPECT_FALSE(listener.performingBackgroundSync());
    EXPECT_EQ(listener.syncTransport(), 4);

    // The first change is the service's answer to the opening frame.
    ASSERT_TRUE(runUntil([&] { return owner.changes == 1; }));
    ASSERT_TRUE(listener.dongles().has_value());
    EXPECT_TRUE(listener.dongles()->empty());
    EXPECT_FALSE(listener.dongleConnected()) << "an empty list means no dongle, whatever the field says";
    EXPECT_FALSE(listener.performingBackgroundSync());
    EXPECT_EQ(listener.syncTransport(), 4);
    const auto opening = service.received("status");
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0]["message"].asString(), "ClientMessage");
    EXPECT_EQ(opening[0]["messageType"].asInt(), 0);
    // Two bytes are one tag and one value: the opening holds its message type and nothing else,
    // and the type is written even though it is 0.
    EXPECT_EQ(opening[0]["bytes"].asInt(), 2);

    // Raw form of a sync status whose transport (5) this client does not know.
    const std::string unknownTransport("\x20\x01\x12\x04\x08\x01\x10\x05", 8);
    struct Case {
        const char* what;
        std::string payload;
        DongleList dongles;
        bool connected, syncing;
        int transport;
    };
    // The rows run in order on one listener and build on each other. The second has no sync
    // status, so it still expects syncing and transport 2 from the first. The first sends
    // dongleConnected as false but lists two dongles and expects connected; the second sends true
    // with an empty list and expects not connected. A transport that is absent or unknown gives 4.
    const Case cases[] = {
        {"dongles and a sync over BLE",
         status({{1, 3, 7}, {2, {}, {}}}, true, 2, false),
         {{3, 7, 1}, {0, 0, 2}},
         true,
         true,
         2},
        {"no sync status keeps the sync fields", status({}, std::nullopt, std::nullopt), {}, false, true, 2},
        {"sync status without transport", status({{3, 1, 0}}, false, std::nullopt), {{1, 0, 3}}, true, false, 4},
        {"transport outside the list", unknownTransport, {}, false, true, 4},
        {"sync over a tracker on USB", status({}, false, 3), {}, false, false, 3},
    };
    // Starts at 1 for the answer to the opening, which has already been counted.
    int expectedChanges = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(service.command("send status " + StandInService::hex(c.payload)), "ok 1");
        ++expectedChanges;
        ASSERT_TRUE(runUntil([&] { return owner.changes == expectedChanges; }));
        EXPECT_EQ(donglesOf(listener), c.dongles);
        EXPECT_EQ(listener.dongleConnected(), c.connected);
        EXPECT_EQ(listener.performingBackgroundSync(), c.syncing);
        EXPECT_EQ(listener.syncTransport(), c.transport);
        EXPECT_FALSE(listener.dongleStatusChanged());
    }

    // Frames that do not parse change nothing and call nothing: one missing
    // the required dongleConnected, one with a dongle type outside the list,
    // and plain garbage. The frame after them still arrives.
    ServiceStatusMessage missingRequired;
    // Both values differ from the false and 3 that the last row left behind, so a message taken in
    // by mistake would show in the checks below.
    missingRequired.mutable_syncstatus()->set_syncinginbackground(true);
    missingRequired.mutable_syncstatus()->set_transport(VelmoraMessages::ServiceStatusMessage_DongleType_NATIVE_BLE);
    const std::string badDongleType("\x20\x01\x0a\x02\x08\x00\x12\x02\x08\x01", 10);
    // SerializePartialAsString() is needed because the message lacks a required field, which the
    // normal call does not accept.
    EXPECT_EQ(service.command("send status " + StandInService::hex(missingRequired.SerializePartialAsString())),
              "ok 1");
    EXPECT_EQ(service.command("send status " + StandInService::hex(badDongleType)), "ok 1");
    EXPECT_EQ(service.command("send-malformed status"), "ok 1");
    ASSERT_EQ(service.command("send status " + StandInService::hex(status({{1, 9, 9}}, std::nullopt, std::nullopt))),
              "ok 1");
    // Waits for any further change and then compares the exact number. The five rows brought the
    // count to 6, so only the last, valid frame may make it 7.
    ASSERT_TRUE(runUntil([&] { return owner.changes > expectedChanges; }));
    EXPECT_EQ(owner.changes, expectedChanges + 1);
    EXPECT_EQ(donglesOf(listener), (DongleList{{9, 9, 1}}));
    EXPECT_FALSE(listener.performingBackgroundSync());
    // The valid frame carried no sync status, so the transport of the last row, 3, is still there.
    EXPECT_EQ(listener.syncTransport(), 3);
    EXPECT_EQ(service.received("status").size(), 1u) << "the listener sends nothing after its opening";

    // The service closes: one error report, after which the owner drops it.
    std::weak_ptr<KXDaemonStatusListener> watch = owner.listener;
    ASSERT_EQ(service.command("close-all").rfind("ok", 0), 0u);
    ASSERT_TRUE(runUntil([&] { return owner.errors > 0; }));
    // Lets a second report that might be queued arrive before the count is compared.
    platform::EventLoop::current().drain();
    EXPECT_EQ(owner.errors, 1);
    EXPECT_TRUE(watch.expired());
}

// A listener that is closed on keeps its last values and reports once.
TEST(StatusListenerTest, KeepsLastValuesAfterTheConnectionEnds) {
    StandInService service;
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.command("set-status " + StandInService::hex(status({{2, 4, 5}}, true, 2))), "ok");
    // Unlike Owner, it does not release the listener, whose values can then be read after the
    // connection has ended.
    struct Keeper : KXDaemonStatusListenerDelegate {
        int changes = 0, errors = 0;
        void daemonStatusListenerStatusChanged(KXDaemonStatusListener&) override { ++changes; }
        void daemonStatusListenerConnectionError(KXDaemonStatusListener&) override { ++errors; }
    } keeper;
    auto listener = KXDaemonStatusListener::create(&keeper);
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(runUntil([&] { return keeper.changes == 1; }));
    ASSERT_EQ(service.command("close-all").rfind("ok", 0), 0u);
    ASSERT_TRUE(runUntil([&] { return keeper.errors > 0; }));
    listener->stop();   // a second stop changes nothing
    listener->start();  // never restarted
    platform::EventLoop::current().drain();
    EXPECT_EQ(keeper.errors, 1);
    EXPECT_FALSE(listener->started());
    // Still the dongle from set-status, given as type 2, version 4.5; neither the close nor stop()
    // and start() cleared it.
    EXPECT_EQ(donglesOf(*listener), (DongleList{{4, 5, 2}}));
    EXPECT_TRUE(listener->dongleConnected());
    EXPECT_TRUE(listener->performingBackgroundSync());
    EXPECT_EQ(listener->syncTransport(), 2);
    // One opening frame in all: start() after the end made no new one.
    EXPECT_EQ(service.received("status").size(), 1u);
}

// Dropped frames are logged at error level with the method's name and change
// nothing; the end of the connection is logged once and reported once.
TEST(StatusListenerTest, LogsDroppedFramesAndTheEnd) {
    sessionlog::forgetEarlierService();
    StandInService service;
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.command("set-status " + StandInService::hex(status({{1, 2, 3}}, true, 2))), "ok");
    Owner owner;
    owner.listener = KXDaemonStatusListener::create(&owner);
    ASSERT_NE(owner.listener, nullptr);
    ASSERT_TRUE(runUntil([&] { return owner.changes == 1; }));

    ServiceStatusMessage missingRequired;  // no dongleConnected
    // False would overwrite the true received earlier, so the check of performingBackgroundSync()
    // below shows whether the frame was dropped whole.
    missingRequired.mutable_syncstatus()->set_syncinginbackground(false);
    EXPECT_EQ(service.command("send status " + StandInService::hex(missingRequired.SerializePartialAsString())),
              "ok 1");
    EXPECT_EQ(service.command("send-malformed status"), "ok 1");
    // One line for the frame without its required field and one for the malformed frame.
    const auto dropped = sessionlog::waitFor(service, ": Failed to parse message from daemon.", 2);
    ASSERT_EQ(dropped.size(), 2u);
    for (const auto& line : dropped) {
        EXPECT_EQ(line["level"].asInt(), sessionlog::kError);
        EXPECT_NE(line["text"].asString().find("KXDaemonStatusListener::messengerReceivedData"), std::string::npos);
    }
    EXPECT_EQ(owner.changes, 1);
    EXPECT_EQ(donglesOf(*owner.listener), (DongleList{{2, 3, 1}}));
    EXPECT_TRUE(owner.listener->performingBackgroundSync());
    EXPECT_EQ(owner.listener->syncTransport(), 2);

    // Only the status connection ends; the log's stays open to carry the line.
    ASSERT_EQ(service.command("close status"), "ok 1");
    ASSERT_TRUE(runUntil([&] { return owner.errors > 0; }));
    const auto closed = sessionlog::waitFor(service, ": Connection to daemon closed.");
    ASSERT_EQ(closed.size(), 1u);
    // The end of the connection is a warning, while a dropped frame is an error.
    EXPECT_EQ(closed[0]["level"].asInt(), sessionlog::kWarning);
    platform::EventLoop::current().drain();
    EXPECT_EQ(owner.errors, 1);
}

// An opening frame that could not be sent stops the listener with one report;
// the close of the connection that follows adds none.
TEST(StatusListenerTest, FailedOpeningStopsWithOneReport) {
    sessionlog::forgetEarlierService();
    StandInService service;
    ASSERT_TRUE(service.start());
    // Leaves out the status callback, which the delegate interface does not require.
    struct Counter : KXDaemonStatusListenerDelegate {
        int errors = 0;
        void daemonStatusListenerConnectionError(KXDaemonStatusListener&) override { ++errors; }
    } counter;
    auto listener = KXDaemonStatusListener::create(&counter);
    ASSERT_NE(listener, nullptr);
    // Fetched before the failure is reported, so that the same connection can still be asked about
    // once the listener has stopped.
    auto messenger = listener->messenger();
    // The failed send is reported by hand. The loop does not run before the next three checks, so
    // stopping, closing the connection and reporting the error all have to happen inside this
    // call.
    listener->messengerFailedToSend(*messenger);
    EXPECT_FALSE(listener->started());
    EXPECT_FALSE(messenger->isAlive());
    EXPECT_EQ(counter.errors, 1);
    const auto failed = sessionlog::waitFor(service, ": Init message sent failed.");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["level"].asInt(), sessionlog::kError);
    // The connection may be gone already, so the reply is not checked. The short run gives the
    // close time to cause a second report, which must not come.
    service.command("close status");
    platform::EventLoop::current().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(counter.errors, 1);
}
