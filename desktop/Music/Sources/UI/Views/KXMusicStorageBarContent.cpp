/*
 * Works out the storage bar's items and the size the whole bar stands for. contentForData()
 * unpacks the playlists data and wraps the selection in a callback; contentFor() then makes the
 * items, first for the other storage services, then for the playlists, whose byte counts come from
 * playlistSizes(). Both loops add to one running sum of bytes, which at the end is compared with
 * the watch's total. Nothing is kept between calls, so each result reflects only the arguments
 * passed in.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBarContent.h"

#include <algorithm>

#include "desktop/Music/Sources/Model/KXAllPlaylistsInfo.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"
#include "desktop/Utils/KXColorUtils.h"
#include "platform/session/Localization.h"

namespace {

// The fallback replaces only an empty code; a non-empty one goes to the parser as it is.
platform::ui::Color colorOrDefault(const std::string& code, const char* fallback) {
    return KXColorUtils::colorWithHexRepresentation(code.empty() ? std::string(fallback) : code);
}

// The count is put in by a plain text search, not by printf, so a translation without "%lu" comes
// back unchanged, just without the number.
std::string playlistsCountText(uint64_t count) {
    if (count == 1) return platform::localized("1 playlist");
    std::string text = platform::localized("%lu playlists");
    const auto at = text.find("%lu");
    if (at != std::string::npos) text.replace(at, 3, std::to_string(count));
    return text;
}

// A playlist without a local side counts as 0 bytes.
uint64_t localSize(const KXUniversalPlaylist& playlist) {
    const auto& local = playlist.mergedPlaylist()->getLocalPlaylist();
    return local ? local->getDataSize() : 0;
}

uint64_t deviceSize(const KXUniversalPlaylist& playlist) {
    const auto& remote = playlist.mergedPlaylist()->getRemotePlaylist();
    return remote ? remote->getDataSize() : 0;
}

}  // namespace

KXMusicStorageBarItem KXMusicStorageBarContent::playlistSizes(const KXUniversalPlaylist& playlist,
                                                              const Music::SyncServiceOperationPtr& operation,
                                                              const IsSelected& isSelected) {
    KXMusicStorageBarItem item;
    // While this playlist is being synced, the operation's progress decides the sizes. With 30 of
    // 100 bytes completed and 150 bytes locally, 70 are pending and 30 + (150 - 100) = 80 are
    // synced, which adds up to the local 150.
    if (operation && operation->getLocalPlaylist() && playlist.isSyncing()) {
        const auto progress = operation->getStatus().progress;
        double synced = 0;
        if (progress.total != 0) {
            synced = static_cast<double>(progress.completed);
            // Comparing before subtracting gives 0 pending when the completed count has reached or
            // passed the total.
            item.setPendingSize(progress.completed < progress.total ? double(progress.total - progress.completed) : 0);
        }
        // Local bytes beyond the operation's total are not part of this transfer and count as
        // synced. With a total of 0 this is the whole local size.
        if (playlist.hasLocalInstance() && localSize(playlist) > progress.total)
            synced += static_cast<double>(localSize(playlist) - progress.total);
        item.setSyncedSize(synced);
        return item;
    }
    if (playlist.mergeStatus() == Music::SyncStatus::IN_SYNC) {
        item.setSyncedSize(static_cast<double>(deviceSize(playlist)));
        return item;
    }
    // An empty callback counts as not selected; calling it would throw std::bad_function_call.
    const bool selected = isSelected && isSelected(playlist.playlistId());
    // For a selected playlist with a local instance the smaller side counts: 80 bytes locally and
    // 100 on the device give 80 synced, with the pending bytes added below. An unselected one
    // shows its device size and nothing pending.
    const uint64_t synced = selected && playlist.hasLocalInstance()
                                ? std::min(localSize(playlist), deviceSize(playlist))
                                : deviceSize(playlist);
    item.setSyncedSize(static_cast<double>(synced));
    if (selected) item.setPendingSize(static_cast<double>(playlist.mergedPlaylist()->getPendingDataSize()));
    return item;
}

KXMusicStorageBarContent KXMusicStorageBarContent::contentFor(
    const Music::StorageInfoPtr& storageInfo, const std::vector<KXUniversalPlaylistPtr>& reservedPlaylists,
    const Music::SyncServiceOperationPtr& operation, const IsSelected& isSelected) {
    KXMusicStorageBarContent content;
    if (!storageInfo) return content;
    const auto personal = storageInfo->getPersonalMusicService();
    uint64_t used = 0;
    for (const auto& service : storageInfo->getServices()) {
        const auto& info = service->info();
        // The personal entry is left out here because its playlists get their own items below;
        // counting both would add the same bytes twice.
        if (service == personal || info.allocatedBytes == 0) continue;
        content.items.push_back(std::make_shared<KXMusicStorageBarItem>(
            static_cast<double>(info.allocatedBytes), 0, info.serviceName, playlistsCountText(info.numEntities),
            colorOrDefault(info.storageBarColorCode, kDefaultServiceColor)));
        used += info.allocatedBytes;
    }
    if (personal) {
        const auto color = colorOrDefault(personal->info().storageBarColorCode, kDefaultPlaylistColor);
        for (const auto& playlist : reservedPlaylists) {
            if (!playlist) continue;
            auto item = playlistSizes(*playlist, operation, isSelected);
            item.setItemTitle(playlist->name());
            item.setItemDescription(playlist->makeFullInfo());
            item.setColor(color);
            used += static_cast<uint64_t>(item.totalSize());
            // The item becomes const once shared, so all its setters must have run before this.
            content.items.push_back(std::make_shared<KXMusicStorageBarItem>(std::move(item)));
        }
    }
    content.totalSize = static_cast<double>(std::max(storageInfo->getTotalBytes(), used));
    return content;
}

KXMusicStorageBarContent KXMusicStorageBarContent::contentForData(const KXAllPlaylistsInfo* data,
                                                                  const KXPlaylistsSelection& selection) {
    if (!data) return {};
    // Capturing the selection by reference is enough, as contentFor() calls the callback only
    // while it runs and does not keep it.
    return contentFor(data->storageInfo(), data->reservedPlaylists(), data->syncOperation(),
                      [&selection](const std::string& id) { return selection.isPlaylistSelected(id); });
}
