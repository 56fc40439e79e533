/*
 * Answers lookups in one finished plan, and makes a playlist's row model when it is first asked
 * for, keeping it in playlistsItemMap_, the one member that changes after construction.
 */
#include "desktop/Music/Sources/Model/KXAllPlaylistsInfo.h"

#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "platform/base/MainThreadChecker.h"

KXAllPlaylistsInfo::KXAllPlaylistsInfo(std::shared_ptr<KXMusicContext> context, KXAllPlaylistsPlan plan,
                                       std::shared_ptr<KXPlaylistItemEnvironment> itemEnvironment)
    : context_(std::move(context)), plan_(std::move(plan)), itemEnvironment_(std::move(itemEnvironment)) {}

KXUniversalPlaylistPtr KXAllPlaylistsInfo::playlistWithId(const std::string& playlistId) const {
    if (playlistId.empty()) return nullptr;
    const auto found = plan_.playlistsMap.find(playlistId);
    return found == plan_.playlistsMap.end() ? nullptr : found->second;
}

std::optional<std::string> KXAllPlaylistsInfo::syncingPlaylistId() const {
    // Tells of the operation held in the plan, so the answer stays the same after that operation
    // has ended.
    if (!plan_.syncOperation) return std::nullopt;
    return plan_.syncOperation->getPlaylistId();
}

std::shared_ptr<KXPlaylistItem> KXAllPlaylistsInfo::itemForPlaylistWithId(const std::string& playlistId) {
    VELMORA_ASSERT_MAIN_THREAD("KXAllPlaylistsInfo");
    if (const auto found = playlistsItemMap_.find(playlistId); found != playlistsItemMap_.end()) return found->second;
    auto item = KXPlaylistItem::itemWithPlaylistContextStorageInfo(playlistWithId(playlistId), itemEnvironment_,
                                                                   plan_.storageInfo);
    // An id not in the map hands a null playlist to the call above. A null item is not kept, so a
    // later request for the same id tries again.
    if (item) playlistsItemMap_.emplace(playlistId, item);
    return item;
}
