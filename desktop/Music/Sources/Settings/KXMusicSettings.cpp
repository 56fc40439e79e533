/*
 * Keeps the music choices in memory and carries the stored ones to and from the user defaults.
 * Setters turn each stored change into a function in pending_, keyed by setting, and save() starts
 * writeLoop() on the save queue, where writePending() applies those functions and puts failed ones
 * back. In the other direction, takeInStoredChanges() rereads the file on the same queue and
 * takeIn() compares it with memory on the main thread. saveMutex_ guards the counter, the held
 * flag and the two maps, and is not held during disk work.
 */
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"

#include <algorithm>
#include <set>

#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Settings/KXSettingsText.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadRelease.h"
#include "platform/base/FileMonitor.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Paths.h"
#include "platform/base/TaskQueue.h"

namespace {

// FOLDERS with each folder once, first occurrence kept, order kept.
KXMusicSettings::StringArray withoutDuplicates(const KXMusicSettings::StringArray& folders) {
    KXMusicSettings::StringArray unique;
    std::set<std::string> seen;
    // insert().second is false for a folder already seen, so [B, A, B] yields [B, A].
    for (const auto& folder : folders)
        if (seen.insert(folder).second) unique.push_back(folder);
    return unique;
}

// Compares as sets, so order and repeats do not count: [A, B, A] equals [B, A]. This keeps a mere
// reordering from being announced to listeners.
bool sameItems(const KXMusicSettings::StringArray& a, const KXMusicSettings::StringArray& b) {
    return std::set<std::string>(a.begin(), a.end()) == std::set<std::string>(b.begin(), b.end());
}

KXMusicSettings::StringArray defaultMusicFolders() { return {platform::Paths::musicDir()}; }

// Folders are raw bytes in memory and text in the defaults; bytesOf() is the way back, so the two
// must stay inverse.
KXMusicSettings::StringArray storedTexts(const KXMusicSettings::StringArray& items) {
    KXMusicSettings::StringArray texts;
    texts.reserve(items.size());
    for (const auto& item : items) texts.push_back(KXSettingsText::storedTextForBytes(item));
    return texts;
}

KXMusicSettings::StringArray bytesOf(const KXMusicSettings::StringArray& texts) {
    KXMusicSettings::StringArray items;
    items.reserve(texts.size());
    for (const auto& text : texts) items.push_back(KXSettingsText::bytesForStoredText(text));
    return items;
}

// SLOT followed by NEWER: NEWER gets what SLOT answers (SLOT may be empty).
template <class Change>
void appendChange(Change& slot, Change newer) {
    if (!slot) {
        slot = std::move(newer);
        return;
    }
    // Builds one function out of two, oldest first. If SLOT adds "a" and NEWER removes "b", a
    // stored [b] becomes [b, a] and then [a].
    slot = [before = std::move(slot), newer = std::move(newer)](auto value) { return newer(before(std::move(value))); };
}

// The string array VALUE holds, or none (absent, or of another type).
std::optional<KXMusicSettings::StringArray> arrayOf(const std::optional<platform::UserDefaults::Value>& value) {
    if (!value) return std::nullopt;
    if (const auto* array = std::get_if<platform::UserDefaults::StringArray>(&*value)) return *array;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<KXMusicSettings> KXMusicSettings::create(std::shared_ptr<platform::UserDefaults> defaults,
                                                         WriteMode mode) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    if (!defaults) return nullptr;
    if (const std::string aside = defaults->setAsidePath(); !aside.empty())
        KXLogError("[KXMusicSettings] %s was damaged: it is kept as %s, and the settings start anew",
                   defaults->path().c_str(), aside.c_str());
    // Reading can call setters that need weak_from_this() and shared_from_this(), so it must wait
    // until a shared pointer owns the object; the constructor is too early.
    auto settings = platform::makeMainThreadShared(new KXMusicSettings(std::move(defaults), mode));
    settings->readStoredValues();  // may ask for a write, which holds the object
    return settings;
}

KXMusicSettings::KXMusicSettings(std::shared_ptr<platform::UserDefaults> defaults, WriteMode mode)
    : defaults_(std::move(defaults)),
      saveQueue_(platform::TaskQueue::create("com.korvex.KXMusicSettings.save", 1)),
      held_(mode == WriteMode::Held) {
    resetConnectionOptions();
}

KXMusicSettings::~KXMusicSettings() {
    // The write queue's last pass may hold the last share: create() made the
    // object to be let go on the main thread all the same (the file monitor
    // belongs to the main loop).
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
}

void KXMusicSettings::readStoredValues() {
    if (auto folders = defaults_->stringArrayForKey(kMusicFolders))
        musicFolders_ = withoutDuplicates(bytesOf(*folders));
    else
        setMusicFolders(defaultMusicFolders());
    if (auto search = defaults_->boolForKey(kSearchITunes))
        searchITunes_ = *search;
    else {
        // setSearchITunes() ignores an equal value, so the member must be false here for the
        // missing key to be recorded as true.
        searchITunes_ = false;
        setSearchITunes(true);
    }
    useReplayGain_ = defaults_->boolForKey(kUseReplayGain).value_or(false);
    selectedPlaylists_ = defaults_->stringArrayForKey(kSelectedPlaylists);
    isOnboardingFlowShown_ = defaults_->boolForKey(kIsOnboardingFlowShown).value_or(false);
    isPlaylistsHintShown_ = defaults_->boolForKey(kIsPlaylistsHintShown).value_or(false);
}

void KXMusicSettings::resetConnectionOptions() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    connectionString_.reset();
    psk_.reset();
    useTLS_ = true;
}

// ---- Setters ----

void KXMusicSettings::setMusicFolders(const StringArray& folders) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    const StringArray old = musicFolders_;
    const StringArray unique = withoutDuplicates(folders);
    // Recorded even when the set of folders is unchanged, so a new order reaches the file although
    // no listener is told.
    record(kMusicFolders, storedTexts(unique));
    musicFolders_ = folders;
    if (!sameItems(old, unique)) tell(&KXMusicSettingsListener::musicSettingsDidChangeFolders);
}

void KXMusicSettings::setSearchITunes(bool search) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    if (search == searchITunes_) return;
    record(kSearchITunes, search);
    searchITunes_ = search;
    tell(&KXMusicSettingsListener::musicSettingsDidChangeSearchITunesOption);
}

void KXMusicSettings::setUseReplayGain(bool use) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    if (use == useReplayGain_) return;
    useReplayGain_ = use;
    record(kUseReplayGain, use);
    tell(&KXMusicSettingsListener::musicSettingsDidChangeReplayGainSetting);
}

void KXMusicSettings::setSelectedPlaylists(const std::optional<StringArray>& ids) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    record(kSelectedPlaylists, ids ? Value(*ids) : Value());
    selectedPlaylists_ = ids;
}

void KXMusicSettings::changeSelectedPlaylists(SelectionChange change) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    // CHANGE runs here on the held list and later, on the writing thread, on the stored one, so it
    // must not depend on main-thread state. With [a] held and [a, c] stored, adding b gives [a, b]
    // in memory and [a, c, b] in the file.
    selectedPlaylists_ = change(selectedPlaylists_);
    recordChange(kSelectedPlaylists, [change = std::move(change)](Value stored) -> Value {
        auto changed = change(arrayOf(stored));
        return changed ? Value(std::move(*changed)) : Value();
    });
}

void KXMusicSettings::changeSelectedPlaylist(const std::string& text, bool selected) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    // The text is captured by value because the function outlives this call.
    changeSelectedPlaylists([text, selected](std::optional<StringArray> list) -> std::optional<StringArray> {
        const bool present = list && std::find(list->begin(), list->end(), text) != list->end();
        // Taking an id out of an absent list ends here and leaves it absent. Taking out the last
        // id of a present list leaves an empty list instead, which is stored as such.
        if (present == selected) return list;
        if (!list) list.emplace();
        if (selected)
            list->push_back(text);
        else
            list->erase(std::remove(list->begin(), list->end(), text), list->end());
        return list;
    });
}

void KXMusicSettings::setIsOnboardingFlowShown(bool shown) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    record(kIsOnboardingFlowShown, shown);
    isOnboardingFlowShown_ = shown;
}

void KXMusicSettings::setIsPlaylistsHintShown(bool shown) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    if (shown == isPlaylistsHintShown_) return;
    record(kIsPlaylistsHintShown, shown);
    isPlaylistsHintShown_ = shown;
}

void KXMusicSettings::tell(void (KXMusicSettingsListener::*notice)(KXMusicSettings&)) {
    // Delivery happens later, so the notice holds only a weak pointer and is dropped if the
    // settings are gone by then.
    listeners_.notify([self = weak_from_this(), notice](KXMusicSettingsListener& listener) {
        if (auto settings = self.lock()) (listener.*notice)(*settings);
    });
}

// ---- Folded write ----

void KXMusicSettings::record(const std::string& key, Value value) {
    {
        std::lock_guard<std::mutex> lock(saveMutex_);
        // Ignores its argument and overwrites the slot, which discards changes recorded earlier
        // for this key and not yet picked up by a pass.
        pending_[key] = [value = std::move(value)](const Value&) { return value; };
    }
    ++recorded_;
    save();
}

void KXMusicSettings::recordChange(const std::string& key, Change change) {
    {
        std::lock_guard<std::mutex> lock(saveMutex_);
        // Stacks on whatever is waiting. After record() put [x] here, adding y writes [x, y]
        // whatever the file holds.
        appendChange(pending_[key], std::move(change));
    }
    ++recorded_;
    save();
}

void KXMusicSettings::save() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    std::lock_guard<std::mutex> lock(saveMutex_);
    if (held_) return;                 // released later
    // The counter is 0 only when no pass is queued or running, so just the first request posts a
    // task. Callers fill pending_ before calling, so a counted request has its change in place.
    if (savingCounter_++ > 0) return;  // the running write will run again
    saveQueue_->post([self = shared_from_this()] { self->writeLoop(); });
}

void KXMusicSettings::releaseHeldWrites() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    {
        // The lock ends with this block because save() takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> lock(saveMutex_);
        if (!held_) return;
        held_ = false;
    }
    save();
}

void KXMusicSettings::writeLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(saveMutex_);
            // Must come before writePending() empties the map: a change recorded after the reset
            // raises the counter and gets another pass. Three saves during one write bring it to
            // 4, yet cause a single repeat, since the next round starts again at 1.
            savingCounter_ = 1;
        }
        if (writePassObserver_) writePassObserver_();
        writePending();
        {
            std::lock_guard<std::mutex> lock(saveMutex_);
            // Test and reset share one lock. A concurrent save() therefore either raises the
            // counter in time to be seen here or finds 0 and posts a new task.
            if (savingCounter_ > 1) continue;  // saves arrived during the write
            savingCounter_ = 0;
        }
        // What another program wrote between this object's reads is taken in now.
        if (following_)
            platform::EventLoop::main().post([weak = weak_from_this()] {
                if (auto self = weak.lock()) self->takeInStoredChanges();
            });
        return;
    }
}

void KXMusicSettings::writePending() {
    std::map<std::string, Change> writes;
    {
        std::lock_guard<std::mutex> lock(saveMutex_);
        // Taking the whole map leaves pending_ empty for setters, which can go on recording while
        // the disk is busy.
        writes.swap(pending_);
    }
    std::map<std::string, Change> retry;
    std::map<std::string, platform::Error> failed;
    for (auto& [key, write] : writes) {
        if (defaults_->update(key, write)) continue;
        const platform::Error error =
            defaults_->lastError().value_or(platform::Error{platform::UserDefaults::kErrorDomain, 0, "unknown error"});
        KXLogError("[KXMusicSettings] could not save %s: %s", key.c_str(), error.message.c_str());
        failed.emplace(key, error);
        // Text the defaults refuse is refused again: only other failures are retried.
        if (error.code != platform::UserDefaults::kBadText) retry.emplace(key, std::move(write));
    }
    std::optional<platform::Error> newFailure;
    {
        std::lock_guard<std::mutex> lock(saveMutex_);
        // Only the keys of writes are read from here on, as some of its functions were moved into
        // retry. A success clears the key's old error, so a later failure counts as new.
        for (const auto& [key, write] : writes)
            if (!failed.count(key)) failed_.erase(key);
        for (auto& [key, error] : failed) {
            // Has to look in failed_ before the next line inserts the key, or no failure would
            // ever seem new.
            if (!newFailure && !failed_.count(key)) newFailure = failureOf(key, error);
            failed_.insert_or_assign(key, std::move(error));
        }
        // A newer change is built on the one that failed (a newer value simply replaces it).
        for (auto& [key, write] : retry) {
            // Puts the failed change back underneath the newer one: a failed "add a" followed by
            // "add b" is retried as both. A newer fixed value ignores its input, so it still wins.
            Change newer = std::move(pending_[key]);
            pending_[key] = std::move(write);
            if (newer) appendChange(pending_[key], std::move(newer));
        }
    }
    if (newFailure)
        platform::EventLoop::main().post([weak = weak_from_this(), error = std::move(*newFailure)] {
            if (const auto self = weak.lock())
                self->listeners_.notify([weak, error](KXMusicSettingsListener& listener) {
                    if (const auto settings = weak.lock()) listener.musicSettingsDidFailToSave(*settings, error);
                });
        });
}

platform::Error KXMusicSettings::failureOf(const std::string& key, const platform::Error& error) const {
    return platform::Error{error.domain, error.code,
                           "cannot save " + key + " in " + defaults_->path() + ": " + error.message};
}

// ---- Changes made by other programs ----

void KXMusicSettings::followStoredChanges() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    if (monitor_) return;
    following_ = true;
    // The monitor is owned by this object, so its callback holds a weak pointer to avoid a cycle.
    monitor_ = std::make_shared<platform::FileMonitor>(defaults_->path(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->takeInStoredChanges();
    });
}

void KXMusicSettings::takeInStoredChanges() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    {
        // Held values are this object's until released; a failed write waits for its retry.
        std::lock_guard<std::mutex> lock(saveMutex_);
        if (held_ || !pending_.empty()) return;
    }
    if (readingAgain_) return;  // the read under way is asked for again at its end
    readingAgain_ = true;
    // Remembers how many changes were recorded before the read. If it is 5 now and 6 in the reply,
    // a setter ran in between, and taking in the file could undo its value.
    const uint64_t recorded = recorded_;
    // The queue runs one task at a time, so this read follows the writes already posted.
    saveQueue_->postWithReply([defaults = defaults_] { defaults->synchronize(); },
                              [weak = weak_from_this(), recorded] {
                                  const auto self = weak.lock();
                                  if (!self) return;
                                  // Cleared before the possible repeat below, which would
                                  // otherwise return at the readingAgain_ check.
                                  self->readingAgain_ = false;
                                  // A change recorded meanwhile may not be on disk yet: read after its write.
                                  if (self->recorded_ != recorded) return self->takeInStoredChanges();
                                  self->takeIn(*self->defaults_);
                              });
}

// Members are set before the notice is given, so listeners read the new value. A missing folder or
// search key leaves the held value alone.
void KXMusicSettings::takeIn(platform::UserDefaults& stored) {
    const auto folders = stored.stringArrayForKey(kMusicFolders);
    if (folders && !sameItems(bytesOf(*folders), musicFolders_)) {
        musicFolders_ = withoutDuplicates(bytesOf(*folders));
        tell(&KXMusicSettingsListener::musicSettingsDidChangeFolders);
    }
    if (const auto search = stored.boolForKey(kSearchITunes); search && *search != searchITunes_) {
        searchITunes_ = *search;
        tell(&KXMusicSettingsListener::musicSettingsDidChangeSearchITunesOption);
    }
    // Here a missing key means off, as at start-up, so removing it elsewhere turns ReplayGain off.
    if (const bool gain = stored.boolForKey(kUseReplayGain).value_or(false); gain != useReplayGain_) {
        useReplayGain_ = gain;
        tell(&KXMusicSettingsListener::musicSettingsDidChangeReplayGainSetting);
    }
    // Compares the optionals themselves: a removed key clears the selection, and a different order
    // counts as a change.
    if (auto selected = stored.stringArrayForKey(kSelectedPlaylists); selected != selectedPlaylists_) {
        selectedPlaylists_ = std::move(selected);
        tell(&KXMusicSettingsListener::musicSettingsDidChangeSelectedPlaylists);
    }
    isOnboardingFlowShown_ = stored.boolForKey(kIsOnboardingFlowShown).value_or(isOnboardingFlowShown_);
    isPlaylistsHintShown_ = stored.boolForKey(kIsPlaylistsHintShown).value_or(isPlaylistsHintShown_);
}

void KXMusicSettings::waitForPendingWrites() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    // An empty task on the one-wide queue can run only after the write loop posted before it has
    // returned. While writes are held nothing is posted, so held values are not waited for.
    saveQueue_->postAndWait([] {});
}

platform::Expected<void> KXMusicSettings::waitForWrites() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettings");
    waitForPendingWrites();
    // Locked only after the wait, because the write loop needs this mutex to finish.
    std::lock_guard<std::mutex> lock(saveMutex_);
    if (failed_.empty()) return {};
    // The map is sorted by key, so with several failures "music.music_folders" is answered before
    // "music.search_itunes".
    const auto& [key, error] = *failed_.begin();
    return failureOf(key, error);
}
