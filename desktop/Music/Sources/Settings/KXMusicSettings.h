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
// - Nothing is lost to a failed write: a key whose write failed is logged and
//   written again by the next pass, unless a newer value replaced it. A value
//   the user defaults refuse as text (it can never be written) is logged
//   once and not tried again; the other keys are written all the same.
//   waitForWrites() answers whether every key is on disk as last set.
// - Listeners are never retained (remove them before they go). A notice is
//   delivered on a later pass of the main loop (platform::Notifier): once per
//   change, to the listeners present both when it was given and when it is
//   delivered. Each listener method has an empty default body.
// - Start-up writes only the two keys the feature needs (the folder list and
//   the library search flag) and only when they are missing.
// Nothing is thrown beyond std::bad_alloc.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Expected.h"
#include "platform/base/Notifier.h"

namespace platform {
class TaskQueue;
class UserDefaults;
}  // namespace platform

class KXMusicSettings;

class KXMusicSettingsListener {
public:
    virtual ~KXMusicSettingsListener() = default;
    // The set of music folders changed (not merely their order).
    virtual void musicSettingsDidChangeFolders(KXMusicSettings&) {}
    virtual void musicSettingsDidChangeSearchITunesOption(KXMusicSettings&) {}
    virtual void musicSettingsDidChangeReplayGainSetting(KXMusicSettings&) {}
};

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

    // The settings kept in DEFAULTS (the client's domain), read at once.
    static std::shared_ptr<KXMusicSettings> create(std::shared_ptr<platform::UserDefaults> defaults);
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

    // The persisted playlist selection; none removes the key.
    const std::optional<StringArray>& selectedPlaylists() const { return selectedPlaylists_; }
    void setSelectedPlaylists(const std::optional<StringArray>& ids);

    bool isOnboardingFlowShown() const { return isOnboardingFlowShown_; }
    void setIsOnboardingFlowShown(bool shown);
    bool isPlaylistsHintShown() const { return isPlaylistsHintShown_; }
    void setIsPlaylistsHintShown(bool shown);

    // Connection overrides for the watch, never stored: none means "take it
    // from the tracker record". They take effect at the next rebinding.
    const std::optional<std::string>& connectionString() const { return connectionString_; }
    void setConnectionString(std::optional<std::string> value) { connectionString_ = std::move(value); }
    const std::optional<std::string>& PSK() const { return psk_; }
    void setPSK(std::optional<std::string> value) { psk_ = std::move(value); }
    bool useTLS() const { return useTLS_; }
    void setUseTLS(bool value) { useTLS_ = value; }
    // No address, no key, TLS on.
    void resetConnectionOptions();

    void registerListener(KXMusicSettingsListener* listener) { listeners_.addListener(listener); }
    void unregisterListener(KXMusicSettingsListener* listener) { listeners_.removeListener(listener); }

    // Asks for a write of the recorded changes (see Folded write).
    void save();
    // Blocks until every write asked for so far has ended (shutdown, tests).
    void waitForPendingWrites();
    // The same, then the error of a key whose last value is not on disk
    // (the first such key's), or success.
    platform::Expected<void> waitForWrites();

    // Called on the writing thread at the start of each write pass (tests
    // watch the folding with it). Set it before the first change.
    void setWritePassObserver(std::function<void()> observer) { writePassObserver_ = std::move(observer); }

private:
    using Write = std::function<bool(platform::UserDefaults&)>;

    explicit KXMusicSettings(std::shared_ptr<platform::UserDefaults> defaults);
    void readStoredValues();
    void record(const std::string& key, Write write);
    void writeLoop();
    void writePending();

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

    // Shared with the writing thread, under saveMutex_.
    std::mutex saveMutex_;
    uint64_t savingCounter_ = 0;  // save requests since the running write began; 0 when none runs
    std::map<std::string, Write> pending_;
    std::map<std::string, platform::Error> failed_;  // keys whose last write failed, with why
    std::function<void()> writePassObserver_;
};
