/*
 * Carries one sync from the token file to the exit status. runSync() loads the tokens and
 * playlists, builds the web API and the music device, and hands them to runDevice(), which reads
 * the watch first and then syncs against what it found. Both steps run a service and wait through
 * a Reporter: the service's callbacks record the end under a mutex, while the waiting thread wakes
 * every 100 ms to pass on a cancel and print progress. expectRun() has to be called before a
 * service is started. SignIn is asked after a failure, to tell refused tokens from other causes.
 */
#include "tools/watch-music/SyncCommand.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "common/ClientCommon/Music/Engine/RefreshService.h"
#include "common/ClientCommon/Music/Engine/SyncService.h"
#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"
#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "tools/common/CancelSignals.h"
#include "tools/common/DavTarget.h"
#include "tools/watch-music/SyncSetUp.h"
#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"

namespace watchmusic {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitFailed = 1;
constexpr int kExitSetUp = 2;
// Tokens the web service refused: the token file is unusable.
constexpr int kExitSignIn = kExitSetUp;
constexpr int kExitCancelled = tools::kExitCancelled;

// Waits for a service's run to end, and prints the sync's reports as they come.
class Reporter final : public Music::SyncServiceListener {
public:
    explicit Reporter(std::map<std::string, std::string> names) : names_(std::move(names)) {}

    ProgressPrinter progress;

    // A run has ended when the service goes from some other state to idle or invalid. Leaving idle
    // for invalid is not an end, since nothing was running. Invalid has to count, or a service
    // that breaks down in mid-run would leave awaitEnd() waiting.
    void onStateChanged(const std::shared_ptr<Music::Service>&, Music::Service::State from,
                        Music::Service::State to) override {
        if (to != Music::Service::STATE_IDLE && to != Music::Service::STATE_INVALID) return;
        if (from == Music::Service::STATE_IDLE) return;
        // The flag is set under the mutex that waitForEnd() holds while testing it, so the wake-up
        // cannot fall between the test and the wait.
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    void onOperationStarted(const std::shared_ptr<Music::SyncService>&,
                            const std::shared_ptr<Music::SyncServiceOperation>& operation) override {
        std::printf("%s \"%s\"...\n", operation->isUpload() ? "uploading" : "removing", name(*operation).c_str());
        // Flushed because the outcome may be long in coming, and output to a pipe would otherwise
        // sit in the buffer.
        std::fflush(stdout);
    }
    void onOperationFinished(const std::shared_ptr<Music::SyncService>& service,
                             const std::shared_ptr<Music::SyncServiceOperation>& operation) override {
        // Printed before the outcome, so the figures stand above the line they led to; passing
        // true lifts the limit of one line a second. The printer has a mutex of its own, so this
        // call stays outside the Reporter's lock.
        progress.update(service->getStatus(), true);
        std::lock_guard<std::mutex> lock(mutex_);
        // An operation that was merely cancelled, with no refused writes, is not reported as
        // failed and does not raise the count.
        if (!printOperationOutcome(*operation, name(*operation))) ++failed_;
    }

    // Waits for the end of the run started last. The first cancel calls CANCEL
    // once and the wait goes on; TICK runs every 100 ms meanwhile.
    void awaitEnd(
        const std::function<void()>& cancel, const std::function<void()>& tick = [] {}) {
        // The latch is needed because the loop goes on after a cancel and would otherwise call it
        // again every 100 ms. Only the reported end leaves the loop. A run that ends within the
        // first wait never calls TICK.
        bool cancelled = false;
        while (!waitForEnd(std::chrono::milliseconds(100))) {
            if (tools::cancelRequested() && !cancelled) {
                cancel();
                cancelled = true;
            }
            tick();
        }
    }
    // Call this before starting a run. Called afterwards, it could wipe out an end already
    // reported, and awaitEnd() would then wait for one that has passed.
    void expectRun() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = false;
    }
    int failedOperations() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

private:
    // Waits up to TIMEOUT for the end of the run started last; true once it ended.
    bool waitForEnd(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The condition is tested before waiting as well, so a run that ended early returns true
        // at once, and a spurious wake-up does not pass for an end.
        return changed_.wait_for(lock, timeout, [this] { return ended_; });
    }
    // Reads only the map that is fixed at construction, so it needs no lock on whichever thread it
    // runs. A playlist without a known name is shown by its identifier.
    std::string name(const Music::SyncServiceOperation& operation) const {
        const auto found = names_.find(operation.getPlaylistId());
        return found == names_.end() ? operation.getPlaylistId() : found->second;
    }

    const std::map<std::string, std::string> names_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    int failed_ = 0;
};

// The user's sign-in at the web service, as the run found it.
class SignIn {
public:
    SignIn(std::shared_ptr<Site::AuthenticationManager> authentication, std::string tokenFile)
        : authentication_(std::move(authentication)), tokenFile_(std::move(tokenFile)) {}
    // True once the web service refused the tokens (a refused refresh signs out).
    bool refused() const { return authentication_ && !authentication_->isAuthenticated(); }
    // Prints the reason and the way out; the exit status.
    int reportRefused() const {
        std::fprintf(stderr,
                     "watch-music: the web service refused the sign-in: the tokens in %s are no longer valid.\n"
                     "Sign in again and put the new access token on the first line of %s and the refresh token\n"
                     "on its second.\n",
                     tokenFile_.c_str(), tokenFile_.c_str());
        return kExitSignIn;
    }

private:
    const std::shared_ptr<Site::AuthenticationManager> authentication_;
    const std::string tokenFile_;
};

// Runs the refresh service once: the watch's playlists as the device now
// knows them, or none when the watch could not be read.
std::optional<Music::RemotePlaylistsCollection> readWatch(const std::shared_ptr<Music::KorvexMusicDevice>& device,
                                                          const SignIn& signIn) {
    auto refresh = device->getRefreshService();
    auto reporter = std::make_shared<Reporter>(std::map<std::string, std::string>{});
    refresh->registerListener(reporter);
    reporter->expectRun();
    // Waited for only when the start was accepted, since awaitEnd() has no time limit of its own.
    if (refresh->reloadPlaylists()) reporter->awaitEnd([&] { refresh->cancel(); });
    refresh->unregisterListener(reporter);
    const auto result = refresh->getStatus().lastResult;
    // A missing result is treated as a failure, not as an empty watch.
    if (!result || result->getType() != Music::ServiceResult::SUCCESS) {
        // Nothing is printed for a cancel or a refused sign-in, because the caller reports those
        // two itself.
        if (!tools::cancelRequested() && !signIn.refused())
            std::fprintf(stderr, "watch-music: %s\n", watchReadFailureText(result.get()).c_str());
        return std::nullopt;
    }
    const auto data = device->getDataProvider()->getDeviceData();
    // A successful read without device data gives an empty collection, which the caller takes as a
    // watch with no playlists. None is kept for a read that failed.
    return data ? data->getPlaylists() : Music::RemotePlaylistsCollection{};
}

int runDevice(const std::shared_ptr<Music::KorvexMusicDevice>& device, const SyncArguments& arguments,
              const std::vector<Music::LocalPlaylistPtr>& playlists, const SignIn& signIn) {
    std::printf("reading the watch...\n");
    std::fflush(stdout);
    const auto onWatch = readWatch(device, signIn);
    // A cancel is looked at first, so a failure that follows from it does not pass for a refused
    // sign-in or a general error.
    if (!onWatch)
        return tools::cancelRequested() ? kExitCancelled : signIn.refused() ? signIn.reportRefused() : kExitFailed;
    std::printf("the watch holds %zu playlists, %s\n", onWatch->size(),
                megabytes(onWatch->calculateTotalDataSize()).c_str());

    Music::SyncService::Params params;
    params.toDelete = playlistsToRemove(arguments, *onWatch);
    params.toUpload = playlists;
    std::map<std::string, std::string> names;
    for (const auto& [id, playlist] : *onWatch) names[id] = playlist->getName();
    // The given names go in after the watch's and replace them. When a playlist "Run" is given
    // again with the same key as "Run 2", both share an identifier and the reports say "Run 2".
    for (const auto& playlist : playlists) names[playlist->getId()] = playlist->getName();
    std::printf("syncing: %zu playlists to put on the watch, %zu to remove\n", params.toUpload.size(),
                params.toDelete.size());
    std::fflush(stdout);
    // With nothing to put or remove the service is not started at all. A lone --remove of a
    // playlist the watch does not hold ends here with 0.
    if (params.toUpload.empty() && params.toDelete.empty()) return 0;

    auto sync = device->getSyncService();
    auto reporter = std::make_shared<Reporter>(names);
    sync->registerListener(reporter);
    reporter->expectRun();
    const auto started = Clock::now();
    if (!sync->syncPlaylists(params, true)) {
        sync->unregisterListener(reporter);
        std::fprintf(stderr, "watch-music: the sync could not be started\n");
        return kExitFailed;
    }
    // The progress is printed from this thread while the outcomes come from the service's
    // callbacks; the printer's mutex keeps its state consistent between them.
    reporter->awaitEnd([&] { sync->cancel(); }, [&] { reporter->progress.update(sync->getStatus()); });
    sync->unregisterListener(reporter);
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    const auto result = sync->getStatus().lastResult;
    if (!result) {
        std::fprintf(stderr, "watch-music: the sync ended without a result\n");
        return kExitFailed;
    }
    // Comes before the general result line, so that refused tokens give the advice on signing in
    // again and status 2. A cancelled run does not enter here, even if the tokens were refused
    // too.
    if (result->getType() == Music::ServiceResult::FAILURE && signIn.refused()) {
        std::printf("sync failed in %.1f s: the web service refused the sign-in\n", took);
        return signIn.reportRefused();
    }
    std::printf("sync %s in %.1f s\n", resultText(*result).c_str(), took);
    if (result->getType() == Music::ServiceResult::CANCELLED) return kExitCancelled;
    if (result->getType() != Music::ServiceResult::SUCCESS) return kExitFailed;
    // The run as a whole can succeed while single playlists failed, so the Reporter's count is
    // asked as well. Status 0 needs both a successful result and no failed operation.
    if (const int failed = reporter->failedOperations()) {
        std::printf("%d playlists failed\n", failed);
        return signIn.refused() ? signIn.reportRefused() : kExitFailed;
    }
    return 0;
}

}  // namespace

int runSync(const WebDav::ConnectionParams& watch, const SyncArguments& arguments) {
    // The tokens come first because they are quick to check; loading the playlists reads every
    // file given.
    const auto tokens = readTokenFile(arguments.tokenFile);
    if (!tokens) {
        std::fprintf(stderr, "watch-music: %s\n", tokens.error().message.c_str());
        return kExitSetUp;
    }
    const auto playlists = loadPlaylists(arguments, tools::cancelRequested);
    // None means a cancel and nothing else: a playlist that cannot be loaded is left out of the
    // list with a message.
    if (!playlists) {
        std::printf("cancelled while loading the playlists\n");
        return kExitCancelled;
    }
    std::shared_ptr<Site::AuthenticationManager> authentication;
    // AUTHENTICATION receives the very object the web API uses, so a sign-out during the run is
    // seen by SignIn afterwards.
    const auto api = makeSiteAPI(arguments, *tokens, &authentication);
    Music::MusicSessionParams session;
    session.nativeAPI = KXWebDavAPI::createPtr();
    session.trackerManager = Music::TrackerManager::createPtr(api, nullptr);
    session.connectionParams = watch;
    auto device = Music::KorvexMusicDevice::createPtr(session);
    if (!device) {
        std::fprintf(stderr, "watch-music: cannot set up the music device\n");
        return kExitSetUp;
    }
    // The status is held back until the device is torn down below, whichever way the run went.
    const int status = runDevice(device, arguments, *playlists, SignIn(authentication, arguments.tokenFile));
    // The tear-down runs on a thread of the device's own; main() then waits
    // for the engine's last threads before the HTTP client's clean-up.
    device->terminate();
    (void)device->waitUntilTornDown(std::chrono::seconds(20));
    return status;
}

}  // namespace watchmusic
