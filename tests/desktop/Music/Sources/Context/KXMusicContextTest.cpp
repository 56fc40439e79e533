/*
 * Runs whole music contexts against the per-user store, their settings and the main event loop,
 * and checks that login, services, bound watch and local playlists stay in step. Tests that need a
 * login write its records first and then build the context with the stored tokens' keeper; the
 * others keep tokens in memory. Changes that reach an object through the main loop are waited for
 * by running that loop, while effects promised within a call are checked right after it.
 * Background writes are waited for while the context is still alive. The last tests cover threads:
 * a context released during a sign-in, and calls made off the main thread.
 */
#include "desktop/Music/Sources/Context/KXMusicContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/Sources/Login/LoginFixtures.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Used both for writing the stored login and for comparing what a context read back, so the two
// cannot drift apart.
const Site::UserInfo kUser("Ann", "u-1");
// The same three records that storeLogin writes; a sign-out must clear them all. A further login
// record belongs in both places.
const char* const kKeys[] = {KXAuthenticationManager::kCredentials, KXSiteDataStorage::kTrackerInfo,
                             KXSiteDataStorage::kUserInfo};

// Call this before building the context that should find the login, as the records are read while
// it is built. Tests that sign in again use the tokens "b" and "s", so a stored "a" and "r" can be
// told from a later login.
void storeLogin() {
    auto& store = UserPersistentStore::sharedPersistentStore();
    ASSERT_TRUE(store.storePersistentValue(KXAuthenticationManager::kCredentials, Site::OAuth("a", "r").serialize()));
    ASSERT_TRUE(store.storePersistentValue(KXSiteDataStorage::kTrackerInfo, logintest::musicTracker().serialize()));
    ASSERT_TRUE(store.storePersistentValue(KXSiteDataStorage::kUserInfo, kUser.serialize()));
}

// A context without stored records has no tracker record jobs to wait for.
void settleWrites(KXMusicContext& context, bool storedRecords = true) {
    KXAuthenticationManager::waitForPendingWrites();
    KXMusicLoginManager::waitForPendingWrites();
    if (storedRecords) logintest::flushTrackerJobs(context.trackerManager());
}

// The program's token keeper over the per-user store.
KXMusicContext::Options storedTokensOptions() {
    KXMusicContext::Options options;
    options.authentication = KXAuthenticationManager::createPtr();
    return options;
}

TEST(KXMusicContextTest, TheProgramsContextTakesUpTheStoredLoginUntilASignOut) {
    storeLogin();
    auto context = musictest::makeContext(storedTokensOptions());
    auto& login = context->loginManager();
    EXPECT_TRUE(login.isLoggedIn());
    EXPECT_EQ(login.userInfo(), kUser);
    EXPECT_EQ(login.currentTracker(), logintest::musicTracker());

    // The token keeper is reset directly, past the login manager. The manager has to learn of it
    // through the main loop, hence the wait for isLoggedIn to turn false.
    login.authenticationManager()->resetAuthentication();  // a sign-out elsewhere
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !login.isLoggedIn(); }, std::chrono::seconds(30)));
    // The manager can count as signed out while the records are still being erased, so the writes
    // are waited for before the store is read.
    settleWrites(*context);
    for (const char* key : kKeys)
        EXPECT_EQ(UserPersistentStore::sharedPersistentStore().readPersistent(key), "") << key;
}

TEST(KXMusicContextTest, AContextWithTokensInMemoryLeavesTheStoredLoginAlone) {
    storeLogin();
    auto context = musictest::makeContext();
    auto& login = context->loginManager();
    EXPECT_FALSE(login.isLoggedIn());
    // Signs in with other tokens and another user, then signs out. Had either step reached the
    // store, the records checked below would hold "Bo" or be gone, instead of still holding what
    // storeLogin wrote.
    ASSERT_TRUE(
        login.logInWithCredentials(Site::OAuth("b", "s"), logintest::musicTracker(), Site::UserInfo("Bo", "u-2")));
    login.logOutAndReset(true);
    settleWrites(*context, false);
    EXPECT_EQ(UserPersistentStore::sharedPersistentStore().readPersistent(KXSiteDataStorage::kUserInfo),
              kUser.serialize());
    EXPECT_EQ(UserPersistentStore::sharedPersistentStore().readPersistent(KXAuthenticationManager::kCredentials),
              Site::OAuth("a", "r").serialize());
}

// Runs the main loop for up to 30 seconds instead of sleeping, because the changes waited for are
// delivered by that very loop.
void runUntil(const std::function<bool()>& condition) {
    ASSERT_TRUE(platform::EventLoop::main().runUntil(condition, std::chrono::seconds(30)));
}

TEST(KXMusicContextTest, TheServicesAreActiveExactlyWhileLoggedIn) {
    storeLogin();
    auto context = musictest::makeContext(storedTokensOptions());
    // Fixes the number of services, so that the loops below cannot pass over an empty or shortened
    // list. A service added to the context changes this number.
    ASSERT_EQ(context->services().size(), 4u);
    for (auto* service : context->services()) EXPECT_TRUE(service->isActive());

    // No loop turn separates the sign-out or the new sign-in from the checks after them: services
    // must switch within the call itself.
    context->loginManager().logOutAndReset(true);
    for (auto* service : context->services()) EXPECT_FALSE(service->isActive());
    ASSERT_TRUE(context->loginManager().logInWithCredentials(Site::OAuth("b", "s"), logintest::musicTracker(), kUser));
    for (auto* service : context->services()) EXPECT_TRUE(service->isActive());
    settleWrites(*context);
}

TEST(KXMusicContextTest, WithoutTokensTheServicesWait) {
    auto context = musictest::makeContext();
    for (auto* service : context->services()) EXPECT_FALSE(service->isActive());
}

// A bare host is completed from the TLS setting: https and port 443 with it, http and port 8080
// without. An address that already has a scheme is passed on unchanged, even when it disagrees
// with the setting, as in the last two rows. The key is handed over whether or not TLS is on, and
// an unset address or key becomes an empty string.
TEST(KXMusicContextTest, TheWatchsConnectionFollowsTheSettings) {
    struct Case {
        std::optional<std::string> address, psk;
        bool useTLS;
        WebDav::ConnectionParams expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, {"", "", true}},  // both from the tracker record
        {std::string(), std::string("ab01"), false, {"", "ab01", false}},
        {std::string("10.0.0.7"), std::string("ab01"), true, {"https://10.0.0.7:443", "ab01", true}},
        {std::string("10.0.0.7"), std::nullopt, false, {"http://10.0.0.7:8080", "", false}},
        {std::string("https://watch.local:8443"), std::nullopt, false, {"https://watch.local:8443", "", false}},
        {std::string("http://user@10.0.0.7/x"), std::nullopt, true, {"http://user@10.0.0.7/x", "", true}},
    };
    auto context = musictest::makeContext();
    // One context serves all rows. Each row sets all three settings, so nothing carries over from
    // the row before, and connectionParams must answer from the settings as they stand at the
    // call.
    for (const auto& c : cases) {
        context->settings().setConnectionString(c.address);
        context->settings().setPSK(c.psk);
        context->settings().setUseTLS(c.useTLS);
        EXPECT_EQ(context->connectionParams(), c.expected) << c.address.value_or("(none)");
    }
}

TEST(KXMusicContextTest, TheLocalPlaylistsFollowTheSettings) {
    KXMusicContext::Options options;
    // This path comes from the options, not from the settings, so it shows whether a settings
    // change preserves what the options gave.
    options.libraryXmlPaths = {"/nowhere/Library.xml"};
    auto context = musictest::makeContext(std::move(options));
    auto& local = context->localPlaylistsManager();
    // Compares addresses: the artwork provider must use the context's own manager, not a second
    // one with its own playlists.
    EXPECT_EQ(context->artworksProvider().localPlaylistsManager().get(), &local);
    ASSERT_TRUE(local.settings());
    EXPECT_EQ(local.settings()->musicFolders, context->settings().musicFolders());
    EXPECT_EQ(local.settings()->libraryXmlPaths, std::vector<std::string>{"/nowhere/Library.xml"});

    context->settings().setMusicFolders({"/music/a", "/music/b"});
    context->settings().setSearchITunes(false);
    context->settings().setUseReplayGain(true);
    // The manager receives the changed settings through the main loop. All three are tested in one
    // condition, since they may arrive in separate steps.
    runUntil([&] {
        return local.settings()->musicFolders == std::vector<std::string>{"/music/a", "/music/b"} &&
               !local.settings()->searchITunes && local.useReplayGain();
    });
    // Applying new settings must not lose the library path from the options.
    EXPECT_EQ(local.settings()->libraryXmlPaths, std::vector<std::string>{"/nowhere/Library.xml"});
    context->waitForPendingWrites();
}

// Scans this computer with the settings' folders now; answers once it ended.
void scanNow(KXMusicContext& context, const std::vector<std::string>& folders) {
    auto& local = context.localPlaylistsManager();
    context.settings().setMusicFolders(folders);
    // The manager must have the folders before scan is called, or the scan could still search the
    // earlier ones. If they are unchanged, this ends at once and the scan below still runs again.
    runUntil([&] { return local.settings()->musicFolders == folders; });
    local.scan();
    // Being idle is not enough: the scan must also count as whole, since callers read the
    // playlists, or the log about missing ones, right after this.
    runUntil([&] { return !local.isScanning() && local.isScanWhole(); });
}

// The ticked playlist of a folder no longer searched: its tick is kept, and
// the client's log names it with what becomes of it, once per scan that
// finds a new set of such ticks.
TEST(KXMusicContextTest, ATickOfAPlaylistNoLongerSearchedIsKeptAndLogged) {
    const std::string before = testsupport::makeTempDir("before"), now = testsupport::makeTempDir("now");
    // The playlist names a track that is not written to disk. The log line expected below calls
    // the playlist "Morning", after this file's name.
    testsupport::writeFile(before + "/Morning.m3u", "#EXTM3U\n" + before + "/a.mp3\n");
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    // Routes the Service channel to the recorder while this object lives. It is set up before the
    // context is made, so nothing the context logs there is missed.
    KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
    // Filters by wording and reads the recorder afresh at each call, so unrelated messages on the
    // channel do not disturb the counts below.
    const auto said = [&] {
        std::vector<std::string> lines;
        for (const auto& record : recorder->records())
            if (record.text.find("Ticked playlist not found") != std::string::npos) lines.push_back(record.text);
        return lines;
    };
    auto context = musictest::makeContext();
    scanNow(*context, {before});
    ASSERT_EQ(context->localPlaylistsManager().playlists().size(), 1u);
    const std::string id = context->localPlaylistsManager().playlists().begin()->first;
    ASSERT_TRUE(context->playlistsSelection().selectPlaylist(id, KXPlaylistSelectionTriggerUser));
    // A second scan with the tick set and the playlist still present must log nothing; the message
    // belongs to missing playlists alone.
    scanNow(*context, {before});
    EXPECT_TRUE(said().empty()) << said().front();

    // Both rounds expect one line in total. The first scan finds the tick's playlist missing and
    // logs it; the second finds the same set missing and must not repeat it.
    for (int scan = 0; scan < 2; ++scan) {
        scanNow(*context, {now});
        ASSERT_EQ(said().size(), 1u) << "scan " << scan;
        EXPECT_NE(said().front().find("\"Morning\" (" + id + "): its tick is kept"), std::string::npos)
            << said().front();
        EXPECT_TRUE(context->playlistsSelection().isPlaylistSelected(id));
    }
    context->waitForPendingWrites();
}

TEST(KXMusicContextTest, TheWatchIsBoundWhileLoggedInAndRebindsOnlyForAnotherConnection) {
    storeLogin();
    auto context = musictest::makeContext(storedTokensOptions());
    auto& devices = context->deviceManager();
    const auto first = devices.currentDevice();
    ASSERT_TRUE(first) << "bound before the context was handed out";
    // The casts give the three different services one pointer type, without which the braced list
    // would not compile.
    for (auto* service : {static_cast<KXMusicDeviceService*>(&context->deviceDataProvider()),
                          static_cast<KXMusicDeviceService*>(&context->refreshManager()),
                          static_cast<KXMusicDeviceService*>(&context->playlistsSyncManager())})
        EXPECT_EQ(service->device(), first);
    // With unchanged settings the answer is false and the device stays the same object, so an
    // unneeded call does not replace it.
    EXPECT_FALSE(context->rebindDevice());
    EXPECT_EQ(devices.currentDevice(), first);

    // A change of settings is followed directly by rebindDevice, which answers true once for it
    // and false when asked again.
    context->settings().setConnectionString(std::string("127.0.0.1"));
    EXPECT_TRUE(context->rebindDevice());
    EXPECT_EQ(devices.currentConnectionParams().connectionString, "https://127.0.0.1:443");
    EXPECT_FALSE(context->rebindDevice());
    // Changing TLS alone changes the scheme and the port, 443 to 8080, so it counts as another
    // connection although the host is the same.
    context->settings().setUseTLS(false);
    EXPECT_TRUE(context->rebindDevice());
    EXPECT_EQ(devices.currentConnectionParams().connectionString, "http://127.0.0.1:8080");
    const auto bound = devices.currentDevice();
    EXPECT_NE(bound, first);

    context->loginManager().logOutAndReset(true);
    EXPECT_FALSE(devices.currentDevice());
    EXPECT_FALSE(context->playlistsSyncManager().isBoundToDevice());
    EXPECT_FALSE(context->deviceDataProvider().currentData());
    for (auto* service : context->services()) EXPECT_FALSE(service->isActive());
    // With nobody signed in there is no watch to bind, whatever the settings say.
    EXPECT_FALSE(context->rebindDevice());
    settleWrites(*context);
}

// A web API transport that holds each request until the test lets it fail.
class HeldHandler : public Site::RequestHandler {
public:
    Site::ResponseResult perform(const Site::Request&, const KX::CancellationCallback&) override {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        // Waiting on the flag, not on the bare signal, covers a release that came before this
        // thread began to wait, as well as spurious wake-ups.
        changed_.wait(lock, [this] { return released_; });
        return Site::ResponseResult::failure(Site::Error::CONNECTION_ERROR);
    }
    // Returns at once if a request has already arrived, so it does not matter which thread gets
    // here first.
    void waitForRequest() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return arrived_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool released_ = false;
};

// The sign-in's requests run on a queue; a context let go meanwhile goes at
// once, on the main thread (its objects are the main thread's), and the
// completion still comes.
TEST(KXMusicContextTest, AContextLetGoDuringASignInGoesOnTheMainThread) {
    const auto handler = std::make_shared<HeldHandler>();
    KXMusicContext::Options options;
    options.requestHandler = handler;
    // The options are copied and the test keeps its own pointer to the handler, which it needs
    // after the context is gone.
    auto context = musictest::makeContext(options);
    const std::weak_ptr<KXMusicContext> weak = context;
    bool completed = false;
    // The held request ends in a connection error, so the completion is expected without tokens.
    // It writes to a local of this test, which is why the test runs the loop until it has come.
    context->loginWithUsername("ann", "secret", [&](auto tokens, auto, auto) {
        EXPECT_FALSE(tokens);
        completed = true;
    });
    // Makes sure a request is really under way; otherwise the context might be let go before the
    // sign-in had begun.
    handler->waitForRequest();
    // This must drop the last owner. Expiry right after it, with the request still held, shows
    // that the running sign-in owns no share of the context and that its destruction happens here,
    // on the main thread.
    context.reset();
    EXPECT_TRUE(weak.expired()) << "the sign-in's requests hold the context";
    // Released only after the check; any earlier, the sign-in could end first and the check would
    // prove nothing.
    handler->release();
    EXPECT_TRUE(platform::EventLoop::main().runUntil([&] { return completed; }, std::chrono::seconds(60)));
}

// Each main-thread-only object the context holds, called from another thread,
// aborts naming itself and the call instead of racing with the main loop.
struct OffMainThreadCall {
    const char* object;
    const char* function;
    std::function<void(KXMusicContext&)> call;
};

// Holds one call for each object under test. Renaming a listed method means changing its string as
// well; "canceRefresh" is spelled as the method is. An object that gains the main-thread rule
// needs a row here to be covered.
std::vector<OffMainThreadCall> offMainThreadCalls() {
    return {
        {"KXMusicDeviceManager", "unbind", [](KXMusicContext& c) { c.deviceManager().unbind(); }},
        {"KXMusicDataProvider", "setCurrentData", [](KXMusicContext& c) { c.deviceDataProvider().setCurrentData({}); }},
        {"KXMusicRefreshManager", "canceRefresh", [](KXMusicContext& c) { c.refreshManager().canceRefresh(); }},
        {"KXPlaylistsSyncManager", "cancelUploadOfPlaylist",
         [](KXMusicContext& c) { c.playlistsSyncManager().cancelUploadOfPlaylist("p-1"); }},
        {"KXMusicSettings", "resetConnectionOptions", [](KXMusicContext& c) { c.settings().resetConnectionOptions(); }},
        {"KXPlaylistsSelection", "resetAllPlaylists",
         [](KXMusicContext& c) { c.playlistsSelection().resetAllPlaylists(); }},
        {"KXLocalPlaylistsManager", "cancelScan", [](KXMusicContext& c) { c.localPlaylistsManager().cancelScan(); }},
        {"KXMusicErrorsController", "setCurrentError",
         [](KXMusicContext& c) { c.errorsController().setCurrentError(KXMusicErrorStorageFull); }},
    };
}

TEST(KXMusicContextDeathTest, ItsObjectsAbortWhenCalledOffTheMainThread) {
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement, instead of going on from a bare fork, which is unreliable once other
    // threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto context = musictest::makeContext();
    for (const auto& entry : offMainThreadCalls()) {
        SCOPED_TRACE(entry.object);
        // The worker thread is started inside the statement, so the forbidden call happens in the
        // child alone and the parent's context stays usable for the next row. The pattern stops
        // before the thread's identity, which differs from run to run.
        EXPECT_DEATH(
            {
                std::thread worker([&] { entry.call(*context); });
                worker.join();
            },
            std::string(entry.object) + " is main-thread only: " + entry.function + " was called on thread");
    }
    settleWrites(*context, false);
}

}  // namespace
