/*
 * Keeps two disjoint sets of playlist ids in memory and mirrors the selected one into the music
 * settings. The calls that select, deselect or reset an id meet in changeState(), which updates
 * the sets, stores the change where it matters and queues a notice through tell(). Changes found
 * in the settings come in through musicSettingsDidChangeSelectedPlaylists(), which uses the same
 * path with storing switched off, so nothing echoes back to the file. The sets hold ids as raw
 * bytes and the settings hold KXSettingsText form, so an id is converted whenever it crosses
 * between them.
 */
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

#include <set>

#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Settings/KXSettingsText.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/MainThreadRelease.h"

namespace {

constexpr const char* kClassName = "KXPlaylistsSelection";

// The formats take the same three strings in the same order (class name, trigger, id), because
// changeState() passes them to whichever one comes back.
const char* logTextForState(KXPlaylistSelectionState state) {
    switch (state) {
        case KXPlaylistSelectionStateSelected: return "[%s] Playlist selected (%s): %s";
        case KXPlaylistSelectionStateDeselected: return "[%s] Playlist deselected (%s): %s";
        default: return "[%s] Playlist reset (%s): %s";
    }
}

}  // namespace

// Restoring happens here and not in the constructor because tell() uses weak_from_this(), which is
// empty until a shared_ptr owns the object; notices queued earlier would be dropped.
std::shared_ptr<KXPlaylistsSelection> KXPlaylistsSelection::initWithSettings(
    std::shared_ptr<KXMusicSettings> settings) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    auto selection = platform::makeMainThreadShared(new KXPlaylistsSelection(std::move(settings)));
    selection->restoreSelection();
    if (selection->settings_) selection->settings_->registerListener(selection.get());
    return selection;
}

KXPlaylistsSelection::KXPlaylistsSelection(std::shared_ptr<KXMusicSettings> settings)
    : settings_(std::move(settings)) {}

KXPlaylistsSelection::~KXPlaylistsSelection() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    // The settings were given a plain pointer to this object, so it has to be taken back before
    // the object goes.
    if (settings_) settings_->unregisterListener(this);
}

const char* KXPlaylistsSelection::debugNameForTrigger(KXPlaylistSelectionTrigger trigger) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    switch (trigger) {
        case KXPlaylistSelectionTriggerAuto: return "Auto";
        case KXPlaylistSelectionTriggerUser: return "User";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Unknown";
}

KXPlaylistSelectionState KXPlaylistsSelection::stateForPlaylist(const std::string& playlistId) const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    if (isPlaylistSelected(playlistId)) return KXPlaylistSelectionStateSelected;
    if (isPlaylistDeselected(playlistId)) return KXPlaylistSelectionStateDeselected;
    return KXPlaylistSelectionStateNone;
}

bool KXPlaylistsSelection::selectPlaylist(const std::string& playlistId, KXPlaylistSelectionTrigger trigger) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    return changeState(playlistId, trigger, KXPlaylistSelectionStateSelected);
}

bool KXPlaylistsSelection::deselectPlaylist(const std::string& playlistId, KXPlaylistSelectionTrigger trigger) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    return changeState(playlistId, trigger, KXPlaylistSelectionStateDeselected);
}

bool KXPlaylistsSelection::resetPlaylist(const std::string& playlistId, KXPlaylistSelectionTrigger trigger) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    return changeState(playlistId, trigger, KXPlaylistSelectionStateNone);
}

// Answers false, with no write and no notice, for the empty id or a state the id already has.
// STORE is false when the change came from the settings themselves.
bool KXPlaylistsSelection::changeState(const std::string& id, KXPlaylistSelectionTrigger trigger,
                                       KXPlaylistSelectionState newState, bool store) {
    const std::string playlistId = id;  // ID may be an element of the sets changed below
    const KXPlaylistSelectionState oldState = stateForPlaylist(playlistId);
    if (playlistId.empty() || oldState == newState) return false;
    // Erasing from both sets first keeps them disjoint whatever the old state was; None is then
    // simply being in neither.
    selected_.erase(playlistId);
    deselected_.erase(playlistId);
    if (newState == KXPlaylistSelectionStateSelected) selected_.insert(playlistId);
    if (newState == KXPlaylistSelectionStateDeselected) deselected_.insert(playlistId);
    const bool selected = newState == KXPlaylistSelectionStateSelected;
    // Only membership of the selected set is stored. Selected to Deselected compares false with
    // true and writes a removal; Deselected to None compares false with false and writes nothing.
    if (store && settings_ && selected != (oldState == KXPlaylistSelectionStateSelected)) {
        KXLogInfo("[%s] Saving state", kClassName);
        // The sets are already up to date here, so a settings notice about this very write finds
        // no difference and changes nothing.
        settings_->changeSelectedPlaylist(KXSettingsText::storedTextForBytes(playlistId), selected);
    }
    KXLogInfo(logTextForState(newState), kClassName, debugNameForTrigger(trigger), playlistId.c_str());
    tell(playlistId, trigger, oldState, newState);
    return true;
}

void KXPlaylistsSelection::tell(const std::string& playlistId, KXPlaylistSelectionTrigger trigger,
                                KXPlaylistSelectionState oldState, KXPlaylistSelectionState newState) {
    // The notice runs later, so it owns copies of its values and holds the selection weakly: if
    // the selection has gone by then, the notice is dropped instead of keeping it alive.
    listeners_.notify(
        [self = weak_from_this(), playlistId, trigger, oldState, newState](KXPlaylistsSelectionListener& listener) {
            if (auto selection = self.lock())
                listener.playlistsSelectionDidChangePlaylist(*selection, playlistId, trigger, oldState, newState);
        });
}

// The texts follow the set's order, so the same marks give the same list.
KXMusicSettings::StringArray KXPlaylistsSelection::storedSelection() const {
    KXMusicSettings::StringArray texts;
    texts.reserve(selected_.size());
    for (const auto& id : selected_) texts.push_back(KXSettingsText::storedTextForBytes(id));
    return texts;
}

// Each pass starts again from begin() because the reset erases that very element, which would
// break a range loop. The loops end because the sets never hold the empty id, the one a reset
// would refuse.
void KXPlaylistsSelection::resetAllPlaylists() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    while (!selected_.empty()) resetPlaylist(*selected_.begin(), KXPlaylistSelectionTriggerAuto);
    while (!deselected_.empty()) resetPlaylist(*deselected_.begin(), KXPlaylistSelectionTriggerAuto);
}

// Replaces the whole stored list, so an id another program stored and that was not yet taken in
// here is lost; changeState() stores single changes instead.
void KXPlaylistsSelection::saveSelection() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    if (!settings_) return;
    KXLogInfo("[%s] Saving state", kClassName);
    std::string list;
    for (const auto& id : selected_) list += (list.empty() ? "" : ", ") + id;
    KXLogExtended("[%s] Saved playlists: {%s}", kClassName, list.c_str());
    settings_->setSelectedPlaylists(storedSelection());
}

void KXPlaylistsSelection::resetSavedSelection() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    if (!settings_) return;
    KXLogInfo("[%s] Reseting saved state", kClassName);
    // No list differs from an empty one: restoreSelection() stops early when there is none. A
    // settings notice about it is read as an empty list, which resets the selected marks.
    settings_->setSelectedPlaylists(std::nullopt);
}

void KXPlaylistsSelection::restoreSelection() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
    if (!settings_) return;
    selected_.clear();
    deselected_.clear();
    KXLogInfo("[%s] Restoration started", kClassName);
    const auto stored = settings_->selectedPlaylists();
    if (!stored) return KXLogInfo("[%s] Restoration finished: nothing stored", kClassName);
    for (const auto& text : *stored) {
        const std::string id = KXSettingsText::bytesForStoredText(text);
        // Inserts directly instead of using changeState(), as the id came from the settings and
        // needs no write back. A stored list of "a", "" and "a" gives one mark and one notice.
        if (!id.empty() && selected_.insert(id).second)
            tell(id, KXPlaylistSelectionTriggerAuto, KXPlaylistSelectionStateNone, KXPlaylistSelectionStateSelected);
    }
    // One write at most: only when the stored list held an id twice, an empty one or another form.
    // It puts what the file holds into that form, so ticks stored meanwhile stay.
    if (storedSelection() != *stored) {
        KXLogInfo("[%s] Saving state", kClassName);
        // Works only on the list it is handed and captures nothing, since the settings may apply
        // it later and on their write queue, where the sets must not be touched.
        settings_->changeSelectedPlaylists([](std::optional<KXMusicSettings::StringArray> list) {
            KXMusicSettings::StringArray texts;
            std::set<std::string> seen;
            for (const auto& text : list.value_or(KXMusicSettings::StringArray{})) {
                const std::string id = KXSettingsText::bytesForStoredText(text);
                // Duplicates are found by decoded id, not by text: "a" and "%%61" both read as the
                // id "a", so only the first is kept, written in today's form.
                if (!id.empty() && seen.insert(id).second) texts.push_back(KXSettingsText::storedTextForBytes(id));
            }
            return std::optional<KXMusicSettings::StringArray>(std::move(texts));
        });
    }
    KXLogInfo("[%s] Restoration finished: %zu playlists selected", kClassName, selected_.size());
}

// Applies the difference between the stored ids and the selected set. With a and b selected here
// and b and c stored, a loses its mark, b is untouched and c becomes selected, even if it was
// marked deselected.
void KXPlaylistsSelection::musicSettingsDidChangeSelectedPlaylists(KXMusicSettings& settings) {
    if (&settings != settings_.get()) return;
    std::set<std::string> stored;
    for (const auto& text : settings.selectedPlaylists().value_or(KXMusicSettings::StringArray{}))
        if (const std::string id = KXSettingsText::bytesForStoredText(text); !id.empty()) stored.insert(id);
    // A copy, because changeState() erases from selected_ while the loop runs.
    const std::set<std::string> selected = selected_;
    for (const auto& id : selected)
        if (!stored.count(id)) changeState(id, KXPlaylistSelectionTriggerAuto, KXPlaylistSelectionStateNone, false);
    for (const auto& id : stored)
        if (!selected_.count(id))
            changeState(id, KXPlaylistSelectionTriggerAuto, KXPlaylistSelectionStateSelected, false);
}
