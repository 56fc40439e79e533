#include "desktop/Music/Sources/Model/KXAllPlaylistsInfo.h"

KXAllPlaylistsInfo::KXAllPlaylistsInfo(std::shared_ptr<KXMusicContext> context, KXAllPlaylistsPlan plan)
    : context_(std::move(context)), plan_(std::move(plan)) {}

KXUniversalPlaylistPtr KXAllPlaylistsInfo::playlistWithId(const std::string& playlistId) const {
    if (playlistId.empty()) return nullptr;
    const auto found = plan_.playlistsMap.find(playlistId);
    return found == plan_.playlistsMap.end() ? nullptr : found->second;
}

std::optional<std::string> KXAllPlaylistsInfo::syncingPlaylistId() const {
    if (!plan_.syncOperation) return std::nullopt;
    return plan_.syncOperation->getPlaylistId();
}
