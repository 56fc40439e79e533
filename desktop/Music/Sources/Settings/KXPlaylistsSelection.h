#pragma once
// The user's pending intents for playlists: the ids marked to be put on the
// watch (selected) and those marked to be taken off it (deselected). A mark
// lives until the sync that carries it out ends, or until it is reset; only
// the selected ids survive a restart, kept in the music settings.
//
// Guarantees:
// - Thread. Main thread only.
// - An id is in at most one of the two sets. The empty id is no playlist:
//   every call refuses it and changes nothing.
// - Every change of an id's state gives one notice; a change into or out of
//   the selected set also stores that one change (when there are settings):
//   the id is added to or taken out of the stored list as the file holds it
//   when written, so ticks another program stored meanwhile stay. A call
//   that would change nothing does neither. Notices are delivered on a later
//   pass of the main loop (platform::Notifier), in the order of the changes;
//   listeners are never retained (remove them before they go).
// - At creation the stored ids come back as selected, with trigger Auto, in
//   one pass: the list is written again (once) only when it was not stored
//   as it would be now.
// - Ticks another program stores are taken in (when the settings follow the
//   file): an id stored and not selected here becomes selected, one
//   selected here and no longer stored loses its mark; each with trigger
//   Auto and its notice, and nothing written back.
// - Any id round-trips through the settings, whatever its bytes (a file name
//   in Latin-1), as KXSettingsText::storedTextForBytes keeps it.
// Nothing is thrown beyond std::bad_alloc.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Notifier.h"

class KXPlaylistsSelection;

enum KXPlaylistSelectionState : unsigned {
    KXPlaylistSelectionStateNone = 0,
    KXPlaylistSelectionStateSelected = 1,
    KXPlaylistSelectionStateDeselected = 2,
};

enum KXPlaylistSelectionTrigger : unsigned {
    KXPlaylistSelectionTriggerAuto = 0,  // a change made by the program
    KXPlaylistSelectionTriggerUser = 1,  // a click
};

class KXPlaylistsSelectionListener {
public:
    virtual ~KXPlaylistsSelectionListener() = default;
    virtual void playlistsSelectionDidChangePlaylist(KXPlaylistsSelection& selection, const std::string& playlistId,
                                                     KXPlaylistSelectionTrigger trigger,
                                                     KXPlaylistSelectionState oldState,
                                                     KXPlaylistSelectionState newState) = 0;
};

class KXPlaylistsSelection : public std::enable_shared_from_this<KXPlaylistsSelection>,
                             private KXMusicSettingsListener {
public:
    // SETTINGS keep the selected ids; null keeps nothing across restarts.
    static std::shared_ptr<KXPlaylistsSelection> initWithSettings(std::shared_ptr<KXMusicSettings> settings);
    ~KXPlaylistsSelection() override;
    KXPlaylistsSelection(const KXPlaylistsSelection&) = delete;
    KXPlaylistsSelection& operator=(const KXPlaylistsSelection&) = delete;

    // "Auto", "User", or "Unknown".
    static const char* debugNameForTrigger(KXPlaylistSelectionTrigger trigger);

    const std::set<std::string>& selectedPlaylists() const { return selected_; }
    const std::set<std::string>& deselectedPlaylists() const { return deselected_; }
    KXPlaylistSelectionState stateForPlaylist(const std::string& playlistId) const;
    bool isPlaylistSelected(const std::string& playlistId) const {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
        return selected_.count(playlistId) > 0;
    }
    bool isPlaylistDeselected(const std::string& playlistId) const {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
        return deselected_.count(playlistId) > 0;
    }

    // Each answers whether the state changed.
    bool selectPlaylist(const std::string& playlistId, KXPlaylistSelectionTrigger trigger);
    bool deselectPlaylist(const std::string& playlistId, KXPlaylistSelectionTrigger trigger);
    bool resetPlaylist(const std::string& playlistId, KXPlaylistSelectionTrigger trigger);
    // Resets every mark with trigger Auto: the selected ones, then the deselected.
    void resetAllPlaylists();

    // Stores the selected ids in the settings as the whole list; removes them from there.
    void saveSelection();
    void resetSavedSelection();
    // Drops every mark and selects the stored ids again.
    void restoreSelection();

    void registerListener(KXPlaylistsSelectionListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
        listeners_.addListener(listener);
    }
    void unregisterListener(KXPlaylistsSelectionListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsSelection");
        listeners_.removeListener(listener);
    }

private:
    explicit KXPlaylistsSelection(std::shared_ptr<KXMusicSettings> settings);
    bool changeState(const std::string& playlistId, KXPlaylistSelectionTrigger trigger,
                     KXPlaylistSelectionState newState, bool store = true);
    void musicSettingsDidChangeSelectedPlaylists(KXMusicSettings& settings) override;
    void tell(const std::string& playlistId, KXPlaylistSelectionTrigger trigger, KXPlaylistSelectionState oldState,
              KXPlaylistSelectionState newState);
    // The selected ids as the settings keep them.
    std::vector<std::string> storedSelection() const;

    const std::shared_ptr<KXMusicSettings> settings_;
    std::set<std::string> selected_;
    std::set<std::string> deselected_;
    platform::Notifier<KXPlaylistsSelectionListener> listeners_;
};
