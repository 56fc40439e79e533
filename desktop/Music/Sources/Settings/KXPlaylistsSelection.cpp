#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"

namespace {

constexpr const char* kClassName = "KXPlaylistsSelection";

const char* logTextForState(KXPlaylistSelectionState state) {
    switch (state) {
        case KXPlaylistSelectionStateSelected: return "[%s] Playlist selected (%s): %s";
        case KXPlaylistSelectionStateDeselected: return "[%s] Playlist deselected (%s): %s";
        default: return "[%s] Playlist reset (%s): %s";
    }
}

}  // namespace

std::shared_ptr<KXPlaylistsSelection> KXPlaylistsSelection::initWithSettings(
    std::shared_ptr<KXMusicSettings> settings) {
    std::shared_ptr<KXPlaylistsSelection> selection(new KXPlaylistsSelection(std::move(settings)));
    selection->restoreSelection();
    return selection;
}

KXPlaylistsSelection::KXPlaylistsSelection(std::shared_ptr<KXMusicSettings> settings)
    : settings_(std::move(settings)) {}

const char* KXPlaylistsSelection::debugNameForTrigger(KXPlaylistSelectionTrigger trigger) {
    switch (trigger) {
        case KXPlaylistSelectionTriggerAuto: return "Auto";
        case KXPlaylistSelectionTriggerUser: return "User";
    }
    return "Unknown";
}

KXPlaylistSelectionState KXPlaylistsSelection::stateForPlaylist(const std::string& playlistId) const {
    if (isPlaylistSelected(playlistId)) return KXPlaylistSelectionStateSelected;
    if (isPlaylistDeselected(playlistId)) return KXPlaylistSelectionStateDeselected;
    return KXPlaylistSelectionStateNone;
}

bool KXPlaylistsSelection::selectPlaylist(const std::string& playlistId, KXPlaylistSelectionTrigger trigger) {
    return changeState(playlistId, trigger, KXPlaylistSelectionStateSelected);
}

bool KXPlaylistsSelection::deselectPlaylist(const std::string& playlistId, KXPlaylistSelectionTrigger trigger) {
    return changeState(playlistId, trigger, KXPlaylistSelectionStateDeselected);
}

bool KXPlaylistsSelection::resetPlaylist(const std::string& playlistId, KXPlaylistSelectionTrigger trigger) {
    return changeState(playlistId, trigger, KXPlaylistSelectionStateNone);
}

bool KXPlaylistsSelection::changeState(const std::string& id, KXPlaylistSelectionTrigger trigger,
                                       KXPlaylistSelectionState newState) {
    const std::string playlistId = id;  // ID may be an element of the sets changed below
    const KXPlaylistSelectionState oldState = stateForPlaylist(playlistId);
    if (playlistId.empty() || oldState == newState) return false;
    selected_.erase(playlistId);
    deselected_.erase(playlistId);
    if (newState == KXPlaylistSelectionStateSelected) selected_.insert(playlistId);
    if (newState == KXPlaylistSelectionStateDeselected) deselected_.insert(playlistId);
    saveSelection();
    KXLogInfo(logTextForState(newState), kClassName, debugNameForTrigger(trigger), playlistId.c_str());
    listeners_.notify([self = weak_from_this(), playlistId, trigger, oldState,
                       newState](KXPlaylistsSelectionListener& listener) {
        if (auto selection = self.lock())
            listener.playlistsSelectionDidChangePlaylist(*selection, playlistId, trigger, oldState, newState);
    });
    return true;
}

void KXPlaylistsSelection::resetAllPlaylists() {
    while (!selected_.empty()) resetPlaylist(*selected_.begin(), KXPlaylistSelectionTriggerAuto);
    while (!deselected_.empty()) resetPlaylist(*deselected_.begin(), KXPlaylistSelectionTriggerAuto);
}

void KXPlaylistsSelection::saveSelection() {
    if (!settings_) return;
    KXLogInfo("[%s] Saving state", kClassName);
    std::string list;
    for (const auto& id : selected_) list += (list.empty() ? "" : ", ") + id;
    KXLogExtended("[%s] Saved playlists: {%s}", kClassName, list.c_str());
    settings_->setSelectedPlaylists(KXMusicSettings::StringArray(selected_.begin(), selected_.end()));
}

void KXPlaylistsSelection::resetSavedSelection() {
    if (!settings_) return;
    KXLogInfo("[%s] Reseting saved state", kClassName);
    settings_->setSelectedPlaylists(std::nullopt);
}

void KXPlaylistsSelection::restoreSelection() {
    if (!settings_) return;
    selected_.clear();
    deselected_.clear();
    KXLogInfo("[%s] Restoration started", kClassName);
    const auto stored = settings_->selectedPlaylists();  // a copy: selecting stores the list anew
    if (stored)
        for (const auto& id : *stored) selectPlaylist(id, KXPlaylistSelectionTriggerAuto);
    KXLogInfo("[%s] Restoration finished", kClassName);
}
