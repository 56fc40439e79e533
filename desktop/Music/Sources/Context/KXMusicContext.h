#pragma once
// The root of the music feature: one context per program for one web-service
// environment. It builds the feature's objects in a fixed order (web API
// transport, token keeper, web API client, site data store, tracker manager,
// login manager, device manager, settings, playlist selection, the services,
// the errors controller, the artwork provider), keeps the services active
// exactly while the user is logged in to music, binds them to the watch,
// holds the system out of idle sleep while a sync runs, and clears the
// playlist marks that a finished sync carried out. It also runs the web
// window's sign-in calls (the password grant, the account's trackers, the
// user's profile).
//
// Guarantees:
// - Thread. Everything but the sign-in calls is main-thread only. The login
//   manager logs in and out on the main thread; its state may be read from
//   any thread (see KXMusicLoginManager.h).
//   getTrackers and getUserInfo block their caller until the web API
//   answered: never call them on the main thread.
// - End. The context, and the managers, settings and selection it builds,
//   die on the main thread whoever lets go of them last (a plan's build on
//   its queue, a settings write, a reply on its way): their factories make
//   them with platform::makeMainThreadShared. A share let go elsewhere hands
//   the destruction to the main loop, and a program's end runs what is still
//   handed over (KXHTTPClientEndGlobal, TaskQueue::finishPoolWork).
// - Creation. When the stored tokens stand for a login, the services are
//   active and the watch is bound before initWithEnvinronment() returns.
//   Logging in activates the services, then binds the watch; logging out
//   unbinds it (terminating the device), then deactivates them. The services
//   hear setIsActive() in the order data provider, local playlists, refresh,
//   sync; the device services (all but local playlists) bindToDevice() in
//   that same order.
// - Device. Each new device of the device manager is bound to the device
//   services (null unbinds them); the context then follows that device's
//   sync service alone: reports of an earlier device's service are ignored.
// - Settings reach the local playlists manager as plain values: at creation,
//   and on every change of the folders or of the library search; a change of
//   the ReplayGain switch is forwarded at once.
//   The settings take in what another program stores in their file (ticks,
//   folders, switches) unless their writes are held (Options).
// - Sleep. At most one sleep token is held, exactly while a sync runs or waits
//   to run (KXSleepManagement); none after the context goes.
// - Login records. With the program's token keeper over the per-user store
//   (a persistent KXAuthenticationManager) the login, its tracker and its
//   user are kept in that store and come back at the next start; with any
//   other keeper (none: tokens in memory; a tool's keeper of its own) the
//   per-user store is never written, nor its records reset.
// - One sign-in, one token set: the calls of a sign-in share the token keeper
//   signInTokens() made, so that a pair refreshed (and rotated by the server)
//   by one call is the pair the next call and the login use. The page's or the
//   grant's first pair is never used again once it was refreshed.
//   loginWithUsername runs its requests on the context's sign-in queue and
//   its completion on the caller's own event loop (EventLoop::current()); the
//   requests hold no reference to the context, which may be let go (on the
//   main thread) while they run: the completion still comes.
// - Tokens are never logged here; a refused or failed sign-in leaves no tokens
//   behind.
// - Ticks not found. After each scan of this computer that was not
//   cancelled, the ticked playlists it did not find are logged, each with
//   what becomes of it (KXUnfoundTick); the same set is not logged again.
// Listeners are not retained; they remove themselves before they go.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Site/AuthenticationManager.h"
#include "common/ClientCommon/Site/OAuth.h"
#include "common/ClientCommon/Site/RequestHandler.h"
#include "common/ClientCommon/Site/Result.h"
#include "common/ClientCommon/Site/TrackerInfo.h"
#include "common/ClientCommon/Site/UserInfo.h"
#include "common/ClientCommon/WebDAV/Types.h"
#include "desktop/Music/Sources/Artwork/KXArtworksProvider.h"
#include "desktop/Music/Sources/Context/KXMusicErrorsController.h"
#include "desktop/Music/Sources/Context/KXUnfoundTick.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "desktop/Music/Sources/Services/KXMusicEngineBridges.h"
#include "desktop/Music/Sources/Login/KXMusicLoginManager.h"
#include "desktop/Music/Sources/Managers/KXMusicDataProvider.h"
#include "desktop/Music/Sources/Managers/KXMusicRefreshManager.h"
#include "desktop/Music/Sources/Managers/KXPlaylistsSyncManager.h"
#include "desktop/Music/Sources/Services/KXMusicDeviceManager.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

namespace platform {
class TaskQueue;
class UserDefaults;
}  // namespace platform
namespace Music {
class TrackerManager;
}
namespace Site {
class API;
}
class KXSleepDisablingToken;

// It holds more than 40 methods because it is the one place the feature's
// objects are reached from: over a third are one-line accessors of what it builds,
// and ten are the listener calls through which it keeps those objects in
// step (login, device, settings, sync service), each a few lines.
class KXMusicContext : public std::enable_shared_from_this<KXMusicContext>,
                       public KXMusicSyncServiceListenerDelegate,
                       private KXMusicDeviceManagerDelegate,
                       private KXMusicLoginManagerListener,
                       private KXMusicSettingsListener,
                       private KXLocalPlaylistsManagerListener {
public:
    // Tokens (empty when the sign-in failed), the first music-capable tracker
    // (none when the account has none) and the user id (none when unknown).
    using LoginCompletion =
        std::function<void(std::optional<Site::OAuth>, std::optional<Site::TrackerInfo>, std::optional<std::string>)>;

    struct Options {
        // The program's token keeper over the per-user store
        // (KXAuthenticationManager::createPtr()), or null for tokens in memory
        // only and no stored records. A keeper that is not persistent keeps
        // its tokens where it likes and no login record is stored.
        std::shared_ptr<KXAuthenticationManager> authentication;
        // The web API's transport; null: KXSiteRequestHandler's defaults.
        std::shared_ptr<Site::RequestHandler> requestHandler;
        // Where the music settings live; null: the client program's domain.
        std::shared_ptr<platform::UserDefaults> defaults;
        // Held: the settings write nothing until settings().releaseHeldWrites()
        // (a sign-in that keeps nothing unless it succeeds). Otherwise they
        // also take in the changes other programs make to their file.
        KXMusicSettings::WriteMode settingsWrites = KXMusicSettings::WriteMode::Immediate;
        // Library XML files to read in place of the usual places (tools, tests).
        std::vector<std::string> libraryXmlPaths;
        // The user-made playlists' store; null: the per-user one. Not owned:
        // it outlives the context.
        KXInternalPlaylistStore* playlistStore = nullptr;
    };

    // ENVIRONMENT: 0 production, 1-3 the test hosts.
    static std::shared_ptr<KXMusicContext> initWithEnvinronment(int environment, Options options);
    static std::shared_ptr<KXMusicContext> initWithEnvinronment(
        int environment, std::shared_ptr<KXAuthenticationManager> authentication = nullptr);
    // The environment of a main-page URL: 1, 2, 3 when its host begins with
    // "qa1", "qa2", "qa3", else 0.
    static int environmentForURL(const std::string& url);
    ~KXMusicContext() override;
    KXMusicContext(const KXMusicContext&) = delete;
    KXMusicContext& operator=(const KXMusicContext&) = delete;

    int environment() const { return environment_; }
    KXMusicLoginManager& loginManager() { return *loginManager_; }
    Music::TrackerManager& trackerManager() { return *trackerManager_; }
    const std::shared_ptr<Music::TrackerManager>& trackerManagerPtr() const { return trackerManager_; }
    KXMusicDeviceManager& deviceManager() { return *deviceManager_; }
    KXMusicDataProvider& deviceDataProvider() { return *deviceDataProvider_; }
    KXMusicRefreshManager& refreshManager() { return *refreshManager_; }
    KXMusicSettings& settings() { return *settings_; }
    KXPlaylistsSelection& playlistsSelection() { return *playlistsSelection_; }
    KXLocalPlaylistsManager& localPlaylistsManager() { return *localPlaylistsManager_; }
    KXPlaylistsSyncManager& playlistsSyncManager() { return *playlistsSyncManager_; }
    KXMusicErrorsController& errorsController() { return *errorsController_; }
    KXArtworksProvider& artworksProvider() { return *artworksProvider_; }
    // The services in the order they are activated and bound.
    const std::vector<KXMusicService*>& services() const { return services_; }

    // The watch's connection as the settings give it: an address that is a
    // URL with a host as it stands, a bare address made into one with the
    // TLS flag's scheme and port; no address and no key leave both to the
    // engine, which takes them from the current tracker.
    WebDav::ConnectionParams connectionParams() const;
    // Binds the watch the settings name while logged in (a new engine device
    // when the connection differs from the current device's), unbinds it
    // while logged out. True only when a new device was bound.
    bool rebindDevice();

    // Whether a sync runs or waits to run, i.e. the system is held awake.
    bool isPreventingSleep() const { return sleepDisablingToken_ != nullptr; }

    // The marks a sync leaves. A finished operation that succeeded, or that
    // the user cancelled, has done with its playlist's mark (an upload's
    // selected mark, a removal's deselected one); one that failed, or never
    // ran (its storage could not be booked, the run ended before it), keeps
    // the mark for the next sync.
    static bool operationEndReleasesMark(const Music::SyncServiceOperation::Status& status);
    // Only a sync that ended because the watch is full drops every mark: a
    // cancel, a lost watch, a refused booking or sign-in keep them.
    static bool syncEndDropsAllMarks(const Music::SyncService::Status& status);

    // The reports of the bound device's sync service (through the bridge, on
    // the main loop); a report of any other service is ignored.
    void musicSyncServiceDidChangeState(const std::shared_ptr<Music::SyncService>& service, Music::Service::State from,
                                        Music::Service::State to) override;
    void musicSyncServiceDidStartOperation(const std::shared_ptr<Music::SyncService>&,
                                           const std::shared_ptr<Music::SyncServiceOperation>&) override {}
    void musicSyncServiceDidFinishOperation(const std::shared_ptr<Music::SyncService>& service,
                                            const std::shared_ptr<Music::SyncServiceOperation>& operation) override;
    void musicSyncServiceDidChangePendingOperations(const std::shared_ptr<Music::SyncService>&) override {}

    // Blocks until every write the feature asked for has reached the disk
    // (settings, login records, tokens); the program's last step.
    void waitForPendingWrites();
    // The same, then whether the settings and, with the program's own token
    // keeper, the stored tokens are on disk as last set: the first failure.
    platform::Expected<void> waitForSavedState();

    // Signs in with the password grant and picks the first music-capable
    // tracker of the account; COMPLETION runs on the caller's event loop.
    void loginWithUsername(const std::string& username, const std::string& password, LoginCompletion completion);
    // A token keeper of its own for one sign-in, holding CREDENTIALS: these
    // calls never change the signed-in user's tokens. Log in with its
    // currentTokens() once its calls are done (empty when a refresh was refused).
    // Any thread, as the sign-in calls below.
    static std::shared_ptr<Site::AuthenticationManager> signInTokens(const Site::OAuth& credentials);
    // The account's trackers, asked with the sign-in's TOKENS (blocks; not on the main thread).
    Site::Result<std::vector<Site::TrackerInfo>> getTrackers(
        const std::shared_ptr<Site::AuthenticationManager>& tokens) const;
    // The user's profile, asked with the sign-in's TOKENS (blocks; not on the main thread).
    Site::Result<Site::UserInfo> getUserInfo(const std::shared_ptr<Site::AuthenticationManager>& tokens) const;

protected:
    // Sleep is held off while a sync is pending or running.
    void preventSleep();
    void allowSleep();

private:
    KXMusicContext(int environment, Options options);
    void start();
    std::shared_ptr<Site::API> apiWith(const std::shared_ptr<Site::AuthenticationManager>& tokens) const;
    KXLocalPlaylistsSettings localPlaylistsSettings() const;
    void refreshDeviceServicesActiveState();
    void bindServicesToDevice(const std::shared_ptr<Music::KorvexMusicDevice>& device);

    void musicDeviceManagerDidChangeDevice(KXMusicDeviceManager& manager,
                                           const std::shared_ptr<Music::KorvexMusicDevice>& device) override;
    void musicLoginManagerDidLogin(KXMusicLoginManager&) override;
    void musicLoginManagerDidLogout(KXMusicLoginManager&) override;
    void musicSettingsDidChangeFolders(KXMusicSettings&) override;
    void musicSettingsDidChangeSearchITunesOption(KXMusicSettings&) override;
    void musicSettingsDidChangeReplayGainSetting(KXMusicSettings&) override;
    void localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager&, KXLocalPlaylistsScanState,
                                                       KXLocalPlaylistsScanState to) override;

    const int environment_;
    const std::vector<std::string> libraryXmlPaths_;
    std::shared_ptr<Site::RequestHandler> handler_;
    std::shared_ptr<Site::API> siteAPI_;
    std::shared_ptr<Music::TrackerManager> trackerManager_;
    std::unique_ptr<KXMusicSyncServiceListener> syncServiceListener_;
    std::shared_ptr<KXMusicLoginManager> loginManager_;
    std::unique_ptr<KXMusicDeviceManager> deviceManager_;
    std::shared_ptr<KXMusicSettings> settings_;
    std::shared_ptr<KXPlaylistsSelection> playlistsSelection_;
    std::shared_ptr<KXMusicDataProvider> deviceDataProvider_;
    std::shared_ptr<KXLocalPlaylistsManager> localPlaylistsManager_;
    std::shared_ptr<KXMusicRefreshManager> refreshManager_;
    std::shared_ptr<KXPlaylistsSyncManager> playlistsSyncManager_;
    std::vector<KXMusicService*> services_;
    std::vector<KXMusicDeviceService*> deviceServices_;
    std::unique_ptr<KXMusicErrorsController> errorsController_;
    std::shared_ptr<KXArtworksProvider> artworksProvider_;
    std::shared_ptr<KXSleepDisablingToken> sleepDisablingToken_;
    std::vector<KXUnfoundTick> loggedUnfoundTicks_;

    std::shared_ptr<platform::TaskQueue> signInQueue_;
};
