#pragma once
// The music feature's settings: the user's music choices in the client's user
// defaults (keys "music.*"), the watch's connection overrides in memory only,
// and the listeners of the changes that matter to playlist scanning and
// transcoding.
//
// Guarantees:
// - Thread. Main thread only (accessors, setters, listeners). Only the disk
//   write runs elsewhere.
// - Readers answer from memory at once; a setter changes memory at once.
// - Folded write. A setter that changes a stored key records the key's new
//   value and asks for a write: one width-1 task queue
//   ("com.korvex.KXMusicSettings.save") applies the recorded values through
//   the user defaults' own writes (each atomic, under the domain's lock). A
//   write runs at most once at a time; setter calls made while it runs cause
//   exactly one further pass after it, which writes only the latest value of
//   each key. A pass keeps the settings object alive until it ends.
// - The selection is changed, not set: changeSelectedPlaylist() adds or takes
//   out one id, and its write applies that change to the list the file holds
//   under the domain's lock (read, change, write). Two programs ticking
//   different playlists at once therefore both keep their ticks; changes
//   recorded before a write are applied in their order.
// - Held writes. Made with WriteMode::Held, nothing is written (not even the
//   start-up keys) until releaseHeldWrites(); an object let go before then
//   leaves the file as it was. Readers answer the recorded values meanwhile.
// - Changes made by another program are taken in while followStoredChanges()
//   is on: when the file changes, it is read again on the write queue (after
//   the writes asked for before), and on the main loop each key whose stored
//   value differs from the one held takes the stored one, with the
//   listener's notice for folders, library search, ReplayGain and the
//   selection. A read that a setter call overtook is not taken in: it is
//   read again after that call's write.
// - Texts of any bytes round-trip: folders and selected ids are stored as
//   KXSettingsText::storedTextForBytes() makes them (escaped when not
//   printable UTF-8).
// - Nothing is lost to a failed write: a key whose write failed is logged and
//   written again by the next pass, unless a newer value replaced it. A value
//   the user defaults refuse as text (it can never be written) is logged
//   once and not tried again; the other keys are written all the same.
//   waitForWrites() answers whether every key is on disk as last set. A
//   failure is told to the listeners too (musicSettingsDidFailToSave), on
//   the main loop, once for each key that was on disk before: the same key
//   failing again is not told again until a write of it succeeded.
// - Listeners are never retained (remove them before they go). A notice is
//   delivered on a later pass of the main loop (platform::Notifier): once per
//   change, to the listeners present both when it was given and when it is
//   delivered. Each listener method has an empty default body.
// - Start-up writes only the two keys the feature needs (the folder list and
//   the library search flag) and only when they are missing.
// Nothing is thrown beyond std::bad_alloc.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Expected.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Notifier.h"
#include "platform/defaults/UserDefaults.h"

namespace platform {
class FileMonitor;
class TaskQueue;
}  // namespace platform

class KXMusicSettings;

class KXMusicSettingsListener {
public:
    virtual ~KXMusicSettingsListener() = default;
    // The set of music folders changed (not merely their order).
    virtual void musicSettingsDidChangeFolders(KXMusicSettings&) {}
    virtual void musicSettingsDidChangeSearchITunesOption(KXMusicSettings&) {}
    virtual void musicSettingsDidChangeReplayGainSetting(KXMusicSettings&) {}
    // The stored selection was changed by another program (taken in from the file).
    virtual void musicSettingsDidChangeSelectedPlaylists(KXMusicSettings&) {}
    // A change could not be written (ERROR names the key, the file and why):
    // it is held in memory and written again with the next change.
    virtual void musicSettingsDidFailToSave(KXMusicSettings&, const platform::Error&) {}
};

// It holds more than 40 methods because each of its nine stored choices has
// a reader and a setter, and the folded write, the held writes
// and the taking in of another program's changes all work on the one record
// of values not yet written: apart, they would share that record across
// classes.
class KXMusicSettings : public std::enable_shared_from_this<KXMusicSettings> {
public:
    using StringArray = std::vector<std::string>;

    // The user-defaults keys.
    static constexpr const char* kMusicFolders = "music.music_folders";
    static constexpr const char* kSearchITunes = "music.search_itunes";
    static constexpr const char* kUseReplayGain = "music.debug.use_replay_gain";
    static constexpr const char* kSelectedPlaylists = "music.selected_playlists";
    static constexpr const char* kIsOnboardingFlowShown = "music.is_onboarding_flow_shown";
    static constexpr const char* kIsPlaylistsHintShown = "music.is_playlists_hint_shown";

    enum class WriteMode { Immediate, Held };

    // The settings kept in DEFAULTS (the client's domain), read at once.
    static std::shared_ptr<KXMusicSettings> create(std::shared_ptr<platform::UserDefaults> defaults,
                                                   WriteMode mode = WriteMode::Immediate);
    ~KXMusicSettings();
    KXMusicSettings(const KXMusicSettings&) = delete;
    KXMusicSettings& operator=(const KXMusicSettings&) = delete;

    // The folders searched for playlist files, as last set (the stored list
    // holds each folder once). Default: the XDG music folder.
    const StringArray& musicFolders() const { return musicFolders_; }
    void setMusicFolders(const StringArray& folders);

    // Whether the music library's playlists are searched (default true).
    bool searchITunes() const { return searchITunes_; }
    void setSearchITunes(bool search);

    // Whether tracks are measured for ReplayGain and scaled (default false).
    bool useReplayGain() const { return useReplayGain_; }
    void setUseReplayGain(bool use);

    // The persisted playlist selection, as stored texts; none removes the key.
    const std::optional<StringArray>& selectedPlaylists() const { return selectedPlaylists_; }
    void setSelectedPlaylists(const std::optional<StringArray>& ids);
    // A change of the stored selection, given the list (none when absent).
    using SelectionChange = std::function<std::optional<StringArray>(std::optional<StringArray>)>;
    // Applies CHANGE to the selection held, and to the stored one when written.
    void changeSelectedPlaylists(SelectionChange change);
    // Adds the stored text TEXT to the selection (SELECTED) or takes it out.
    void changeSelectedPlaylist(const std::string& text, bool selected);

    bool isOnboardingFlowShown() const { return isOnboardingFlowShown_; }
    void setIsOnboardingFlowShown(bool shown);
    bool isPlaylistsHintShown() const { return isPlaylistsHintShown_; }
    void setIsPlaylistsHintShown(bool shown);

    // Connection overrides for the watch, never stored: none means "take it
    // from the tracker record". They take effect at the next rebinding.
    const std::optional<std::string>& connectionString() const { return connectionString_; }
    void setConnectionString(std::optional<std::string> value) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
        connectionString_ = std::move(value);
    }
    const std::optional<std::string>& PSK() const { return psk_; }
    void setPSK(std::optional<std::string> value) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
        psk_ = std::move(value);
    }
    bool useTLS() const { return useTLS_; }
    void setUseTLS(bool value) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
        useTLS_ = value;
    }
    // No address, no key, TLS on.
    void resetConnectionOptions();

    void registerListener(KXMusicSettingsListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
        listeners_.addListener(listener);
    }
    void unregisterListener(KXMusicSettingsListener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
        listeners_.removeListener(listener);
    }

    // Asks for a write of the recorded changes (see Folded write).
    void save();
    // Writes what was recorded while writes were held; writes at once from then on.
    void releaseHeldWrites();
    // Takes in the changes other programs make to the file from now on (see above).
    void followStoredChanges();
    // Reads the file again and takes in what changed (the file monitor's call).
    void takeInStoredChanges();
    // Blocks until every write asked for so far has ended (shutdown, tests).
    void waitForPendingWrites();
    // The same, then the error of a key whose last value is not on disk
    // (the first such key's), or success.
    platform::Expected<void> waitForWrites();

    // Called on the writing thread at the start of each write pass (tests
    // watch the folding with it). Set it before the first change.
    void setWritePassObserver(std::function<void()> observer) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
        writePassObserver_ = std::move(observer);
    }

private:
    using Value = std::optional<platform::UserDefaults::Value>;
    using Change = std::function<Value(Value)>;

    KXMusicSettings(std::shared_ptr<platform::UserDefaults> defaults, WriteMode mode);
    void readStoredValues();
    // A change that sets KEY to VALUE whatever it held.
    void record(const std::string& key, Value value);
    // A change built on the one recorded before it for KEY.
    void recordChange(const std::string& key, Change change);
    void writeLoop();
    void writePending();
    void takeIn(platform::UserDefaults& stored);
    // ERROR, the write of KEY's failure, as said to the user: the key, the file and why.
    platform::Error failureOf(const std::string& key, const platform::Error& error) const;
    // Gives NOTICE to the listeners (see the listener guarantees).
    void tell(void (KXMusicSettingsListener::*notice)(KXMusicSettings&));

    const std::shared_ptr<platform::UserDefaults> defaults_;
    const std::shared_ptr<platform::TaskQueue> saveQueue_;
    platform::Notifier<KXMusicSettingsListener> listeners_;

    bool searchITunes_ = false;
    bool useReplayGain_ = false;
    bool isOnboardingFlowShown_ = false;
    bool isPlaylistsHintShown_ = false;
    bool useTLS_ = true;
    std::optional<std::string> connectionString_;
    std::optional<std::string> psk_;
    StringArray musicFolders_;
    std::optional<StringArray> selectedPlaylists_;
    std::shared_ptr<platform::FileMonitor> monitor_;
    uint64_t recorded_ = 0;  // changes recorded so far (main thread)
    bool readingAgain_ = false;
    std::atomic<bool> following_{false};

    // Shared with the writing thread, under saveMutex_.
    std::mutex saveMutex_;
    uint64_t savingCounter_ = 0;  // save requests since the running write began; 0 when none runs
    bool held_ = false;
    std::map<std::string, Change> pending_;
    std::map<std::string, platform::Error> failed_;  // keys whose last write failed, with why
    std::function<void()> writePassObserver_;
};
