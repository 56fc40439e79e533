#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

#include "common/ClientCommon/Util/HexDigits.h"
#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "platform/defaults/UserDefaults.h"

namespace {

constexpr const char* kClassName = "KXPlaylistsSelection";

const char* logTextForState(KXPlaylistSelectionState state) {
    switch (state) {
        case KXPlaylistSelectionStateSelected: return "[%s] Playlist selected (%s): %s";
        case KXPlaylistSelectionStateDeselected: return "[%s] Playlist deselected (%s): %s";
        default: return "[%s] Playlist reset (%s): %s";
    }
}

bool keptAsIs(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '%'; }

}  // namespace

std::string KXPlaylistsSelection::storedTextForId(const std::string& playlistId) {
    bool plain = playlistId.empty() || playlistId.front() != '%';
    for (unsigned char c : playlistId) plain = plain && (c >= 0x80 || keptAsIs(c));
    if (plain && platform::UserDefaults::isStorableText(playlistId)) return playlistId;
    std::string text = "%";
    for (unsigned char c : playlistId) {
        if (keptAsIs(c)) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += KX::kUpperHexDigits[c >> 4];
            text += KX::kUpperHexDigits[c & 0xF];
        }
    }
    return text;
}

std::string KXPlaylistsSelection::idForStoredText(const std::string& text) {
    if (text.empty() || text.front() != '%') return text;
    // Written here, the text holds at least one escape: the id began with
    // "%", or held a byte that is escaped.
    std::string id;
    bool escaped = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '%') {
            id += text[i];
            continue;
        }
        const int byte = KX::percentEscapeValue(text, i);
        if (byte < 0) return text;  // not written here: the text is the id
        id += static_cast<char>(byte);
        escaped = true;
        i += 2;
    }
    return escaped ? id : text;
}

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
    tell(playlistId, trigger, oldState, newState);
    return true;
}

void KXPlaylistsSelection::tell(const std::string& playlistId, KXPlaylistSelectionTrigger trigger,
                                KXPlaylistSelectionState oldState, KXPlaylistSelectionState newState) {
    listeners_.notify([self = weak_from_this(), playlistId, trigger, oldState,
                       newState](KXPlaylistsSelectionListener& listener) {
        if (auto selection = self.lock())
            listener.playlistsSelectionDidChangePlaylist(*selection, playlistId, trigger, oldState, newState);
    });
}

KXMusicSettings::StringArray KXPlaylistsSelection::storedSelection() const {
    KXMusicSettings::StringArray texts;
    texts.reserve(selected_.size());
    for (const auto& id : selected_) texts.push_back(storedTextForId(id));
    return texts;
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
    settings_->setSelectedPlaylists(storedSelection());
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
    const auto stored = settings_->selectedPlaylists();
    if (!stored) return KXLogInfo("[%s] Restoration finished: nothing stored", kClassName);
    for (const auto& text : *stored) {
        const std::string id = idForStoredText(text);
        if (!id.empty() && selected_.insert(id).second)
            tell(id, KXPlaylistSelectionTriggerAuto, KXPlaylistSelectionStateNone, KXPlaylistSelectionStateSelected);
    }
    // One write at most: only when the stored list held an id twice, an empty one or another form.
    if (storedSelection() != *stored) saveSelection();
    KXLogInfo("[%s] Restoration finished: %zu playlists selected", kClassName, selected_.size());
}
