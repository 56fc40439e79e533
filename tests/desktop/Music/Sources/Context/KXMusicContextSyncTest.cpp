// What the music context does when the bound sync service reports: the
// system kept awake while a sync runs, and the playlist marks a sync leaves.

#include <gtest/gtest.h>

#include <thread>

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "common/ClientCommon/Site/RequestHandler.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Sleep/KXSleepManagement.h"
#include "platform/base/EventLoop.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/desktop/Music/Sources/Login/LoginFixtures.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"

namespace {

using Music::Service;
using Music::SyncServiceOperation;
using WebDav::Error;

// Keeps a plain flag and no count: two acquires followed by one release leave it false. A double
// take by the context therefore has to be looked for in the token list, not here.
class FakeInhibitor : public platform::IdleInhibitor {
public:
    // Both strings are ignored, and the empty Expected reports success, so these tests do not
    // cover a platform that refuses to stay awake.
    platform::Expected<void> acquire(const std::string&, const std::string&) override {
        held_ = true;
        return {};
    }
    void release() override { held_ = false; }
    bool held() const override { return held_; }

private:
    bool held_ = false;
};

// A web API that never answers: each request waits until its caller cancels
// it. A sync run waits in its first request, running, for as long as a test
// needs.
class SilentHandler : public Site::RequestHandler {
public:
    // Polls every 5 ms, which bounds how long a cancelled run lingers here. The callback is tested
    // for emptiness before it is called, and an empty one counts as "go on", so a request made
    // without a callback has nothing that ends its wait.
    Site::ResponseResult perform(const Site::Request&, const KX::CancellationCallback& cancel) override {
        while (!cancel || cancel() == KX::CONTINUE) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Site::ResponseResult::failure(Site::Error::CANCELLED);
    }
};

// SetUp gives each test a context without a login; tests that need a bound watch swap it through
// startSignedIn. The fixture holds the context by shared pointer so that a test can end it early
// and look at what its end leaves behind.
class KXMusicContextSyncTest : public ::testing::Test {
protected:
    // The settings every context of one test shares.
    const std::string settingsFile = testsupport::makeTempDir("sync") + "/settings.plist";

    void SetUp() override {
        // Sleep management is reached through static functions, so its state outlives a single
        // test. The observer is cleared and a fresh, unheld inhibitor put in before the context
        // exists, so that no earlier test's state is read as this context's doing.
        KXSleepManagement::setSleepDisabledObserver(nullptr);
        KXSleepManagement::setInhibitor(std::make_unique<FakeInhibitor>());
        context = musictest::makeContext({}, settingsFile);
    }
    void TearDown() override { context.reset(); }

    // A signed-in context bound to a watch, whose web API never answers.
    void startSignedIn() {
        // The records have to be in the store before makeContext runs, because the context takes
        // up a stored login while it is being built. The helper returns void because ASSERT_TRUE
        // requires it.
        auto& store = UserPersistentStore::sharedPersistentStore();
        ASSERT_TRUE(
            store.storePersistentValue(KXAuthenticationManager::kCredentials, Site::OAuth("a", "r").serialize()));
        ASSERT_TRUE(store.storePersistentValue(KXSiteDataStorage::kTrackerInfo, logintest::musicTracker().serialize()));
        KXMusicContext::Options options;
        options.authentication = KXAuthenticationManager::createPtr();
        options.requestHandler = std::make_shared<SilentHandler>();
        // The new context is built before the assignment lets go of the one from SetUp, so for a
        // moment two contexts exist over the same settings file.
        context = musictest::makeContext(std::move(options), settingsFile);
        // No loop turn lies between building the context and this check: the watch must already be
        // bound when makeContext returns.
        ASSERT_TRUE(context->deviceManager().currentDevice());
    }
    void signOut() {
        // Signing out comes first because it starts the writes that the next two calls wait for;
        // waiting earlier would miss them. The last call needs the context's tracker manager, so
        // the context must still be alive here.
        context->loginManager().logOutAndReset(true);
        context->waitForPendingWrites();
        logintest::flushTrackerJobs(context->trackerManager());
    }

    // Builds an upload that is created but not started. The id is worked into the playlist and its
    // single track, so upload("A") holds the track "tA" and shares nothing with upload("B").
    std::shared_ptr<SyncServiceOperation> upload(const std::string& id) {
        using namespace enginetest;
        auto playlist = localPlaylist(id, identity(id), {{"t" + id, localTrack(meta(id), "H" + id)}});
        return SyncServiceOperation::createForUpload(playlist);
    }

    std::shared_ptr<KXMusicContext> context;
};

TEST_F(KXMusicContextSyncTest, TheSystemStaysAwakeExactlyWhileASyncIsPendingOrRunning) {
    const std::shared_ptr<Music::SyncService> none;  // no device bound: only reports of no service count
    // Two views are compared after each step: what the context says of itself, and whether the
    // inhibitor under it is really held.
    context->musicSyncServiceDidChangeState(none, Service::STATE_IDLE, Service::STATE_PENDING);
    EXPECT_TRUE(context->isPreventingSleep());
    EXPECT_TRUE(KXSleepManagement::isInhibitorHeld());
    context->musicSyncServiceDidChangeState(none, Service::STATE_PENDING, Service::STATE_RUNNING);
    // Going from pending to running must not take a second token. With two tokens, the single
    // return at idle would leave the system awake.
    EXPECT_EQ(KXSleepManagement::tokens().size(), 1u);
    context->musicSyncServiceDidChangeState(none, Service::STATE_RUNNING, Service::STATE_IDLE);
    EXPECT_FALSE(context->isPreventingSleep());
    EXPECT_FALSE(KXSleepManagement::isInhibitorHeld());

    // Skips the pending state on purpose: a sync first heard of as running must take the token as
    // well, and the context then ends while holding it.
    context->musicSyncServiceDidChangeState(none, Service::STATE_IDLE, Service::STATE_RUNNING);
    context.reset();  // the context's end gives the token back
    EXPECT_FALSE(KXSleepManagement::isSleepDisabled());
}

// Two things must both hold for a mark to be released: the operation reached STATE_FINISHED, and
// it has no error or only CANCELLED. So CANCELLED releases the mark in the second row but not in
// the seventh, where the operation stopped at STATE_PREPARED.
TEST_F(KXMusicContextSyncTest, AnOperationThatNeverRanOrFailedKeepsItsMark) {
    using Status = SyncServiceOperation::Status;
    struct Case {
        const char* what;
        SyncServiceOperation::State state;
        std::optional<Error> error;
        bool releases;
    };
    const Case cases[] = {
        {"finished", SyncServiceOperation::STATE_FINISHED, std::nullopt, true},
        {"cancelled by the user", SyncServiceOperation::STATE_FINISHED, Error(Error::CANCELLED), true},
        {"failed on the watch", SyncServiceOperation::STATE_FINISHED, Error(Error::GENERAL_ERROR), false},
        {"lost the watch", SyncServiceOperation::STATE_FINISHED, Error(Error::CONNECTION_ERROR), false},
        {"booking refused", SyncServiceOperation::STATE_PREPARED, Error(Error::CONNECTION_ERROR), false},
        {"booking: watch full", SyncServiceOperation::STATE_PREPARED, Error(Error::OUT_OF_SPACE), false},
        {"booking cancelled with the run", SyncServiceOperation::STATE_PREPARED, Error(Error::CANCELLED), false},
        {"never ran", SyncServiceOperation::STATE_PREPARED, std::nullopt, false},
        {"never prepared", SyncServiceOperation::STATE_CREATED, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Status status;
        status.state = c.state;
        status.error = c.error;
        EXPECT_EQ(KXMusicContext::operationEndReleasesMark(status), c.releases) << c.what;
    }
}

// The marks are dropped for one combination, OUT_OF_SPACE with the service back at idle. The same
// error with STATE_PENDING keeps them, since another run is already due and may still use them.
TEST_F(KXMusicContextSyncTest, OnlyAFullWatchDropsEveryMark) {
    using Result = Music::SyncServiceResult;
    struct Case {
        const char* what;
        Service::State state;
        std::optional<Error> error;
        bool drops;
    };
    const Case cases[] = {
        {"watch full", Service::STATE_IDLE, Error(Error::OUT_OF_SPACE), true},
        {"watch full, next run pending", Service::STATE_PENDING, Error(Error::OUT_OF_SPACE), false},
        {"success", Service::STATE_IDLE, std::nullopt, false},
        {"cancelled", Service::STATE_IDLE, Error(Error::CANCELLED), false},
        {"watch lost", Service::STATE_IDLE, Error(Error::CONNECTION_ERROR), false},
        {"communication", Service::STATE_IDLE, Error(Error::COMMUNICATION_ERROR), false},
        {"other failure", Service::STATE_IDLE, Error(Error::GENERAL_ERROR), false},
    };
    for (const auto& c : cases) {
        Music::SyncService::Status status;
        status.state = c.state;
        // The stage is the same for every row and the last argument is null, so the state and the
        // error alone explain a differing answer.
        status.lastResult = std::make_shared<Result>(c.error, Music::SyncService::OPERATIONS_STAGE, nullptr);
        EXPECT_EQ(KXMusicContext::syncEndDropsAllMarks(status), c.drops) << c.what;
    }
    // A default status has had no result assigned to it; the check must answer false for it as
    // well.
    EXPECT_FALSE(KXMusicContext::syncEndDropsAllMarks({}));
}

// Each upload fails a different part of the rule. "A" is finished and selected, so its mark goes.
// "B" only has an error recorded and keeps its selection. "C" is finished too, but its mark is a
// deselection, which an upload does not settle.
TEST_F(KXMusicContextSyncTest, AFinishedOperationReleasesOnlyItsOwnKindOfMark) {
    auto& selection = context->playlistsSelection();
    const std::shared_ptr<Music::SyncService> none;
    auto done = upload("A"), refused = upload("B"), other = upload("C");
    selection.selectPlaylist(done->getPlaylistId(), KXPlaylistSelectionTriggerUser);
    selection.selectPlaylist(refused->getPlaylistId(), KXPlaylistSelectionTriggerUser);
    selection.deselectPlaylist(other->getPlaylistId(), KXPlaylistSelectionTriggerUser);
    done->cancel();  // an upload cancelled before it ran finishes at once
    other->cancel();
    refused->recordError(Error(Error::CONNECTION_ERROR));

    for (const auto& operation : {done, refused, other}) context->musicSyncServiceDidFinishOperation(none, operation);
    EXPECT_EQ(selection.stateForPlaylist(done->getPlaylistId()), KXPlaylistSelectionStateNone);
    EXPECT_EQ(selection.stateForPlaylist(refused->getPlaylistId()), KXPlaylistSelectionStateSelected);
    EXPECT_EQ(selection.stateForPlaylist(other->getPlaylistId()), KXPlaylistSelectionStateDeselected);
    // Lets the writes started by the mark changes end before TearDown lets the context go.
    context->waitForPendingWrites();
}

TEST_F(KXMusicContextSyncTest, ReportsOfAnEarlierDevicesSyncServiceAreIgnored) {
    startSignedIn();
    // Holding this pointer keeps the earlier service alive past the rebind, so the later reports
    // come from a valid object distinct from the current service.
    const auto earlierService = context->deviceManager().currentDevice()->getSyncService();
    // Another address makes the connection differ, without which rebindDevice would answer false
    // and both services would be the same one.
    context->settings().setConnectionString(std::string("127.0.0.1"));
    ASSERT_TRUE(context->rebindDevice());

    context->musicSyncServiceDidChangeState(earlierService, Music::Service::STATE_IDLE, Music::Service::STATE_RUNNING);
    EXPECT_FALSE(context->isPreventingSleep());
    const auto current = context->deviceManager().currentDevice()->getSyncService();
    context->musicSyncServiceDidChangeState(current, Music::Service::STATE_IDLE, Music::Service::STATE_PENDING);
    EXPECT_TRUE(context->isPreventingSleep());
    // The earlier device's end while the current one syncs keeps the system awake.
    context->musicSyncServiceDidChangeState(earlierService, Service::STATE_RUNNING, Service::STATE_INVALID);
    EXPECT_TRUE(context->isPreventingSleep());

    // A finished upload reported by the earlier service leaves its mark; the
    // same report of the current one drops it.
    auto& selection = context->playlistsSelection();
    const auto done = upload("A");
    selection.selectPlaylist(done->getPlaylistId(), KXPlaylistSelectionTriggerUser);
    done->cancel();
    // The same finished operation is reported twice with only the service changed, which shows
    // that the service decides whether the mark goes.
    context->musicSyncServiceDidFinishOperation(earlierService, done);
    EXPECT_EQ(selection.stateForPlaylist(done->getPlaylistId()), KXPlaylistSelectionStateSelected);
    context->musicSyncServiceDidFinishOperation(current, done);
    EXPECT_EQ(selection.stateForPlaylist(done->getPlaylistId()), KXPlaylistSelectionStateNone);

    signOut();  // the device goes, and with it the wish to stay awake
    EXPECT_FALSE(context->isPreventingSleep());
}

// A device that comes with its sync already under way keeps the system awake
// from the moment it is current, also once the replaced device's end is heard.
TEST_F(KXMusicContextSyncTest, ANewDeviceWhoseSyncRunsKeepsTheSystemAwake) {
    startSignedIn();
    auto& devices = context->deviceManager();
    // Guards the meaning of the later checks: the wish to stay awake must come from the new
    // device, not from the one bound now.
    ASSERT_FALSE(context->isPreventingSleep());
    // Copies the session of the bound device, so a device must be current at this point. The new
    // one is not yet known to the manager.
    const auto next = Music::KorvexMusicDevice::createPtr(*devices.currentSessionParams());
    Music::SyncServiceParams plan;
    plan.toUpload.push_back(upload("A")->getLocalPlaylist());
    // The sync starts before the device becomes current, so the context is not there to hear it
    // begin and has to look at the service's state when it binds.
    ASSERT_TRUE(next->getSyncService()->syncPlaylists(plan, true));

    // The expectation follows without a turn of the main loop: the token must be taken within this
    // call, not on a later report.
    devices.setCurrentDevice(next);
    EXPECT_TRUE(context->isPreventingSleep());
    // The reports of both devices reach the main loop; the run waits for the web API.
    ASSERT_TRUE(platform::EventLoop::main().runUntil(
        [&] { return next->getSyncService()->getStatus().state == Service::STATE_RUNNING; }, std::chrono::minutes(1)));
    // Delivers whatever is still queued, the replaced device's end among it. If that report gave
    // the token back, the next expectation would fail.
    platform::EventLoop::main().drain();
    EXPECT_TRUE(context->isPreventingSleep());

    // Cancelling ends the wait in SilentHandler. The service's end is then reported through the
    // main loop, so the token's return is waited for instead of checked at once.
    next->getSyncService()->cancel();
    EXPECT_TRUE(
        platform::EventLoop::main().runUntil([&] { return !context->isPreventingSleep(); }, std::chrono::minutes(1)));
    signOut();
}

}  // namespace
