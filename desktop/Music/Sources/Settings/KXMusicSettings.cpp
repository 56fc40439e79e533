#include "desktop/Music/Sources/Settings/KXMusicSettings.h"

#include <set>

#include "common/Logging/KXLog.h"
#include "platform/base/Paths.h"
#include "platform/base/TaskQueue.h"
#include "platform/defaults/UserDefaults.h"

namespace {

// FOLDERS with each folder once, first occurrence kept, order kept.
KXMusicSettings::StringArray withoutDuplicates(const KXMusicSettings::StringArray& folders) {
    KXMusicSettings::StringArray unique;
    std::set<std::string> seen;
    for (const auto& folder : folders)
        if (seen.insert(folder).second) unique.push_back(folder);
    return unique;
}

bool sameItems(const KXMusicSettings::StringArray& a, const KXMusicSettings::StringArray& b) {
    return std::set<std::string>(a.begin(), a.end()) == std::set<std::string>(b.begin(), b.end());
}

KXMusicSettings::StringArray defaultMusicFolders() { return {platform::Paths::musicDir()}; }

}  // namespace

std::shared_ptr<KXMusicSettings> KXMusicSettings::create(std::shared_ptr<platform::UserDefaults> defaults) {
    if (!defaults) return nullptr;
    if (const std::string aside = defaults->setAsidePath(); !aside.empty())
        KXLogError("[KXMusicSettings] %s was damaged: it is kept as %s, and the settings start anew",
                   defaults->path().c_str(), aside.c_str());
    std::shared_ptr<KXMusicSettings> settings(new KXMusicSettings(std::move(defaults)));
    settings->readStoredValues();  // may ask for a write, which holds the object
    return settings;
}

KXMusicSettings::KXMusicSettings(std::shared_ptr<platform::UserDefaults> defaults)
    : defaults_(std::move(defaults)), saveQueue_(platform::TaskQueue::create("com.korvex.KXMusicSettings.save", 1)) {
    resetConnectionOptions();
}

KXMusicSettings::~KXMusicSettings() = default;

void KXMusicSettings::readStoredValues() {
    if (auto folders = defaults_->stringArrayForKey(kMusicFolders))
        musicFolders_ = withoutDuplicates(*folders);
    else
        setMusicFolders(defaultMusicFolders());
    if (auto search = defaults_->boolForKey(kSearchITunes))
        searchITunes_ = *search;
    else {
        searchITunes_ = false;
        setSearchITunes(true);
    }
    useReplayGain_ = defaults_->boolForKey(kUseReplayGain).value_or(false);
    selectedPlaylists_ = defaults_->stringArrayForKey(kSelectedPlaylists);
    isOnboardingFlowShown_ = defaults_->boolForKey(kIsOnboardingFlowShown).value_or(false);
    isPlaylistsHintShown_ = defaults_->boolForKey(kIsPlaylistsHintShown).value_or(false);
}

void KXMusicSettings::resetConnectionOptions() {
    connectionString_.reset();
    psk_.reset();
    useTLS_ = true;
}

// ---- Setters ----

void KXMusicSettings::setMusicFolders(const StringArray& folders) {
    const StringArray old = musicFolders_;
    const StringArray unique = withoutDuplicates(folders);
    record(kMusicFolders, [unique](platform::UserDefaults& d) { return d.setStringArray(kMusicFolders, unique); });
    musicFolders_ = folders;
    if (!sameItems(old, unique))
        listeners_.notify([self = weak_from_this()](KXMusicSettingsListener& listener) {
            if (auto settings = self.lock()) listener.musicSettingsDidChangeFolders(*settings);
        });
}

void KXMusicSettings::setSearchITunes(bool search) {
    if (search == searchITunes_) return;
    record(kSearchITunes, [search](platform::UserDefaults& d) { return d.setBool(kSearchITunes, search); });
    searchITunes_ = search;
    listeners_.notify([self = weak_from_this()](KXMusicSettingsListener& listener) {
        if (auto settings = self.lock()) listener.musicSettingsDidChangeSearchITunesOption(*settings);
    });
}

void KXMusicSettings::setUseReplayGain(bool use) {
    if (use == useReplayGain_) return;
    useReplayGain_ = use;
    record(kUseReplayGain, [use](platform::UserDefaults& d) { return d.setBool(kUseReplayGain, use); });
    listeners_.notify([self = weak_from_this()](KXMusicSettingsListener& listener) {
        if (auto settings = self.lock()) listener.musicSettingsDidChangeReplayGainSetting(*settings);
    });
}

void KXMusicSettings::setSelectedPlaylists(const std::optional<StringArray>& ids) {
    record(kSelectedPlaylists, [ids](platform::UserDefaults& d) {
        return ids ? d.setStringArray(kSelectedPlaylists, *ids) : d.remove(kSelectedPlaylists);
    });
    selectedPlaylists_ = ids;
}

void KXMusicSettings::setIsOnboardingFlowShown(bool shown) {
    record(kIsOnboardingFlowShown,
           [shown](platform::UserDefaults& d) { return d.setBool(kIsOnboardingFlowShown, shown); });
    isOnboardingFlowShown_ = shown;
}

void KXMusicSettings::setIsPlaylistsHintShown(bool shown) {
    if (shown == isPlaylistsHintShown_) return;
    record(kIsPlaylistsHintShown,
           [shown](platform::UserDefaults& d) { return d.setBool(kIsPlaylistsHintShown, shown); });
    isPlaylistsHintShown_ = shown;
}

// ---- Folded write ----

void KXMusicSettings::record(const std::string& key, Write write) {
    {
        std::lock_guard<std::mutex> lock(saveMutex_);
        pending_[key] = std::move(write);
    }
    save();
}

void KXMusicSettings::save() {
    std::lock_guard<std::mutex> lock(saveMutex_);
    if (savingCounter_++ > 0) return;  // the running write will run again
    saveQueue_->post([self = shared_from_this()] { self->writeLoop(); });
}

void KXMusicSettings::writeLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(saveMutex_);
            savingCounter_ = 1;
        }
        if (writePassObserver_) writePassObserver_();
        writePending();
        std::lock_guard<std::mutex> lock(saveMutex_);
        if (savingCounter_ > 1) continue;  // saves arrived during the write
        savingCounter_ = 0;
        return;
    }
}

void KXMusicSettings::writePending() {
    std::map<std::string, Write> writes;
    {
        std::lock_guard<std::mutex> lock(saveMutex_);
        writes.swap(pending_);
    }
    std::map<std::string, Write> retry;
    std::map<std::string, platform::Error> failed;
    for (auto& [key, write] : writes) {
        if (write(*defaults_)) continue;
        const platform::Error error = defaults_->lastError().value_or(
            platform::Error{platform::UserDefaults::kErrorDomain, 0, "unknown error"});
        KXLogError("[KXMusicSettings] could not save %s: %s", key.c_str(), error.message.c_str());
        failed.emplace(key, error);
        // Text the defaults refuse is refused again: only other failures are retried.
        if (error.code != platform::UserDefaults::kBadText) retry.emplace(key, std::move(write));
    }
    std::lock_guard<std::mutex> lock(saveMutex_);
    for (const auto& [key, write] : writes)
        if (!failed.count(key)) failed_.erase(key);
    for (auto& [key, error] : failed) failed_.insert_or_assign(key, std::move(error));
    for (auto& [key, write] : retry) pending_.emplace(key, std::move(write));  // a newer value wins
}

void KXMusicSettings::waitForPendingWrites() { saveQueue_->postAndWait([] {}); }

platform::Expected<void> KXMusicSettings::waitForWrites() {
    waitForPendingWrites();
    std::lock_guard<std::mutex> lock(saveMutex_);
    if (failed_.empty()) return {};
    const auto& [key, error] = *failed_.begin();
    return platform::Error{error.domain, error.code, "cannot save " + key + " in " + defaults_->path() + ": " +
                                                         error.message};
}
