/*
 * Builds the parts of the music feature and carries events between them: sign-in, stored settings,
 * the local playlist scan, the connection to the watch and its sync service. Sign-in decides
 * whether the services are active and whether a device is bound. A changed device reaches this
 * object through the device manager's delegate call, which moves the sync listener to the new
 * service and then binds the services. Sync reports come back the same way to hold off system
 * sleep and to clear playlist marks that have been carried out. Much of this relies on the main
 * thread instead of locks; a password sign-in does its requests on its own queue and shares no
 * context state with it.
 */
#include "desktop/Music/Sources/Context/KXMusicContext.h"

#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "common/ClientCommon/Music/Engine/Utils.h"
#include "common/ClientCommon/Site/API.h"
#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"
#include "desktop/VelmoraClient/ClientMenubarShared/KXPreferencesConstants.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Sleep/KXSleepManagement.h"
#include "platform/base/TaskQueue.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/base/MainThreadRelease.h"
#include "platform/base/MainThreadChecker.h"

namespace {

constexpr const char* kClassName = "KXMusicContext";
const KX::CancellationCallback kNeverCancel;  // empty: never cancelled

// The web API of ENVIRONMENT over HANDLER with a sign-in's TOKENS; null without either.
std::shared_ptr<Site::API> siteApi(int environment, const std::shared_ptr<Site::RequestHandler>& handler,
                                   const std::shared_ptr<Site::AuthenticationManager>& tokens) {
    if (!handler || !tokens) return nullptr;
    return Site::API::createPtr(environment, handler, tokens);
}

// A text that parses as a URL with a host: a scheme, "://" and something before any path.
bool isURLWithHost(const std::string& text) {
    // The authority is what stands before the first '/', '?' or '#', less any user part. For
    // example "me@watch:80/music" after the scheme leaves "watch:80", which passes; ":80" alone
    // has no host and is refused, as is a text that begins with "://".
    const size_t scheme = text.find("://");
    if (scheme == std::string::npos || scheme == 0) return false;
    const std::string rest = text.substr(scheme + 3);
    const size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    return !authority.empty() && authority[0] != ':';
}

// A pending run counts as active, so going from PENDING to RUNNING is neither a start nor an end
// to the callers that compare two states.
bool isRunActive(Music::Service::State state) {
    return state == Music::Service::STATE_PENDING || state == Music::Service::STATE_RUNNING;
}

}  // namespace

// ---- Creation ----

KXMusicContext::KXMusicContext(int environment, Options options)
    : environment_(environment),
      libraryXmlPaths_(std::move(options.libraryXmlPaths)),
      signInQueue_(platform::TaskQueue::create("music.signin", 2)) {
    handler_ = options.requestHandler ? std::move(options.requestHandler) : KXSiteRequestHandler::create();
    // Records are kept only with the program's own token keeper over the
    // per-user store: a context whose tokens live elsewhere (in memory, in a
    // tool's token file) must neither write nor reset the program's stored login.
    std::shared_ptr<KXAuthenticationManager> authentication = std::move(options.authentication);
    // The fallback keeps its tokens in memory, so the storage below stays null and no login
    // records are kept for it.
    if (!authentication) authentication = KXAuthenticationManager::createInMemory();
    std::shared_ptr<Music::SiteDataStorage> storage;
    if (authentication->isPersistent()) storage = KXSiteDataStorage::createPtr();
    // The API and the tracker manager take their copies of the token keeper and the storage here,
    // before both are moved into the login manager below. Creating the login manager first would
    // leave them null pointers.
    siteAPI_ = Site::API::createPtr(environment_, handler_, authentication);
    trackerManager_ = Music::TrackerManager::createPtr(siteAPI_, storage);
    syncServiceListener_ = std::make_unique<KXMusicSyncServiceListener>();
    loginManager_ = KXMusicLoginManager::initWithAuthenticationManager(std::move(authentication), trackerManager_,
                                                                       std::move(storage));
    loginManager_->registerListener(this);
    deviceManager_ = std::make_unique<KXMusicDeviceManager>();
    deviceManager_->setDelegate(this);

    auto defaults = options.defaults ? std::move(options.defaults)
                                     : platform::UserDefaults::forDomain(KXPreferencesConstants::kClientDomain);
    settings_ = KXMusicSettings::create(std::move(defaults), options.settingsWrites);
    if (options.settingsWrites == KXMusicSettings::WriteMode::Immediate) settings_->followStoredChanges();
    playlistsSelection_ = KXPlaylistsSelection::initWithSettings(settings_);

    deviceDataProvider_ = platform::makeMainThreadShared(new KXMusicDataProvider());
    localPlaylistsManager_ = options.playlistStore ? KXLocalPlaylistsManager::create(*options.playlistStore)
                                                   : KXLocalPlaylistsManager::create();
    localPlaylistsManager_->setSettings(localPlaylistsSettings());
    // A scan's end is handled with the playlists selection and the device data provider, so both
    // must exist before this registration.
    localPlaylistsManager_->registerListener(this);
    settings_->registerListener(this);
    refreshManager_ =
        platform::makeMainThreadShared(new KXMusicRefreshManager(deviceDataProvider_, localPlaylistsManager_));
    playlistsSyncManager_ = platform::makeMainThreadShared(new KXPlaylistsSyncManager());
    // Plain pointers into the shared members above, which own the services. The lists must not be
    // used once those members are gone.
    services_ = {deviceDataProvider_.get(), localPlaylistsManager_.get(), refreshManager_.get(),
                 playlistsSyncManager_.get()};
    // The local playlists manager is missing here on purpose: it is switched on and off with the
    // others but has no device to bind to.
    deviceServices_ = {deviceDataProvider_.get(), refreshManager_.get(), playlistsSyncManager_.get()};

    errorsController_ = std::make_unique<KXMusicErrorsController>();
    artworksProvider_ = KXArtworksProvider::create(localPlaylistsManager_);
}

// Picks up a login that already exists when the context is created. When signed out it does
// nothing, and musicLoginManagerDidLogin() later takes the same two steps.
void KXMusicContext::start() {
    if (!loginManager_->isLoggedIn()) return;
    refreshDeviceServicesActiveState();
    rebindDevice();
}

// Listeners and the delegate are detached first, so that nothing the later steps set off calls
// back into a context that is being destroyed.
KXMusicContext::~KXMusicContext() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    syncServiceListener_->unregister();
    deviceManager_->setDelegate(nullptr);
    loginManager_->unregisterListener(this);
    settings_->unregisterListener(this);
    localPlaylistsManager_->unregisterListener(this);
    deviceManager_->unbind();
    // The delegate is already gone, so the unbinding above is not reported here and the services
    // have to be told directly that there is no device.
    bindServicesToDevice(nullptr);
    for (auto* service : services_) service->setIsActive(false);
    services_.clear();
    // No artwork pass waits for memory to decode covers nobody will see.
    artworksProvider_->cancelDecoding();
    // A sync may still have been running, and with the listener detached no end of it would
    // release the sleep token.
    allowSleep();
}

std::shared_ptr<KXMusicContext> KXMusicContext::initWithEnvinronment(int environment, Options options) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    auto context = platform::makeMainThreadShared(new KXMusicContext(environment, std::move(options)));
    context->start();
    return context;
}

// The other options keep their defaults. A null AUTHENTICATION is accepted and gives the in-memory
// token keeper.
std::shared_ptr<KXMusicContext> KXMusicContext::initWithEnvinronment(
    int environment, std::shared_ptr<KXAuthenticationManager> authentication) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    Options options;
    options.authentication = std::move(authentication);
    return initWithEnvinronment(environment, std::move(options));
}

// The login and token waits are static, so they are not tied to this context's own objects. No
// outcome is reported; waitForSavedState() is the call that returns one.
void KXMusicContext::waitForPendingWrites() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    settings_->waitForPendingWrites();
    KXMusicLoginManager::waitForPendingWrites();
    KXAuthenticationManager::waitForPendingWrites();
}

platform::Expected<void> KXMusicContext::waitForSavedState() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    // The settings result is held back, not returned at once, so that a failed settings write does
    // not skip the waits below.
    auto settings = settings_->waitForWrites();
    KXMusicLoginManager::waitForPendingWrites();
    if (!loginManager_->authenticationManager()->isPersistent()) return settings;
    auto tokens = KXAuthenticationManager::waitForStoreWrites();
    // A token failure takes precedence: when both writes fail, the caller gets the token error and
    // not the settings one.
    if (!tokens) return tokens;
    return settings;
}

// ---- Services and settings ----

void KXMusicContext::refreshDeviceServicesActiveState() {
    const bool active = loginManager_->isLoggedIn();
    // This goes over the full list, so the local playlists manager is switched with the login too,
    // not just the services that use the watch.
    for (auto* service : services_) service->setIsActive(active);
}

// A null DEVICE is passed on as it is; that is how the services learn that the watch is gone.
void KXMusicContext::bindServicesToDevice(const std::shared_ptr<Music::KorvexMusicDevice>& device) {
    for (auto* service : deviceServices_) service->bindToDevice(device);
}

// Services are made active before the device is bound, so that they are already running when the
// new device reaches them.
void KXMusicContext::musicLoginManagerDidLogin(KXMusicLoginManager&) {
    refreshDeviceServicesActiveState();
    rebindDevice();
}

// The reverse order of a login: the device is let go while the services are still active. It
// relies on isLoggedIn() answering false by now, or rebindDevice() would keep or renew the
// connection.
void KXMusicContext::musicLoginManagerDidLogout(KXMusicLoginManager&) {
    rebindDevice();
    refreshDeviceServicesActiveState();
}

// A complete set each time, since setSettings() takes the whole of it. The library XML paths come
// from the creation options and do not change afterwards.
KXLocalPlaylistsSettings KXMusicContext::localPlaylistsSettings() const {
    KXLocalPlaylistsSettings settings;
    settings.searchITunes = settings_->searchITunes();
    settings.musicFolders = settings_->musicFolders();
    settings.libraryXmlPaths = libraryXmlPaths_;
    settings.useReplayGain = settings_->useReplayGain();
    return settings;
}

void KXMusicContext::musicSettingsDidChangeFolders(KXMusicSettings&) {
    localPlaylistsManager_->setSettings(localPlaylistsSettings());
}

void KXMusicContext::musicSettingsDidChangeSearchITunesOption(KXMusicSettings&) {
    localPlaylistsManager_->setSettings(localPlaylistsSettings());
}

// Only the flag is handed over, without new settings for the manager. A later folder change sends
// the same value again within the full set.
void KXMusicContext::musicSettingsDidChangeReplayGainSetting(KXMusicSettings& settings) {
    localPlaylistsManager_->musicSettingsDidChangeReplayGainSetting(settings.useReplayGain());
}

// A scan's end: the ticks it found no playlist for, said once per set.
void KXMusicContext::localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager& manager,
                                                                   KXLocalPlaylistsScanState,
                                                                   KXLocalPlaylistsScanState to) {
    // Only a return to NotStarted marks the end of a scan, and a scan that was not whole is left
    // out because a playlist it did not reach would look like a missing one.
    if (&manager != localPlaylistsManager_.get() || to != KXLocalPlaylistsScanState::NotStarted ||
        !manager.isScanWhole())
        return;
    const auto data = deviceDataProvider_->currentData();
    auto unfound = KXUnfoundTick::findAll(*playlistsSelection_, manager, data.get());
    // Compared with the set logged last. Going from {A, B} to {A} logs A again; an empty set is
    // stored as well, so a playlist that is found and later lost is reported anew.
    if (unfound == loggedUnfoundTicks_) return;
    for (const KXUnfoundTick& tick : unfound)
        KXLogWarning("[%s] Ticked playlist not found on this computer: %s: %s", kClassName, tick.shownName().c_str(),
                     tick.fate().c_str());
    loggedUnfoundTicks_ = std::move(unfound);
}

// ---- The watch's connection ----

WebDav::ConnectionParams KXMusicContext::connectionParams() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    WebDav::ConnectionParams params;
    params.psk = settings_->PSK().value_or(std::string());
    params.useTLS = settings_->useTLS();
    // An address that already names a scheme is used as typed, whatever the TLS setting says; a
    // bare host gets its URL built from that setting. With no address the connection string keeps
    // its default value.
    if (const auto& address = settings_->connectionString(); address && !address->empty())
        params.connectionString = isURLWithHost(*address)
                                      ? *address
                                      : Music::Utils::Connection::makeConnectionString(*address, params.useTLS);
    return params;
}

// ---- Sync reports ----

bool KXMusicContext::operationEndReleasesMark(const Music::SyncServiceOperation::Status& status) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    if (status.state != Music::SyncServiceOperation::STATE_FINISHED) return false;
    // A cancelled operation releases its mark like a successful one. With another error the mark
    // stays, so the user's choice outlives a failed transfer.
    return !status.error || status.error->code() == WebDav::Error::CANCELLED;
}

bool KXMusicContext::syncEndDropsAllMarks(const Music::SyncService::Status& status) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    // A result counts only once the run is over, and a service that has no result yet drops
    // nothing.
    if (isRunActive(status.state) || !status.lastResult) return false;
    return status.lastResult->getType() == Music::ServiceResult::FAILURE &&
           status.lastResult->getError() == Music::ServiceResult::OUT_OF_SPACE_ERROR;
}

void KXMusicContext::musicSyncServiceDidChangeState(const std::shared_ptr<Music::SyncService>& service,
                                                    Music::Service::State from, Music::Service::State to) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    // Reports from a service that has since been replaced are ignored; they would otherwise change
    // the sleep state and marks of the current one.
    if (service != syncServiceListener_->service()) return;
    if (!isRunActive(from) && isRunActive(to)) {
        preventSleep();
    } else if (isRunActive(from) && !isRunActive(to)) {
        allowSleep();
        // SERVICE can be null here when the listener has none either, as the comparison above lets
        // two nulls through.
        if (service && syncEndDropsAllMarks(service->getStatus())) {
            KXLogInfo("[%s] The watch is full: every playlist mark is dropped", kClassName);
            playlistsSelection_->resetAllPlaylists();
        }
    }
}

void KXMusicContext::musicSyncServiceDidFinishOperation(const std::shared_ptr<Music::SyncService>& service,
                                                        const std::shared_ptr<Music::SyncServiceOperation>& operation) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    if (service != syncServiceListener_->service() || !operation) return;
    if (!operationEndReleasesMark(operation->getStatus())) return;
    const std::string& id = operation->getPlaylistId();
    // An upload answers a selected mark, a removal a deselected one. If the user unticks a
    // playlist while its upload runs, the finished upload finds no selected mark, and the new wish
    // to remove it stays.
    const bool ownMark = operation->isUpload() ? playlistsSelection_->isPlaylistSelected(id)
                                               : playlistsSelection_->isPlaylistDeselected(id);
    if (ownMark) playlistsSelection_->resetPlaylist(id, KXPlaylistSelectionTriggerAuto);
}

// ---- The watch ----

bool KXMusicContext::rebindDevice() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    // Signed out, there must be no connection, so a session that is still bound is dropped. The
    // answer is false here as well as for unchanged parameters below: it does not tell the two
    // apart.
    if (!loginManager_->isLoggedIn()) {
        deviceManager_->unbind();
        return false;
    }
    const WebDav::ConnectionParams params = connectionParams();
    // With equal parameters the present session is kept, so calling this repeatedly does not
    // interrupt a sync in progress.
    if (const auto current = deviceManager_->currentSessionParams(); current && current->connectionParams == params)
        return false;
    Music::MusicSessionParams session;
    session.nativeAPI = KXWebDavAPI::createPtr();
    session.trackerManager = trackerManager_;
    session.connectionParams = params;
    return deviceManager_->rebindWithSessionParams(session);
}

void KXMusicContext::musicDeviceManagerDidChangeDevice(KXMusicDeviceManager& manager,
                                                       const std::shared_ptr<Music::KorvexMusicDevice>& device) {
    if (&manager != deviceManager_.get()) return;
    if (device) {
        const auto service = device->getSyncService();
        // Registered before the state is read and before the services are bound, so that a change
        // caused by the binding already reaches this context.
        syncServiceListener_->registerForService(service, this);
        // The service may be running already, in which case no change to an active state would
        // follow. The sleep state is therefore set from its present status, which also clears a
        // token left from the previous device.
        if (service && isRunActive(service->getStatus().state))
            preventSleep();
        else
            allowSleep();
    } else {
        syncServiceListener_->unregister();
        allowSleep();
    }
    bindServicesToDevice(device);
}

// ---- Sleep ----

void KXMusicContext::preventSleep() {
    // One token at most is held, so repeated calls are harmless and a single allowSleep() undoes
    // them.
    if (sleepDisablingToken_) return;
    KXLogInfo("[%s] A sync runs: the system stays awake", kClassName);
    sleepDisablingToken_ = KXSleepManagement::disableSleep();
}

void KXMusicContext::allowSleep() {
    if (!sleepDisablingToken_) return;
    // The first reset ends the hold on the token itself; the second empties the pointer, which
    // preventSleep() uses to tell whether sleep is already held off.
    sleepDisablingToken_->reset();
    sleepDisablingToken_.reset();
}

// ---- Sign-in ----

int KXMusicContext::environmentForURL(const std::string& url) {
    // Only the start of what follows "://" is compared, and case matters: "qa2.host/path" there
    // gives 2. A text without a scheme gives 0 even if it begins with "qa2".
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    const size_t scheme = url.find("://");
    const std::string host = scheme == std::string::npos ? std::string() : url.substr(scheme + 3);
    if (host.rfind("qa1", 0) == 0) return 1;
    if (host.rfind("qa2", 0) == 0) return 2;
    if (host.rfind("qa3", 0) == 0) return 3;
    return 0;
}

std::shared_ptr<Site::AuthenticationManager> KXMusicContext::signInTokens(const Site::OAuth& credentials) {
    return std::make_shared<Site::AuthenticationManager>(credentials);
}

// Shares the environment and transport with the context's own API but carries the given tokens, so
// trying out a sign-in leaves the stored login alone.
std::shared_ptr<Site::API> KXMusicContext::apiWith(const std::shared_ptr<Site::AuthenticationManager>& tokens) const {
    return siteApi(environment_, handler_, tokens);
}

Site::Result<std::vector<Site::TrackerInfo>> KXMusicContext::getTrackers(
    const std::shared_ptr<Site::AuthenticationManager>& tokens) const {
    auto api = apiWith(tokens);
    // Null tokens end here as a connection error, without a request being sent.
    if (!api) return Site::Error::CONNECTION_ERROR;
    return api->getTrackers(kNeverCancel);
}

Site::Result<Site::UserInfo> KXMusicContext::getUserInfo(
    const std::shared_ptr<Site::AuthenticationManager>& tokens) const {
    auto api = apiWith(tokens);
    if (!api) return Site::Error::CONNECTION_ERROR;
    return api->getUserInfo(kNeverCancel);
}

// Only fetches: the login manager is not touched, and it is up to COMPLETION to act on the tokens,
// tracker and user id. Each of the three can be missing on its own.
void KXMusicContext::loginWithUsername(const std::string& username, const std::string& password,
                                       LoginCompletion completion) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicContext");
    struct Outcome {
        std::optional<Site::OAuth> tokens;
        std::optional<Site::TrackerInfo> tracker;
        std::optional<std::string> userId;
    };
    // Shared by the work, which fills it, and the reply, which reads it after the work has ended,
    // so it needs no lock.
    auto outcome = std::make_shared<Outcome>();
    const int environment = environment_;
    const auto handler = handler_;
    // The requests hold the transport, never the context: the context is let
    // go on the main thread, also while a sign-in runs.
    auto work = [outcome, environment, handler, username, password] {
        Site::OAuth tokens;
        const auto grant = Site::AuthenticationManager::requestTokensWithPassword(environment, username, password,
                                                                                  handler, kNeverCancel, tokens);
        // Without a grant there is nothing to ask with, and COMPLETION gets three empty values.
        if (grant.isError()) return;
        const auto signIn = signInTokens(tokens);
        if (const auto api = siteApi(environment, handler, signIn)) {
            const auto trackers = api->getTrackers(kNeverCancel);
            // A failed tracker request does not end the sign-in: the user is still asked for, and
            // the tokens can arrive without a tracker.
            if (!trackers.isError())
                for (const auto& tracker : *trackers.value())
                    if (tracker.isMusicSupported()) {
                        // The first tracker in the server's order that supports music wins; it is
                        // copied because the list ends with this block.
                        outcome->tracker = tracker;
                        break;
                    }
            const auto user = api->getUserInfo(kNeverCancel);
            if (!user.isError()) outcome->userId = user.value()->userId;
        }
        // The pair as the calls left it: refreshed, or empty when a refresh was refused.
        if (signIn->isAuthenticated()) outcome->tokens = signIn->currentTokens();
    };
    // The reply does not keep the context alive either, so COMPLETION must itself make sure that
    // whatever it uses still exists.
    signInQueue_->postWithReply(std::move(work), [outcome, completion = std::move(completion)] {
        if (completion) completion(outcome->tokens, outcome->tracker, outcome->userId);
    });
}
