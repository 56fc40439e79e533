/*
 * Works out, from a snapshot alone, the playlists list and what the watch should receive, lose or
 * keep. main() hands back the previous result object when its sources are unchanged and it asked
 * for no ticks; otherwise buildPlanReusing() gathers the wrappers into a map, sorts them, settles
 * the active order and then decides playlist by playlist. Wrappers are carried over from the
 * previous build where their local and remote objects are the same. Cancellation is checked
 * between the steps, and a build that notices it leaves without a result.
 */
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoaderOperation.h"

#include <algorithm>
#include <set>

#include "common/ClientCommon/Text/NameOrder.h"
#include "platform/base/TaskQueue.h"

namespace {

// Decided by the local copy, so a playlist found only on the watch does not count as user-made and
// sorts after those that are.
bool isUserMade(const KXUniversalPlaylist& playlist) {
    const auto& local = playlist.mergedPlaylist()->getLocalPlaylist();
    return local && local->getSourceType() == Music::INTERNAL_SOURCE;
}

// Needs a local copy, which it does not check; keyOf() calls it only after isUserMade() has found
// one.
int64_t creationTime(const KXUniversalPlaylist& playlist) {
    return playlist.mergedPlaylist()->getLocalPlaylist()->getCreationTime();
}

// Compares the pointers, not what the playlists contain: a new object with equal contents counts
// as a change and gets a new wrapper.
bool isSameObject(const Music::MergedPlaylist& merged, const Music::LocalPlaylistPtr& local,
                  const Music::RemotePlaylistPtr& remote) {
    return merged.getLocalPlaylist() == local && merged.getRemotePlaylist() == remote;
}

}  // namespace

KXAllPlaylistsLoaderOperation::KXAllPlaylistsLoaderOperation(KXAllPlaylistsSnapshot snapshot,
                                                             std::shared_ptr<KXMusicContext> context,
                                                             std::shared_ptr<KXPlaylistItemEnvironment> itemEnvironment)
    : snapshot_(std::move(snapshot)), context_(std::move(context)), itemEnvironment_(std::move(itemEnvironment)) {}

bool KXAllPlaylistsLoaderOperation::isCancelled() const {
    // The flag belongs to this operation alone; the queue's answer covers the task it runs in,
    // which the loader's token can cancel too.
    return cancelled_ || platform::TaskQueue::currentTaskCancelled();
}

void KXAllPlaylistsLoaderOperation::main() {
    const auto sources = this->sources();
    const auto* previous = previousPlan();
    // A previous plan that asked for ticks is not handed back as it is, since that would ask for
    // the same ticks again. It goes on to buildPlanReusing(), which copies it with that list
    // emptied.
    if (previous && previous->sources == sources && previous->playlistsToSelect.empty()) {
        if (isCancelled()) return;
        reuse_ = Reuse::Result;
        result_ = snapshot_.previousResult;
        return;
    }
    auto plan = buildPlanReusing(sources, reuse_);
    if (!plan || isCancelled()) return;
    result_ = std::make_shared<KXAllPlaylistsInfo>(context_, std::move(*plan), itemEnvironment_);
}

KXAllPlaylistsSources KXAllPlaylistsLoaderOperation::sources() const {
    KXAllPlaylistsSources sources;
    sources.localPlaylists = snapshot_.localPlaylists.items();
    sources.localPlaylistsScanState = snapshot_.localPlaylistsScanState;
    sources.isLocalPlaylistsScanned = snapshot_.isLocalPlaylistsScanned;
    sources.currentRemoteData = snapshot_.currentRemoteData;
    sources.remoteDataBeforeRefresh = snapshot_.remoteDataBeforeRefresh;
    sources.syncOperation = snapshot_.syncOperation;
    // Only these three fields of the status count as a change of the transfer: if it differs
    // elsewhere, the sources stay equal and the previous plan stands. Without an operation the
    // transfer keeps its default value.
    if (sources.syncOperation) {
        const auto& status = snapshot_.syncOperationStatus;
        sources.transfer = {status.currentDevicePlaylist, status.tracks.currentTrack, status.tracks.waitingTracks};
    }
    sources.selectedPlaylists = snapshot_.selectedPlaylists;
    sources.deselectedPlaylists = snapshot_.deselectedPlaylists;
    sources.machineId = snapshot_.machineId;
    return sources;
}

// The previous result's plan, when the snapshot's previous wrappers and order
// are that plan's own; null otherwise.
const KXAllPlaylistsPlan* KXAllPlaylistsLoaderOperation::previousPlan() const {
    if (!snapshot_.previousResult) return nullptr;
    const auto& plan = snapshot_.previousResult->plan();
    // snapshotOf() fills the map, the order and the result from one object, so they agree there. A
    // snapshot put together otherwise may mix them, and then the plan must not stand in for them.
    if (plan.playlistsMap != snapshot_.oldPlaylistsMap ||
        plan.activePlaylistsOrder != snapshot_.oldActivePlaylistsOrder)
        return nullptr;
    return &plan;
}

// Map ------------------------------------------------------------------------

std::optional<KXAllPlaylistsLoaderOperation::PlaylistsMap> KXAllPlaylistsLoaderOperation::buildPlaylistsMap() const {
    // Three passes, and the first wrapper for an id stays: the transferred playlist, then the
    // watch's, then this computer's. The transfer goes first so that its wrapper carries the sync
    // picture. With a transfer of B, A and B on the watch and B and C here, B comes from the
    // operation, A from the watch's data and C from the local list.
    PlaylistsMap map;
    if (isCancelled()) return std::nullopt;
    auto add = [&map](const KXUniversalPlaylistPtr& playlist) {
        if (playlist) map.emplace(playlist->playlistId(), playlist);
    };
    if (const auto& operation = snapshot_.syncOperation)
        add(buildUniversalPlaylistWithSyncOperationLocal(
            operation, snapshot_.localPlaylists.getPlaylistWithId(operation->getPlaylistId())));
    if (const auto& data = snapshot_.currentRemoteData) {
        for (const auto& [id, remote] : data->getPlaylists()) {
            if (isCancelled()) return std::nullopt;
            if (!map.count(id))
                add(buildUniversalPlaylistWithRemoteLocal(remote, snapshot_.localPlaylists.getPlaylistWithId(id)));
        }
    }
    for (const auto& [id, local] : snapshot_.localPlaylists) {
        if (isCancelled()) return std::nullopt;
        if (!map.count(id)) add(buildUniversalPlaylistWithRemoteLocal(remotePlaylistWithId(id), local));
    }
    return map;
}

Music::RemotePlaylistPtr KXAllPlaylistsLoaderOperation::remotePlaylistWithId(const std::string& playlistId) const {
    const auto& data = snapshot_.currentRemoteData;
    return data ? data->getPlaylists().getPlaylistWithId(playlistId) : nullptr;
}

KXUniversalPlaylistPtr KXAllPlaylistsLoaderOperation::buildUniversalPlaylistWithSyncOperationLocal(
    const Music::SyncServiceOperationPtr& operation, const Music::LocalPlaylistPtr& local) const {
    if (!operation) return nullptr;
    const auto& status = snapshot_.syncOperationStatus;
    const int type =
        operation->isUpload() ? KXUniversalPlaylistSyncOperation::kUpload : KXUniversalPlaylistSyncOperation::kDelete;
    const auto picture = KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(type, status);
    // The snapshot's local copy is preferred; the operation's own stands in when this computer no
    // longer lists the playlist. The watch side comes from the status, not from currentRemoteData,
    // so it follows the transfer.
    const Music::LocalPlaylistPtr& playlist = local ? local : operation->getLocalPlaylist();
    const auto merged = Music::MergedPlaylist::create(playlist, status.currentDevicePlaylist);
    return KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(merged, isPlaylistVerified(merged),
                                                                              picture);
}

KXUniversalPlaylistPtr KXAllPlaylistsLoaderOperation::buildUniversalPlaylistWithRemoteLocal(
    const Music::RemotePlaylistPtr& remote, const Music::LocalPlaylistPtr& local) const {
    if (!remote && !local) return nullptr;
    const std::string& id = local ? local->getId() : remote->getId();
    const bool verified = isPlaylistVerifiedWithLocalInstanceRemoteInstance(local, remote);
    const auto old = snapshot_.oldPlaylistsMap.find(id);
    // An old wrapper is taken over only if nothing it shows has changed. One made during a
    // transfer is refused even with the same objects, as its sync picture would outlast the
    // transfer.
    if (old != snapshot_.oldPlaylistsMap.end() && old->second && !old->second->isSyncing() &&
        isSameObject(*old->second->mergedPlaylist(), local, remote) && old->second->isVerified() == verified)
        return old->second;
    return KXUniversalPlaylist::playlistWithMergedPlaylistIsVerified(Music::MergedPlaylist::create(local, remote),
                                                                     verified);
}

// The previous wrappers with the transferred playlist's made anew; unset when
// that wrapper would not take the previous one's place (another id, or none),
// which a build from scratch must then sort out.
std::optional<KXAllPlaylistsLoaderOperation::PlaylistsMap> KXAllPlaylistsLoaderOperation::mapWithTransferAnew(
    const KXAllPlaylistsPlan& previous) const {
    const auto& operation = snapshot_.syncOperation;
    if (!operation || isCancelled()) return std::nullopt;
    const auto before = std::find_if(previous.playlistsMap.begin(), previous.playlistsMap.end(),
                                     [](const auto& entry) { return entry.second && entry.second->isSyncing(); });
    const auto wrapper = buildUniversalPlaylistWithSyncOperationLocal(
        operation, snapshot_.localPlaylists.getPlaylistWithId(operation->getPlaylistId()));
    if (!wrapper || before == previous.playlistsMap.end() || before->first != wrapper->playlistId())
        return std::nullopt;
    // The copy keeps the other wrappers as the same objects and the same set of ids; only the
    // value under the transferred playlist's id is replaced.
    PlaylistsMap map = previous.playlistsMap;
    map[before->first] = wrapper;
    return map;
}

// Verification ---------------------------------------------------------------

bool KXAllPlaylistsLoaderOperation::isPlaylistVerified(const Music::MergedPlaylistPtr& merged) const {
    if (!merged) return false;
    return isPlaylistVerifiedWithLocalInstanceRemoteInstance(merged->getLocalPlaylist(), merged->getRemotePlaylist());
}

// Says whether a playlist can be vouched for, the first rule that fits deciding. A local copy is
// enough, and so is coming from another machine, since this computer's scan says nothing about
// that one. For a playlist made here but found only on the watch, the scan has to have finished
// once.
bool KXAllPlaylistsLoaderOperation::isPlaylistVerifiedWithLocalInstanceRemoteInstance(
    const Music::LocalPlaylistPtr& local, const Music::RemotePlaylistPtr& remote) const {
    if (local) return true;
    if (!remote) return false;
    if (remote->getIdentity().sourceDevice_ != snapshot_.machineId) return true;
    if (!snapshot_.isLocalPlaylistsScanned) return false;
    if (snapshot_.localPlaylistsScanState != KXLocalPlaylistsScanState::SearchingPlaylists) return true;
    // During a new search, a playlist counts as verified if the watch had it before the refresh.
    // If the earlier data held P and the refresh brought Q, P stays verified while Q waits for the
    // search to end. Without earlier data there is nothing to compare with, and the answer is
    // true.
    const auto& before = snapshot_.remoteDataBeforeRefresh;
    if (!before) return true;
    return before->getPlaylists().getPlaylistWithId(remote->getId()) != nullptr;
}

// Order ----------------------------------------------------------------------

namespace {

// What the display order reads of a playlist.
struct OrderKey {
    bool userMade;
    int64_t creationTime;  // read only for a user-made playlist
    // The key holds references, so use it only while the playlist it was made from is alive.
    const std::string& name;
    const std::string& id;
};

// User-made playlists come first, newest first, then the rest by name: creation times 300 and 100
// give 300, 100, followed by the others. The id settles equal names, so that the order does not
// vary from build to build.
bool keyComesBefore(const OrderKey& a, const OrderKey& b) {
    if (a.userMade != b.userMade) return a.userMade;
    if (a.userMade && a.creationTime != b.creationTime) return a.creationTime > b.creationTime;
    if (a.name != b.name) return KX::NameOrder::comesBefore(a.name, b.name);
    return a.id < b.id;
}

OrderKey keyOf(const KXUniversalPlaylist& playlist) {
    const bool userMade = isUserMade(playlist);
    return {userMade, userMade ? creationTime(playlist) : 0, playlist.name(), playlist.playlistId()};
}

OrderKey keyOf(const Music::LocalPlaylist& playlist) {
    const bool userMade = playlist.getSourceType() == Music::INTERNAL_SOURCE;
    // The time is filled in for other sources too, but keyComesBefore() looks at it only when both
    // keys are user-made.
    return {userMade, playlist.getCreationTime(), playlist.getName(), playlist.getId()};
}

}  // namespace

bool KXAllPlaylistsLoaderOperation::comesBefore(const KXUniversalPlaylistPtr& a, const KXUniversalPlaylistPtr& b) {
    // Two null wrappers give false both ways round, as std::sort requires of its comparison.
    if (!a || !b) return a && !b;  // no wrapper sorts last
    return keyComesBefore(keyOf(*a), keyOf(*b));
}

bool KXAllPlaylistsLoaderOperation::localComesBefore(const Music::LocalPlaylist& a, const Music::LocalPlaylist& b) {
    return keyComesBefore(keyOf(a), keyOf(b));
}

// A deselected playlist still on the watch stays active: planActivePlaylists() has to reach it to
// plan its deletion.
bool KXAllPlaylistsLoaderOperation::isPlaylistActive(const KXUniversalPlaylistPtr& playlist) const {
    if (!playlist) return false;
    if (playlist->hasRemoteInstance()) return true;
    return playlist->hasLocalInstance() && snapshot_.selectedPlaylists.count(playlist->playlistId()) > 0;
}

// Ids keep their earlier places while they are active, and newly active ones follow in display
// order. With an old order of C, A, where A is no longer active, and B and C active now, the
// result is C, B. The set keeps an id from being listed twice.
std::vector<std::string> KXAllPlaylistsLoaderOperation::buildActivePlaylistsOrderWithMapSorted(
    const PlaylistsMap& map, const std::vector<KXUniversalPlaylistPtr>& sorted) const {
    std::vector<std::string> order;
    std::set<std::string> taken;
    for (const std::string& id : snapshot_.oldActivePlaylistsOrder) {
        const auto found = map.find(id);
        if (found != map.end() && isPlaylistActive(found->second) && taken.insert(id).second) order.push_back(id);
    }
    for (const auto& playlist : sorted)
        if (isPlaylistActive(playlist) && taken.insert(playlist->playlistId()).second)
            order.push_back(playlist->playlistId());
    return order;
}

// Plan -----------------------------------------------------------------------

std::optional<KXAllPlaylistsPlan> KXAllPlaylistsLoaderOperation::buildPlan() const {
    Reuse reuse = Reuse::Nothing;
    return buildPlanReusing(sources(), reuse);
}

// With the previous plan's sources, a build from scratch would take over
// every wrapper, order and mark of it; only the marks to set would be gone,
// those playlists' local copies being the previous wrappers' own by then.
// When only the transfer moved, it would take over every wrapper but the
// transferred playlist's, which is never taken over.
std::optional<KXAllPlaylistsPlan> KXAllPlaylistsLoaderOperation::buildPlanReusing(const KXAllPlaylistsSources& sources,
                                                                                  Reuse& reuse) const {
    const auto* previous = previousPlan();
    // main() gets here only with a previous plan that asked for ticks; buildPlan() may come with
    // any.
    if (previous && previous->sources == sources) {
        if (isCancelled()) return std::nullopt;
        reuse = Reuse::Plan;
        KXAllPlaylistsPlan plan = *previous;
        plan.playlistsToSelect.clear();
        return plan;
    }
    std::optional<PlaylistsMap> map;
    if (previous && previous->sources.differsOnlyInTransfer(sources)) map = mapWithTransferAnew(*previous);
    // Set after the attempt, because mapWithTransferAnew() may give up and leave the whole map to
    // be built.
    reuse = map ? Reuse::Wrappers : Reuse::Nothing;
    if (!map) map = buildPlaylistsMap();
    if (!map || isCancelled()) return std::nullopt;
    KXAllPlaylistsPlan plan;
    plan.sources = sources;
    plan.playlistsMap = std::move(*map);
    plan.allPlaylists.reserve(plan.playlistsMap.size());
    for (const auto& [id, playlist] : plan.playlistsMap) plan.allPlaylists.push_back(playlist);
    std::sort(plan.allPlaylists.begin(), plan.allPlaylists.end(), comesBefore);
    if (isCancelled()) return std::nullopt;
    plan.activePlaylistsOrder = buildActivePlaylistsOrderWithMapSorted(plan.playlistsMap, plan.allPlaylists);
    if (isCancelled()) return std::nullopt;
    planActivePlaylists(plan);
    // Without the watch's data the storage info stays null.
    if (snapshot_.currentRemoteData) plan.storageInfo = snapshot_.currentRemoteData->getStorageInfo();
    plan.syncOperation = snapshot_.syncOperation;
    return plan;
}

// Walks the active playlists in their settled order, which is therefore also the order of the
// uploads and deletions. A playlist may land in several lists, for instance uploaded and reserved
// at once.
void KXAllPlaylistsLoaderOperation::planActivePlaylists(KXAllPlaylistsPlan& plan) const {
    std::vector<KXUniversalPlaylistPtr> newReservations;
    for (const std::string& id : plan.activePlaylistsOrder) {
        // at() finds each id because buildActivePlaylistsOrderWithMapSorted() took them from this
        // map, and isPlaylistActive() has ruled out null wrappers.
        const KXUniversalPlaylistPtr& playlist = plan.playlistsMap.at(id);
        const Music::MergedPlaylistPtr merged = playlist->mergedPlaylist();
        // Looked at before the selected marks, and it ends the turn: a deselected playlist is
        // neither uploaded nor reserved. If it cannot be deleted, the mark has nothing to do and
        // is cleared.
        if (snapshot_.deselectedPlaylists.count(id)) {
            if (merged->isDeletable())
                plan.syncParams.toDelete.push_back(merged->getRemotePlaylist());
            else
                plan.playlistsToResetSelection.push_back(playlist);
            continue;
        }
        // An upload would take from the watch the files of entries that lack
        // their local file: it waits, and the playlist is not ticked for it.
        const bool dropsWatchFiles = playlist->missingLocalFilesCount() > 0;
        if (snapshot_.selectedPlaylists.count(id)) {
            // A tick that cannot lead to an upload is cleared. One whose local copy is not yet
            // initialized keeps its tick and is passed over, so a later build can send it.
            if (!merged->isUploadable()) {
                plan.playlistsToResetSelection.push_back(playlist);
            } else if (playlist->isLocalInstanceInitialized()) {
                if (dropsWatchFiles)
                    plan.playlistsHeldBack.push_back(playlist);
                else
                    plan.syncParams.toUpload.push_back(merged->getLocalPlaylist());
            }
        }
        if (playlist->hasRemoteInstance()) {
            const auto old = snapshot_.oldPlaylistsMap.find(id);
            // Asks for the tick once per local object. A first build, or one that finds a new
            // local object, asks; the next build with the same object does not, so a tick taken
            // away meanwhile is not set again.
            const bool localChanged = old == snapshot_.oldPlaylistsMap.end() || !old->second ||
                                      old->second->mergedPlaylist()->getLocalPlaylist() != merged->getLocalPlaylist();
            if (playlist->mergeStatus() == Music::SyncStatus::TO_UPDATE && localChanged &&
                playlist->isLocalInstanceInitialized() && !dropsWatchFiles)
                plan.playlistsToSelect.push_back(playlist);
            plan.reservedPlaylists.push_back(playlist);
        } else if (playlist->mergeStatus() == Music::SyncStatus::TO_UPLOAD) {
            newReservations.push_back(playlist);
        }
    }
    // Playlists already on the watch are reserved ahead of new ones: an active order of N1, W1,
    // N2, W2, with the W ones on the watch, gives W1, W2, N1, N2.
    plan.reservedPlaylists.insert(plan.reservedPlaylists.end(), newReservations.begin(), newReservations.end());
    resetRemovalsOfPlaylistsNotOnTheWatch(plan);
}

// An untick of a playlist that the watch's data shows is not there asks for
// nothing: it is cleared. Without the watch's data the untick stays for the
// next connection.
void KXAllPlaylistsLoaderOperation::resetRemovalsOfPlaylistsNotOnTheWatch(KXAllPlaylistsPlan& plan) const {
    if (!snapshot_.currentRemoteData) return;
    for (const std::string& id : snapshot_.deselectedPlaylists) {
        const auto found = plan.playlistsMap.find(id);
        // Active playlists are left out because planActivePlaylists() has dealt with their untick
        // already, and a second entry would repeat it. An id without a wrapper is passed over, and
        // its mark stays.
        if (found != plan.playlistsMap.end() && !found->second->hasRemoteInstance() && !isPlaylistActive(found->second))
            plan.playlistsToResetSelection.push_back(found->second);
    }
}
