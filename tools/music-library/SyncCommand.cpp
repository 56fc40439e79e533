#include "tools/music-library/SyncCommand.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "common/ClientCommon/Music/Engine/RefreshService.h"
#include "common/ClientCommon/Music/Engine/SyncService.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Context/KXUnfoundTick.h"
#include "desktop/Music/Sources/KXTrackGainFile.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"
#include "desktop/Music/Sources/Site/KXAuthenticationManager.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/VelmoraClient/ClientMenubarShared/KXPreferencesConstants.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"
#include "platform/defaults/UserDefaults.h"
#include "tools/common/CancelSignals.h"
#include "tools/music-library/Say.h"
#include "tools/watch-music/SyncSetUp.h"

namespace musiclibrary {

namespace {

using Clock = std::chrono::steady_clock;

void say(const char* format, const std::string& text) {
    std::printf(format, text.c_str());
    std::fflush(stdout);
}

const char* syncStateName(KXPlaylistSyncState state) {
    switch (state) {
        case KXPlaylistSyncStateNone: return "None";
        case KXPlaylistSyncStateNotSelected: return "NotSelected";
        case KXPlaylistSyncStateUploading: return "Uploading";
        case KXPlaylistSyncStateDeleting: return "Deleting";
        case KXPlaylistSyncStateWaitingForUpload: return "WaitingForUpload";
        case KXPlaylistSyncStateWaitingForRemoval: return "WaitingForRemoval";
        case KXPlaylistSyncStateSynced: return "Synced";
        case KXPlaylistSyncStateModified: return "Modified";
        case KXPlaylistSyncStateIncomplete: return "Incomplete";
    }
    return "Unknown";
}

bool sameId(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The token keeper of the run: the token file's pair in memory, every new
// pair the web API hands out written back to the file.
class TokenFileKeeper final : public KXAuthenticationManager {
public:
    explicit TokenFileKeeper(std::string path) : KXAuthenticationManager(std::nullopt, false), path_(std::move(path)) {}

protected:
    void onChanged(const Site::OAuth& pair) override {
        KXAuthenticationManager::onChanged(pair);
        watchmusic::keepTokensInFile(path_, pair, "music-library");
    }

private:
    const std::string path_;
};

// The music settings of this run: the file given, or one of a folder of its own removed at the end.
class SettingsFile {
public:
    explicit SettingsFile(const std::string& given) {
        if (!given.empty()) {
            path_ = given;
            return;
        }
        std::string pattern = std::filesystem::temp_directory_path().string() + "/music-library-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            folder_ = pattern;
            path_ = folder_ + "/settings.plist";
        }
    }
    ~SettingsFile() {
        if (folder_.empty()) return;
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// Keeps the login in the client's own store, as the client's login keeps
// it: the tracker and user records, then the tokens. The error of the tokens'
// write, if it failed.
platform::Expected<void> keepLogin(const Site::OAuth& tokens, const Site::TrackerInfo& tracker,
                                   const Site::UserInfo& user) {
    {
        Music::SiteDataStorage::Writer writer(KXSiteDataStorage::createPtr());
        writer.saveTracker(tracker);
        writer.saveUser(user);
    }
    const auto keeper = KXAuthenticationManager::createPtr();
    if (!keeper->authenticate(tokens))
        return platform::Error{KXAuthenticationManager::kErrorDomain, 1, "the login's tokens were refused"};
    return KXAuthenticationManager::waitForStoreWrites();
}

// Drives one context through the window's steps on the main loop.
class Driver : private KXMusicRefreshManagerListener,
               private KXPlaylistsSyncManagerListener,
               private KXAllPlaylistsFollowerDelegate {
public:
    // With SIGNINONLY the run ends once the playlists are ticked: the sync is left to the client.
    Driver(std::shared_ptr<KXMusicContext> context, const SyncArguments& arguments, bool signInOnly = false)
        : context_(std::move(context)), arguments_(arguments), signInOnly_(signInOnly) {}

    ~Driver() override { stopListening(); }

    // Runs the whole command; the exit status.
    int run(const Site::OAuth& tokens) {
        timer_ = platform::EventLoop::main().addTimer(std::chrono::milliseconds(100), [this] {
            tick();
            return true;
        });
        signIn(tokens);
        platform::EventLoop::main().run();
        platform::EventLoop::main().remove(timer_);
        stopListening();
        // What this driver posted to itself and the loop had not run yet runs
        // now, while the driver is still there (each finds the run done).
        platform::EventLoop::main().drain();
        return status_;
    }

    // Whether the run has said already that what it changed could not be saved.
    bool settingsLossSaid() const { return settingsLossSaid_; }

private:
    enum class Stage { SigningIn, Refreshing, Planning, Syncing, Closing, Done };

    // ---- sign-in ----

    void signIn(const Site::OAuth& tokens) {
        say("%s", "signing in...\n");
        struct Outcome {
            std::shared_ptr<Site::AuthenticationManager> keeper;
            Site::Result<std::vector<Site::TrackerInfo>> trackers = Site::Error::CONNECTION_ERROR;
            std::optional<Site::UserInfo> user;
        };
        auto outcome = std::make_shared<Outcome>();
        outcome->keeper = KXMusicContext::signInTokens(tokens);
        // Held weakly here: the context is let go on the main thread, never
        // by this task's captures on a pool thread.
        const std::weak_ptr<KXMusicContext> weak = context_;
        signInQueue_->postWithReply(
            [outcome, weak] {
                const auto context = weak.lock();
                if (!context) return;
                outcome->trackers = context->getTrackers(outcome->keeper);
                if (outcome->trackers.isError()) return;
                const auto user = context->getUserInfo(outcome->keeper);
                if (!user.isError()) outcome->user = *user.value();
            },
            [this, outcome] { signedIn(*outcome->keeper, outcome->trackers, outcome->user); });
    }

    void signedIn(const Site::AuthenticationManager& keeper,
                  const Site::Result<std::vector<Site::TrackerInfo>>& trackers,
                  const std::optional<Site::UserInfo>& user) {
        if (tools::cancelRequested()) return finish(kSyncExitCancelled, "cancelled while signing in\n");
        if (!keeper.isAuthenticated()) return refusedSignIn();
        if (trackers.isError()) return finish(kSyncExitFailed, "", "the web service cannot be reached");
        std::optional<Site::TrackerInfo> tracker;
        for (const auto& candidate : *trackers.value())
            if (candidate.isMusicSupported()) {
                tracker = candidate;
                break;
            }
        if (!tracker) return finish(kSyncExitFailed, "", "the account has no watch that holds music");
        if (!context_->loginManager().logInWithCredentials(keeper.currentTokens(), *tracker,
                                                           user.value_or(Site::UserInfo())))
            return refusedSignIn();
        tracker_ = *tracker;
        user_ = user.value_or(Site::UserInfo());
        say("signed in; the watch: %s\n",
            arguments_.address ? *arguments_.address : std::string("as the account lists it"));
        refresh();
    }

    void refusedSignIn() {
        std::fprintf(stderr,
                     "music-library: the web service refused the sign-in: the tokens in %s are no longer valid.\n"
                     "Sign in again and put the new access token on the first line of %s and the refresh token\n"
                     "on its second.\n",
                     arguments_.tokenFile.c_str(), arguments_.tokenFile.c_str());
        finish(kSyncExitSetUp);
    }

    // ---- refresh: the scan of this computer and the reload of the watch ----

    void refresh() {
        stage_ = Stage::Refreshing;
        refreshStarted_ = Clock::now();
        say("%s", "reading this computer's playlists and the watch...\n");
        context_->refreshManager().registerListener(this);
        context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
        if (!context_->refreshManager().isRefreshing()) refreshed();
    }

    void refreshManagerDidBeginRefresh(KXMusicRefreshManager&) override {}
    void refreshManagerDidEndRefresh(KXMusicRefreshManager&) override {
        if (stage_ == Stage::Refreshing) refreshed();
    }

    void refreshed() {
        context_->refreshManager().unregisterListener(this);
        if (tools::cancelRequested()) return finish(kSyncExitCancelled, "cancelled while reading\n");
        const auto data = context_->deviceDataProvider().currentData();
        if (!data) return finish(kSyncExitFailed, "", watchmusic::watchReadFailureText(lastRefreshResult().get()));
        std::printf("%zu playlists on this computer; the watch holds %zu playlists, %s (read in %.1f s)\n",
                    context_->localPlaylistsManager().playlists().size(), data->getPlaylists().size(),
                    watchmusic::megabytes(data->getPlaylists().calculateTotalDataSize()).c_str(),
                    std::chrono::duration<double>(Clock::now() - refreshStarted_).count());
        std::fflush(stdout);
        if (!markPlaylists(*data)) return finish(kSyncExitFailed);
        sayUnfoundTicks(*data);
        if (signInOnly_) return finishSignIn(*data);
        // From here the run changes the watch: its settings keep what it does
        // (a sync that fails from here keeps its ticks for the next run).
        // Ticks that cannot be kept (a full disk) end the run before the
        // watch changes: the client would take the watch's new playlists
        // for unticked ones and remove them again.
        context_->settings().releaseHeldWrites();
        if (const auto saved = context_->settings().waitForWrites(); !saved) {
            settingsLossSaid_ = true;
            return finish(
                kSyncExitFailed, "",
                "the ticks of this run could not be saved, so the watch is left as it was: " + saved.error().message);
        }
        startPlanning();
    }

    // The sign-in's end: said done only once the login and the ticks are on
    // disk. Until here nothing was kept: the settings' writes were held and
    // the login lived in memory, so a sign-in that failed leaves both stores
    // as they were. The settings go first: ticks without a login are never
    // acted on, a login without its ticks would be.
    void finishSignIn(const Music::DeviceData& data) {
        context_->settings().releaseHeldWrites();
        auto saved = context_->waitForSavedState();
        if (saved && tracker_)
            saved = keepLogin(context_->loginManager().authenticationManager()->currentTokens(), *tracker_, user_);
        if (!saved) {
            settingsLossSaid_ = true;
            return finish(kSyncExitFailed, "", "the sign-in could not be saved: " + saved.error().message);
        }
        sayTicks(data);
        finish(0);
    }

    // What the client opens with: the playlists ticked to go on the watch,
    // then those ticked that the watch holds already (their tick is done: the
    // client keeps them there).
    void sayTicks(const Music::DeviceData& data) {
        std::string toPut, held;
        for (const auto& id : context_->playlistsSelection().selectedPlaylists()) {
            const auto local = context_->localPlaylistsManager().playlists().getPlaylistWithId(id);
            const std::string name = local ? local->getName() : id;
            (data.getPlaylists().getPlaylistWithId(id) ? held : toPut) += "  \"" + shown(name) + "\"\n";
        }
        if (toPut.empty())
            say("%s", "the client opens signed in, with no playlist ticked to put on the watch\n");
        else
            say("the client opens signed in, with these playlists ticked:\n%s", toPut);
        if (!held.empty()) say("already on the watch, where the client keeps them:\n%s", held);
    }

    // The result of the device's last reload of the watch; null when none came.
    std::shared_ptr<const Music::ServiceResult> lastRefreshResult() const {
        const auto& device = context_->deviceManager().currentDevice();
        return device ? device->getRefreshService()->getStatus().lastResult : nullptr;
    }

    // ---- the ticks ----

    // The ids of the playlists NAME names (a name, or an id without regard to case) among PLAYLISTS.
    template <class Collection>
    static std::vector<std::string> matching(const Collection& playlists, const std::string& name) {
        std::vector<std::string> ids;
        for (const auto& [id, playlist] : playlists)
            if (sameId(id, name) || playlist->getName() == name) ids.push_back(id);
        return ids;
    }

    // The id of the playlist NAME among PLAYLISTS; unset with a line said
    // when none or several match.
    template <class Collection>
    std::optional<std::string> find(const Collection& playlists, const std::string& name, const char* where) {
        const std::vector<std::string> ids = matching(playlists, name);
        if (ids.size() == 1) return ids.front();
        if (ids.empty()) {
            note("no playlist \"" + name + "\" " + where);
        } else {
            note(std::to_string(ids.size()) + " playlists are named \"" + name + "\"; name one by its id:");
            for (const auto& id : ids) std::fprintf(stderr, "  %s\n", shown(id).c_str());
        }
        return std::nullopt;
    }

    // The playlist to untick for NAME; unset with a line said when several
    // on the watch match. One the watch does not hold is unticked already:
    // said, and only a tick left on this computer's playlist of that name
    // goes, so that the sync never puts it back. A name found on neither side
    // is said as not found (a typo must not pass as done).
    std::optional<std::string> findToUntick(const Music::DeviceData& data, const std::string& name, bool& found) {
        if (!matching(data.getPlaylists(), name).empty()) {
            const auto id = find(data.getPlaylists(), name, "on the watch");
            found = found && id;
            return id;
        }
        const auto local = matching(context_->localPlaylistsManager().playlists(), name);
        if (local.empty()) {
            // A tick whose playlist is found nowhere any more goes by its id.
            for (const auto& id : context_->playlistsSelection().selectedPlaylists())
                if (sameId(id, name)) return id;
            note("no playlist \"" + name + "\" on this computer or on the watch");
            found = false;
            return std::nullopt;
        }
        say("\"%s\" is not on the watch: already unticked\n", shown(name));
        if (local.size() == 1) return local.front();
        return std::nullopt;
    }

    // Every name is looked up first: a name not found changes no tick.
    bool markPlaylists(const Music::DeviceData& data) {
        std::vector<std::pair<std::string, std::string>> ticks, unticks;  // id, name
        bool found = true;
        for (const auto& name : arguments_.tick) {
            const auto id = find(context_->localPlaylistsManager().playlists(), name, "on this computer");
            if (id) ticks.emplace_back(*id, name);
            found = found && id;
        }
        for (const auto& name : arguments_.untick)
            if (const auto id = findToUntick(data, name, found)) unticks.emplace_back(*id, name);
        if (!found) return false;
        auto& selection = context_->playlistsSelection();
        for (const auto& [id, name] : ticks) {
            names_[id] = name;
            selection.selectPlaylist(id, KXPlaylistSelectionTriggerUser);
            if (signInOnly_) say("ticked \"%s\"\n", shown(name));
        }
        for (const auto& [id, name] : unticks) {
            names_[id] = name;
            selection.deselectPlaylist(id, KXPlaylistSelectionTriggerUser);
            if (signInOnly_) say("unticked \"%s\"\n", shown(name));
        }
        return true;
    }

    // The ticks this computer no longer finds a playlist for (a music folder
    // no longer searched, a file gone): each named, with what becomes of it.
    void sayUnfoundTicks(const Music::DeviceData& data) {
        for (const KXUnfoundTick& tick :
             KXUnfoundTick::findAll(context_->playlistsSelection(), context_->localPlaylistsManager(), &data)) {
            std::string line = "ticked " + shown(tick.shownName()) +
                               " is not found on this computer (in the folders and library searched): " + tick.fate();
            if (!tick.onWatch) line += " (--untick " + shown(tick.playlistId) + " drops it)";
            say("%s\n", line);
        }
    }

    // ---- plans and the sync ----

    // The main screen's follower of the playlists loader: each plan's marks,
    // then the plan to the sync manager.
    void startPlanning() {
        stage_ = Stage::Planning;
        context_->playlistsSyncManager().registerListener(this);
        KXAllPlaylistsFollowerDelegate* delegate = this;
        follower_ = std::make_unique<KXAllPlaylistsFollower>(context_, delegate);
    }

    void reload() {
        if (follower_ && stage_ != Stage::Done) follower_->reload();
    }

    bool allPlaylistsFollowerShouldHandOnPlan(KXAllPlaylistsFollower& follower, KXAllPlaylistsInfo& result) override {
        if (stage_ == Stage::Done) return false;
        printRows(result);
        for (const auto& playlist : result.playlistsHeldBack())
            if (heldBack_.insert(playlist->playlistId()).second)
                say("\"%s\" waits: some of its songs are not found on this computer; the watch keeps its copy\n",
                    shown(playlist->name()));
        if (stage_ == Stage::Closing) {
            // What the sync's end changed still on its way (marks cleared by
            // the context) reloads first; the last plan ends the run.
            platform::EventLoop::main().post([this] {
                if (stage_ == Stage::Closing && !follower_->loader().isLoading()) finish(status_);
            });
            return false;
        }
        const auto params = result.syncParams();
        if (stage_ == Stage::Planning && params.toUpload.empty() && params.toDelete.empty()) {
            // A plan that ticks playlists (those on the watch edited here) is
            // not the last: once its marks are set the next plan sends them,
            // as in the window.
            if (KXAllPlaylistsFollower::changesMarks(result, context_->playlistsSelection())) return true;
            if (!follower.loader().isLoading() && !context_->playlistsSyncManager().isSyncing())
                finish(0, "nothing to sync\n");
            return false;
        }
        return true;
    }

    void printRows(KXAllPlaylistsInfo& result) {
        for (const auto& playlist : result.allPlaylists()) {
            const auto item = result.itemForPlaylistWithId(playlist->playlistId());
            if (!item) continue;
            std::string line = syncStateName(item->determineSyncState());
            if (const auto extra = KXPlaylistItem::makeTextForExtraStatus(item->determineExtraStatus()))
                line += " (" + *extra + ")";
            auto& last = rows_[playlist->playlistId()];
            if (last == line) continue;
            last = line;
            std::printf("row \"%s\": %s\n", shown(playlist->name()).c_str(), line.c_str());
        }
        std::fflush(stdout);
    }

    void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager&) override {
        if (stage_ != Stage::Planning) return;
        stage_ = Stage::Syncing;
        started_ = Clock::now();
        const auto& params = context_->playlistsSyncManager().currentParams();
        std::printf("syncing: %zu playlists to put on the watch, %zu to remove\n", params.toUpload.size(),
                    params.toDelete.size());
        std::fflush(stdout);
    }

    void playlistsSyncManagerDidStartOperation(KXPlaylistsSyncManager&, const OperationPtr& operation) override {
        std::printf("%s \"%s\"...\n", operation->isUpload() ? "uploading" : "removing",
                    shown(nameOf(*operation)).c_str());
        std::fflush(stdout);
    }

    void playlistsSyncManagerDidFinishOperation(KXPlaylistsSyncManager&, const OperationPtr& operation) override {
        printProgress(true);
        if (!watchmusic::printOperationOutcome(*operation, shown(nameOf(*operation)))) ++failedOperations_;
    }

    void playlistsSyncManagerDidFinishSyncWithResult(KXPlaylistsSyncManager&, const ResultPtr& result) override {
        if (stage_ != Stage::Syncing) return;
        const double took = std::chrono::duration<double>(Clock::now() - started_).count();
        stage_ = Stage::Closing;
        int status = 0;
        if (!result) {
            std::printf("sync ended without a result\n");
            status = kSyncExitFailed;
        } else {
            std::printf("sync %s in %.1f s\n", watchmusic::resultText(*result).c_str(), took);
            if (result->getType() == Music::ServiceResult::CANCELLED)
                status = kSyncExitCancelled;
            else if (result->getType() != Music::ServiceResult::SUCCESS)
                status = kSyncExitFailed;
        }
        if (status == 0 && failedOperations_ > 0) {
            std::printf("%d playlists failed\n", failedOperations_);
            status = kSyncExitFailed;
        }
        const auto* keeper = context_->loginManager().authenticationManager().get();
        if (status == kSyncExitFailed && keeper && !keeper->isAuthenticated()) return refusedSignIn();
        std::fflush(stdout);
        status_ = status;
        // One more plan shows the rows as the sync left them.
        reload();
    }

    std::string nameOf(const Music::SyncServiceOperation& operation) const {
        const auto given = names_.find(operation.getPlaylistId());
        if (given != names_.end()) return given->second;
        const auto& local = context_->localPlaylistsManager().playlists();
        if (const auto playlist = local.getPlaylistWithId(operation.getPlaylistId())) return playlist->getName();
        if (const auto data = context_->deviceDataProvider().currentData())
            if (const auto playlist = data->getPlaylists().getPlaylistWithId(operation.getPlaylistId()))
                return playlist->getName();
        return operation.getPlaylistId();
    }

    // ---- progress, signals, the end ----

    std::shared_ptr<Music::SyncService> syncService() const {
        const auto& device = context_->deviceManager().currentDevice();
        return device ? device->getSyncService() : nullptr;
    }

    void printProgress(bool now) {
        const auto service = syncService();
        if (service && stage_ == Stage::Syncing) progress_.update(service->getStatus(), now);
    }

    void tick() {
        printProgress(false);
        // A load that ends without a plan (no result) hands none on: the run
        // ends once no load is left rather than wait for a plan for good.
        if (stage_ == Stage::Closing && !follower_->loader().isLoading()) return finish(status_);
        if (!tools::cancelRequested() || cancelAsked_) return;
        cancelAsked_ = true;
        switch (stage_) {
            case Stage::SigningIn: break;  // the sign-in's answer ends the run
            case Stage::Refreshing: context_->refreshManager().canceRefresh(); break;
            case Stage::Planning:
                if (!context_->playlistsSyncManager().isSyncing()) {
                    finish(kSyncExitCancelled, "cancelled\n");
                    break;
                }
                [[fallthrough]];
            case Stage::Syncing:
                if (const auto service = syncService()) service->cancel();
                break;
            case Stage::Closing:
            case Stage::Done: break;
        }
    }

    void finish(int status, const std::string& line = "", const std::string& error = "") {
        if (stage_ == Stage::Done) return;
        stage_ = Stage::Done;
        status_ = status;
        if (!line.empty()) say("%s", line);
        if (!error.empty()) std::fprintf(stderr, "music-library: %s\n", error.c_str());
        platform::EventLoop::main().quit();
    }

    void stopListening() {
        if (follower_) follower_->stop();
        context_->refreshManager().unregisterListener(this);
        context_->playlistsSyncManager().unregisterListener(this);
    }

    const std::shared_ptr<KXMusicContext> context_;
    const SyncArguments& arguments_;
    const bool signInOnly_;
    const std::shared_ptr<platform::TaskQueue> signInQueue_ = platform::TaskQueue::create("music-library.signin");
    std::unique_ptr<KXAllPlaylistsFollower> follower_;
    Stage stage_ = Stage::SigningIn;
    int status_ = 0;
    platform::EventLoop::SourceId timer_ = 0;
    bool cancelAsked_ = false;
    bool settingsLossSaid_ = false;
    int failedOperations_ = 0;
    Clock::time_point refreshStarted_{};
    Clock::time_point started_{};
    watchmusic::ProgressPrinter progress_;
    std::map<std::string, std::string> names_;  // the names given, by playlist id
    std::map<std::string, std::string> rows_;   // the row line last printed, by playlist id
    std::set<std::string> heldBack_;
    std::optional<Site::TrackerInfo> tracker_;  // the login's, kept at the sign-in's end
    Site::UserInfo user_;
};

// How the context of a run is made: its token keeper, where its settings live.
struct RunSetUp {
    std::shared_ptr<KXAuthenticationManager> authentication;
    std::shared_ptr<platform::UserDefaults> defaults;
    bool signInOnly = false;
};

KXMusicContext::Options contextOptions(const ScanSources& sources, const SyncArguments& arguments,
                                       const RunSetUp& setUp, KXInternalPlaylistStore* store) {
    KXMusicContext::Options options;
    options.authentication = setUp.authentication;
    options.requestHandler = watchmusic::makeSiteRequestHandler(arguments.siteApi, arguments.siteCA);
    options.defaults = setUp.defaults;
    // Until the run is signed in, has read the watch and made its ticks,
    // nothing is written: a run that fails before leaves the disk as it was.
    options.settingsWrites = KXMusicSettings::WriteMode::Held;
    if (!sources.libraryXml.empty()) options.libraryXmlPaths = {sources.libraryXml};
    options.playlistStore = store;
    return options;
}

// The watch's connection of this run: never stored by the settings.
void applyConnection(KXMusicSettings& settings, const SyncArguments& arguments) {
    settings.setConnectionString(arguments.address);
    settings.setPSK(arguments.psk);
    // A URL names its scheme; a bare address takes the flag.
    const bool plain = arguments.address && arguments.address->rfind("http://", 0) == 0;
    const bool secure = arguments.address && arguments.address->rfind("https://", 0) == 0;
    settings.setUseTLS(secure || (!plain && arguments.useTLS));
}

void applySettings(KXMusicSettings& settings, const ScanSources& sources, const SyncArguments& arguments) {
    settings.setMusicFolders(sources.folders);
    settings.setSearchITunes(!sources.libraryXml.empty());
    settings.setUseReplayGain(arguments.replayGain);
    applyConnection(settings, arguments);
}

// The client's settings a sign-in leaves: the folders given, the first-run
// pages and the playlists hint done (the ticks are made); the rest stays as
// the person chose it.
void applySignInSettings(KXMusicSettings& settings, const ScanSources& sources, const SyncArguments& arguments) {
    if (!sources.folders.empty()) settings.setMusicFolders(sources.folders);
    if (!sources.libraryXml.empty()) settings.setSearchITunes(true);
    if (arguments.replayGain) settings.setUseReplayGain(true);
    settings.setIsOnboardingFlowShown(true);
    settings.setIsPlaylistsHintShown(true);
    applyConnection(settings, arguments);
}

// Says each copy of a damaged sign-in store that this run kept aside.
void sayDamagedSignInStore() {
    const UserPersistentStore& store = UserPersistentStore::sharedPersistentStore();
    for (const std::string& aside : store.setAsidePaths())
        note("the client's sign-in store " + store.path() + " was damaged: it is kept as " + aside +
             ", and the sign-in goes on in a new one");
}

int run(const ScanSources& sources, const SyncArguments& arguments, const Site::OAuth& tokens, const RunSetUp& setUp) {
    tools::installCancelSignals();
    KXHTTPClientInitGlobal();
    // The system stays awake while the sync runs (the music context holds a
    // sleep token); no observer is set, so the sync service is not told.
    std::unique_ptr<KXInternalPlaylistStore> store;
    if (!sources.store.empty()) store = std::make_unique<KXInternalPlaylistStore>(sources.store);
    int status;
    {
        auto context = KXMusicContext::initWithEnvinronment(Site::ENVIRONMENT_PRODUCTION,
                                                            contextOptions(sources, arguments, setUp, store.get()));
        if (setUp.signInOnly)
            applySignInSettings(context->settings(), sources, arguments);
        else
            applySettings(context->settings(), sources, arguments);
        bool lossSaid = false;
        {
            Driver driver(context, arguments, setUp.signInOnly);
            status = driver.run(tokens);
            lossSaid = driver.settingsLossSaid();
        }
        // What the run changed in the settings must be on disk: a change lost
        // (the disk full) fails a run that was otherwise done.
        if (const auto saved = context->waitForSavedState(); !saved && !lossSaid) {
            note("the settings of this run could not be saved: " + saved.error().message);
            if (status == 0) status = kSyncExitFailed;
        }
        if (const auto lost = KXTrackGainFile::firstWriteFailure())
            note(lost->message + "; the next sync measures those tracks again");
        if (setUp.signInOnly) sayDamagedSignInStore();
        // The device goes now, as when the program quits: builds and reports
        // still on their way to the main loop may hold the context a while.
        context->deviceManager().unbind();
        platform::EventLoop::main().drain();
        // Builds of the plan still on the pool (cancelled ones stop at their
        // next check) hand the context back to this thread: it goes here.
        platform::TaskQueue::finishPoolWork(std::chrono::seconds(10));
    }
    // The device's tear-down, its worker and heartbeats, and the transfers on
    // the pool end before the HTTP client's clean-up and exit.
    return KXHTTPClientEndGlobal(status);
}

// The settings at PATH (the client's own when empty), or null when they
// cannot be used (said); a damaged file set aside is said too.
std::shared_ptr<platform::UserDefaults> openSettings(const std::string& path) {
    auto defaults = path.empty() ? platform::UserDefaults::forDomain(KXPreferencesConstants::kClientDomain)
                                 : platform::UserDefaults::atPath(path);
    if (const std::string aside = defaults->setAsidePath(); !aside.empty())
        std::fprintf(stderr, "music-library: the settings file %s was damaged: it is kept as %s\n",
                     defaults->path().c_str(), aside.c_str());
    if (const auto error = defaults->lastError()) {
        std::fprintf(stderr, "music-library: cannot use the settings file %s: %s\n", defaults->path().c_str(),
                     error->message.c_str());
        return nullptr;
    }
    return defaults;
}

}  // namespace

std::optional<Site::OAuth> readTokens(const SyncArguments& arguments) {
    auto tokens = watchmusic::readTokenFile(arguments.tokenFile, "music-library");
    if (!tokens) {
        std::fprintf(stderr, "music-library: %s\n", tokens.error().message.c_str());
        return std::nullopt;
    }
    return std::move(tokens).value();
}

int sync(const ScanSources& sources, const SyncArguments& arguments, const Site::OAuth& tokens) {
    const SettingsFile settings(arguments.settingsFile);
    if (settings.path().empty()) {
        std::fprintf(stderr, "music-library: cannot make a folder for this run's settings\n");
        return kSyncExitFailed;
    }
    RunSetUp setUp;
    setUp.authentication = std::make_shared<TokenFileKeeper>(arguments.tokenFile);
    setUp.defaults = openSettings(settings.path());
    if (!setUp.defaults) return kSyncExitFailed;
    return run(sources, arguments, tokens, setUp);
}

int signIn(const ScanSources& sources, const SyncArguments& arguments, const Site::OAuth& tokens) {
    RunSetUp setUp;
    // The login lives in memory until the sign-in succeeded (see finishSignIn).
    setUp.authentication = KXAuthenticationManager::createInMemory();
    setUp.defaults = openSettings(arguments.settingsFile);
    if (!setUp.defaults) return kSyncExitFailed;
    setUp.signInOnly = true;
    return run(sources, arguments, tokens, setUp);
}

}  // namespace musiclibrary
