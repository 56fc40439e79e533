/*
 * Answers the stages of a drag over the screen and passes the dropped files on to the playlists
 * manager. Entering decides the operation and keeps it in dragOperation_, which updates repeat
 * without looking at the drag again. The drop judges the drag afresh, turns its URIs into paths
 * and ends in addFiles(), which can also be called directly with paths.
 */
#include "desktop/Music/Sources/UI/Screens/KXTracksFileDrop.h"

#include "common/ClientCommon/Formats/FileURL.h"
#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"
#include "platform/base/MainThreadChecker.h"

namespace {

constexpr const char* kTag = "KXTracksViewController";
constexpr KXDragOperation kCopy = 1;

}  // namespace

bool KXTracksFileDrop::addFiles(const std::vector<std::string>& paths) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksFileDrop");
    const auto& item = screen_.playlistItem();
    if (item && screen_.models().internalPlaylistsManager)
        screen_.models().internalPlaylistsManager->addTracksToPlaylist(item->playlist()->playlistId(), paths);
    // True also when there is no item or no manager, so the result does not tell that tracks were
    // added.
    return true;
}

// Forgets the operation offered, logs what is dragged (for CALL) and answers
// whether the screen takes drops at all.
bool KXTracksFileDrop::restartFor(const KXDraggingInfo& info, const char* call) {
    // Cleared before the editing test, so that a refusal cannot leave an earlier offer for
    // draggingUpdated() to repeat.
    dragOperation_ = kKXDragOperationNone;
    KXLogInfo("%s: %s: sourceDragMask = %lX", kTag, call, static_cast<unsigned long>(info.sourceOperations));
    if (!screen_.canEditPlaylist()) return false;
    KXLogInfo("%s: %s: [pboard types] = (%s)", kTag, call, info.uris.empty() ? "" : "text/uri-list");
    return true;
}

std::optional<KXDragOperation> KXTracksFileDrop::draggingEntered(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksFileDrop");
    if (!restartFor(info, __PRETTY_FUNCTION__)) return kKXDragOperationNone;
    // The source's operations are a bit mask: 3 & 1 is 1 and offers copy, 2 & 1 is 0 and does not.
    if ((info.sourceOperations & kCopy) && !info.uris.empty()) dragOperation_ = kCopy;
    return dragOperation_;
}

std::optional<KXDragOperation> KXTracksFileDrop::draggingUpdated(const KXDraggingInfo&) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksFileDrop");
    return dragOperation_;
}

void KXTracksFileDrop::draggingExited(const KXDraggingInfo&) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksFileDrop");
    dragOperation_ = kKXDragOperationNone;
}

std::optional<bool> KXTracksFileDrop::performDragOperation(const KXDraggingInfo& info) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksFileDrop");
    if (!restartFor(info, __PRETTY_FUNCTION__)) return false;
    std::vector<std::string> paths;
    for (const auto& uri : info.uris)
        if (auto path = KX::FileURL::toPath(uri)) paths.push_back(*path);
    if (paths.empty()) return false;
    KXLogInfo("%s: %s: files = %zu", kTag, __PRETTY_FUNCTION__, paths.size());
    // The source's mask is tested again because restartFor() has just cleared the operation
    // offered on entering.
    if (!(info.sourceOperations & kCopy)) return false;
    return addFiles(paths);
}
