/*
 * Runs the music settings against a defaults file in a temporary folder and checks both what the
 * object answers in memory and what a fresh look at the file finds. A setter changes the value in
 * memory at once, a write pass on another thread stores it, and listeners hear of it through the
 * main loop. The tests therefore wait for pending writes before they read the file, and run the
 * loop before they count notices. Failed writes are provoked by blocking the lock file's path or
 * by text the defaults refuse, and a write pass can be held open through an observer.
 */
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

namespace {

using StringArray = KXMusicSettings::StringArray;

struct Listener : KXMusicSettingsListener {
    // One counter per kind of notice, so a test sees both that the right notice came and that the
    // others stayed away.
    int folders = 0, search = 0, gain = 0, selection = 0;
    void musicSettingsDidChangeFolders(KXMusicSettings&) override { ++folders; }
    void musicSettingsDidChangeSearchITunesOption(KXMusicSettings&) override { ++search; }
    void musicSettingsDidChangeReplayGainSetting(KXMusicSettings&) override { ++gain; }
    void musicSettingsDidChangeSelectedPlaylists(KXMusicSettings&) override { ++selection; }
};

// Hears only the ReplayGain switch.
struct GainListener : KXMusicSettingsListener {
    int gain = 0;
    void musicSettingsDidChangeReplayGainSetting(KXMusicSettings&) override { ++gain; }
};

// Runs the main loop until every notice given so far was delivered.
void deliverNotices() {
    // The marker is posted behind the notices already queued, so once it has run they have run
    // too. A notice posted after this call is not covered. The assertion ends only this function,
    // not the test that called it.
    bool done = false;
    platform::EventLoop::main().post([&] { done = true; });
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30)));
}

class KXMusicSettingsTest : public ::testing::Test {
protected:
    // Nothing exists at the path yet. A test that needs stored values writes them before it calls
    // open().
    void SetUp() override { path_ = testsupport::makeTempDir("settings") + "/com.korvex.VelmoraClient.plist"; }

    // Opens the settings from the path each time, so a second call within a test shows what really
    // reached the file.
    std::shared_ptr<KXMusicSettings> open() { return KXMusicSettings::create(platform::UserDefaults::atPath(path_)); }
    // The domain as another program sees it on disk.
    std::shared_ptr<platform::UserDefaults> onDisk() const { return platform::UserDefaults::atPath(path_); }
    // Searching backwards from position 0 can match only at the start, so "music.x" is taken and
    // "my.music.x" is not. Keys outside the prefix do not disturb the exact comparisons made with
    // this list.
    std::vector<std::string> musicKeys() const {
        std::vector<std::string> keys;
        for (const auto& key : onDisk()->keys())
            if (key.rfind("music.", 0) == 0) keys.push_back(key);
        return keys;
    }

    std::string path_;
};

TEST_F(KXMusicSettingsTest, FirstStartStoresTheMusicFolderAndLibrarySearchOnly) {
    const std::string music = testsupport::makeTempDir("xdg-music");
    // The variable has to be set before the settings are made, since that is when the default
    // folder is chosen. It belongs to the whole process, so it is removed right after for the sake
    // of the other tests.
    setenv("XDG_MUSIC_DIR", music.c_str(), 1);
    auto settings = open();
    unsetenv("XDG_MUSIC_DIR");
    settings->waitForPendingWrites();

    // The whole list is compared: the defaults checked below are answered from memory and must not
    // appear as stored keys.
    EXPECT_EQ(musicKeys(), (std::vector<std::string>{KXMusicSettings::kMusicFolders, KXMusicSettings::kSearchITunes}));
    EXPECT_EQ(onDisk()->stringArrayForKey(KXMusicSettings::kMusicFolders), StringArray{music});
    EXPECT_EQ(onDisk()->boolForKey(KXMusicSettings::kSearchITunes), true);
    EXPECT_EQ(settings->musicFolders(), StringArray{music});
    EXPECT_TRUE(settings->searchITunes());
    EXPECT_FALSE(settings->useReplayGain());
    EXPECT_FALSE(settings->selectedPlaylists());
    EXPECT_FALSE(settings->isOnboardingFlowShown());
    EXPECT_FALSE(settings->isPlaylistsHintShown());
    EXPECT_FALSE(settings->connectionString());
    EXPECT_FALSE(settings->PSK());
    EXPECT_TRUE(settings->useTLS());
}

TEST_F(KXMusicSettingsTest, StoredValuesComeBackWithoutAWrite) {
    {
        auto domain = onDisk();
        // The repeated "/b" is deliberate: loading drops the second one and keeps the order of
        // first appearance, giving "/b", "/a".
        domain->setStringArray(KXMusicSettings::kMusicFolders, {"/b", "/a", "/b"});
        domain->setBool(KXMusicSettings::kSearchITunes, false);
        domain->setBool(KXMusicSettings::kUseReplayGain, true);
        domain->setStringArray(KXMusicSettings::kSelectedPlaylists, {"p1", "p2"});
        domain->setBool(KXMusicSettings::kIsPlaylistsHintShown, true);
    }
    // The raw bytes are kept, so even a write that only tidied the repeated folder away would show
    // at the end.
    const std::string before = testsupport::readFile(path_);
    auto settings = open();
    settings->waitForPendingWrites();
    EXPECT_EQ(settings->musicFolders(), (StringArray{"/b", "/a"}));
    EXPECT_FALSE(settings->searchITunes());
    EXPECT_TRUE(settings->useReplayGain());
    EXPECT_EQ(settings->selectedPlaylists(), (StringArray{"p1", "p2"}));
    EXPECT_TRUE(settings->isPlaylistsHintShown());
    EXPECT_FALSE(settings->isOnboardingFlowShown());
    EXPECT_EQ(testsupport::readFile(path_), before);
}

TEST_F(KXMusicSettingsTest, FolderChangesStoreEachFolderOnceAndNotifyOnlyNewSets) {
    struct Case {
        const char* name;
        StringArray set;
        // What the file must hold: the folders in the order given, each at its first place only.
        StringArray stored;
        int notices;
    };
    // Every case starts from "/a" and "/b". A notice depends on the set alone: "/b", "/a" is
    // stored in its new order but tells nobody, and "/a", "/b", "/a" is still the same two
    // folders.
    const Case cases[] = {
        {"same folders, other order", {"/b", "/a"}, {"/b", "/a"}, 0},
        {"one folder added", {"/a", "/b", "/c"}, {"/a", "/b", "/c"}, 1},
        {"a folder repeated", {"/a", "/b", "/a"}, {"/a", "/b"}, 0},
        {"a folder removed", {"/a"}, {"/a"}, 1},
        {"no folders", {}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back before the settings are opened, because the object compares a new list with the
        // one it loaded.
        onDisk()->setStringArray(KXMusicSettings::kMusicFolders, {"/a", "/b"});
        auto settings = open();
        Listener first, second;
        settings->registerListener(&first);
        settings->registerListener(&second);
        settings->setMusicFolders(c.set);
        settings->waitForPendingWrites();
        deliverNotices();
        EXPECT_EQ(onDisk()->stringArrayForKey(KXMusicSettings::kMusicFolders), c.stored);
        // Memory keeps the list just as it was set, repeats included; only the stored form is
        // reduced.
        EXPECT_EQ(settings->musicFolders(), c.set);
        EXPECT_EQ(first.folders, c.notices);
        EXPECT_EQ(second.folders, c.notices);
        // The settings hold plain pointers, and the listeners are destroyed before the settings
        // object, so they have to be taken out first.
        settings->unregisterListener(&first);
        settings->unregisterListener(&second);
    }
}

TEST_F(KXMusicSettingsTest, FlagsWriteOnlyChangesAndTellOnlyTheirListeners) {
    auto settings = open();
    // The start-up keys must be on disk before the snapshot, or their write would look like one
    // caused by the unchanged values.
    settings->waitForPendingWrites();
    Listener all;
    // Overrides a single notice; the folder and search changes below reach the empty defaults of
    // its base.
    GainListener gainOnly;
    settings->registerListener(&all);
    settings->registerListener(&gainOnly);

    const std::string before = testsupport::readFile(path_);
    settings->setSearchITunes(true);           // unchanged
    settings->setUseReplayGain(false);         // unchanged
    settings->setIsPlaylistsHintShown(false);  // unchanged
    settings->waitForPendingWrites();
    deliverNotices();
    EXPECT_EQ(testsupport::readFile(path_), before);
    EXPECT_EQ(all.search + all.gain, 0);

    // Three kinds of change are made before the loop runs, and each must still give its own notice
    // once.
    settings->setSearchITunes(false);
    settings->setUseReplayGain(true);
    settings->setMusicFolders({"/elsewhere"});
    settings->setIsOnboardingFlowShown(false);  // written even when unchanged
    settings->setIsPlaylistsHintShown(true);
    settings->waitForPendingWrites();
    deliverNotices();
    EXPECT_EQ(all.search, 1);
    EXPECT_EQ(all.gain, 1);
    EXPECT_EQ(all.folders, 1);
    EXPECT_EQ(gainOnly.gain, 1);
    auto disk = onDisk();
    EXPECT_EQ(disk->boolForKey(KXMusicSettings::kSearchITunes), false);
    EXPECT_EQ(disk->boolForKey(KXMusicSettings::kUseReplayGain), true);
    EXPECT_EQ(disk->boolForKey(KXMusicSettings::kIsOnboardingFlowShown), false);
    EXPECT_EQ(disk->boolForKey(KXMusicSettings::kIsPlaylistsHintShown), true);
    settings->unregisterListener(&all);
    settings->unregisterListener(&gainOnly);
}

TEST_F(KXMusicSettingsTest, NoSelectionRemovesTheKey) {
    auto settings = open();
    settings->setSelectedPlaylists(StringArray{"p1"});
    settings->waitForPendingWrites();
    EXPECT_EQ(onDisk()->stringArrayForKey(KXMusicSettings::kSelectedPlaylists), StringArray{"p1"});
    // No selection is a state of its own: the key goes away, whereas an empty folder list is
    // stored as an empty array.
    settings->setSelectedPlaylists(std::nullopt);
    settings->waitForPendingWrites();
    EXPECT_FALSE(onDisk()->contains(KXMusicSettings::kSelectedPlaylists));
    EXPECT_FALSE(settings->selectedPlaylists());
}

TEST_F(KXMusicSettingsTest, ChangesDuringAWriteFoldIntoOneFurtherWrite) {
    // Both start-up keys are stored beforehand, so opening causes no pass and the count starts
    // with the first change made here.
    onDisk()->setStringArray(KXMusicSettings::kMusicFolders, {"/a"});
    onDisk()->setBool(KXMusicSettings::kSearchITunes, true);
    auto settings = open();  // nothing to write at start
    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;
    bool released = false;
    // Called within each write pass. It counts the pass, wakes the test and then holds the pass
    // until released; waiting gives up the mutex, so the test can take it meanwhile. The flag
    // stays true after the release, so later passes go straight through.
    settings->setWritePassObserver([&] {
        std::unique_lock<std::mutex> lock(mutex);
        ++passes;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });

    settings->setUseReplayGain(true);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this wait the changes below could be recorded before the first pass began and be
        // written by it, leaving one pass instead of two.
        changed.wait(lock, [&] { return passes == 1; });  // the first write runs
    }
    // Six changes of two keys arrive while the first pass is held. Only the latest value of each
    // counts: i runs from 0 to 4, so the file ends with "/f4".
    for (int i = 0; i < 5; ++i) settings->setMusicFolders({"/a", "/f" + std::to_string(i)});
    settings->setSelectedPlaylists(StringArray{"p"});
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    settings->waitForPendingWrites();
    // The first pass was for ReplayGain, the second for the folders and the selection together.
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(onDisk()->stringArrayForKey(KXMusicSettings::kMusicFolders), (StringArray{"/a", "/f4"}));
    EXPECT_EQ(onDisk()->stringArrayForKey(KXMusicSettings::kSelectedPlaylists), StringArray{"p"});

    settings->setIsPlaylistsHintShown(true);  // after the write ended: a new one
    // The observer refers to locals that are destroyed before the settings, so no pass may still
    // be running when the test ends.
    settings->waitForPendingWrites();
    EXPECT_EQ(passes, 3);
}

TEST_F(KXMusicSettingsTest, AFailedWriteIsRetriedByTheNextOne) {
    auto settings = open();
    // The start-up write must be over before its lock file is replaced, or it might fail as well.
    settings->waitForPendingWrites();
    // A folder where the domain's lock file belongs: every write fails.
    const std::string lockPath = path_ + ".lock";
    // An earlier write may have left a lock file here, and a folder cannot be created over it.
    std::filesystem::remove(lockPath);
    std::filesystem::create_directory(lockPath);
    settings->setUseReplayGain(true);
    settings->waitForPendingWrites();
    EXPECT_FALSE(onDisk()->contains(KXMusicSettings::kUseReplayGain));

    // Writing is possible again, but nothing is retried yet: it takes the next change, to a
    // different key, to carry the failed one along.
    std::filesystem::remove(lockPath);
    settings->setIsPlaylistsHintShown(true);
    settings->waitForPendingWrites();
    EXPECT_EQ(onDisk()->boolForKey(KXMusicSettings::kUseReplayGain), true);
    EXPECT_EQ(onDisk()->boolForKey(KXMusicSettings::kIsPlaylistsHintShown), true);
}

// What a program waits for before it says the settings are saved: a failed
// write is answered with its key and reason until a later write succeeds; a
// value the defaults refuse does not stop the other keys.
TEST_F(KXMusicSettingsTest, WaitForWritesAnswersWhatIsNotOnDisk) {
    auto settings = open();
    ASSERT_TRUE(settings->waitForWrites());
    const std::string lockPath = path_ + ".lock";
    std::filesystem::remove(lockPath);
    std::filesystem::create_directory(lockPath);
    settings->setUseReplayGain(true);
    // Waiting returns when the attempt is over, not when it succeeds; the result tells which it
    // was.
    const auto failed = settings->waitForWrites();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find(KXMusicSettings::kUseReplayGain), std::string::npos)
        << failed.error().message;
    EXPECT_NE(failed.error().message.find(path_), std::string::npos) << failed.error().message;

    std::filesystem::remove(lockPath);
    // The byte E9 followed by a space is not valid UTF-8, so the defaults refuse this value
    // however often it is written.
    settings->setSelectedPlaylists(StringArray{"bad \xE9 text"});
    settings->setIsPlaylistsHintShown(true);
    // The answer is still a failure because of the selection alone. ReplayGain, left over from the
    // blocked write, and the hint flag both get through in the same round.
    EXPECT_FALSE(settings->waitForWrites());
    EXPECT_EQ(onDisk()->boolForKey(KXMusicSettings::kUseReplayGain), true);
    EXPECT_EQ(onDisk()->boolForKey(KXMusicSettings::kIsPlaylistsHintShown), true);
    // A valid value replaces the refused one, which leaves nothing unsaved and turns the answer to
    // success.
    settings->setSelectedPlaylists(StringArray{"good"});
    EXPECT_TRUE(settings->waitForWrites());
}

// A value the defaults refuse can never be written: it is logged once, and
// the writes of later changes do not try it again.
TEST_F(KXMusicSettingsTest, ARefusedValueIsNotTriedAgainByLaterWrites) {
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    // Takes the channel's records for as long as this object lives, so it has to stand before the
    // settings are opened.
    KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
    auto settings = open();
    settings->setSelectedPlaylists(StringArray{"bad \xE9 text"});
    // Waiting after each change keeps the passes apart. Folded into one pass, the changes would
    // log the refusal once even if later passes did try it again.
    settings->waitForPendingWrites();
    settings->setIsPlaylistsHintShown(true);
    settings->waitForPendingWrites();
    settings->setUseReplayGain(true);
    settings->waitForPendingWrites();
    EXPECT_EQ(onDisk()->boolForKey(KXMusicSettings::kUseReplayGain), true);
    const std::string refused = std::string("could not save ") + KXMusicSettings::kSelectedPlaylists;
    int said = 0;
    // Each matching record adds one. Trying again in the two later passes would bring the sum to
    // 3.
    for (const auto& record : recorder->records()) said += record.text.find(refused) != std::string::npos;
    EXPECT_EQ(said, 1);
}

// A damaged settings file is set aside by the defaults: the program's log
// names the place it went, and the settings start anew.
TEST_F(KXMusicSettingsTest, ADamagedFileSetAsideIsLoggedWithItsPlace) {
    // The text breaks off inside a key, so it cannot be read as a property list.
    testsupport::writeFile(path_, "<?xml version=\"1.0\"?><plist><dict><key>music.");
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
    // The defaults are opened here and not through open(), because the test needs the path of the
    // set-aside file from the very object that the settings are then given.
    auto defaults = platform::UserDefaults::atPath(path_);
    const std::string aside = defaults->setAsidePath();
    ASSERT_FALSE(aside.empty());
    auto settings = KXMusicSettings::create(defaults);
    settings->waitForPendingWrites();
    // All records are joined, so the message may stand anywhere among them and a failure prints
    // the whole log.
    std::string log;
    for (const auto& record : recorder->records()) log += record.text + "\n";
    EXPECT_NE(log.find(path_ + " was damaged: it is kept as " + aside), std::string::npos) << log;
    EXPECT_FALSE(settings->selectedPlaylists());
}

// Folders named in any bytes (Latin-1 from an older system, a control
// byte) are stored and come back exactly; UTF-8 ones are stored as they stand.
TEST_F(KXMusicSettingsTest, FoldersOfAnyBytesComeBackExactly) {
    // In order: a lone FC byte, which is not UTF-8; the same letter in proper UTF-8; a literal
    // percent sequence, which must not come back as "A"; and a tab character followed by "here".
    const StringArray folders = {"/music/Gr\xFCn", "/music/Gr\xC3\xBCn", "/music/%41", "/music/tab\there"};
    auto settings = open();
    settings->setMusicFolders(folders);
    ASSERT_TRUE(settings->waitForWrites());
    const auto stored = onDisk()->stringArrayForKey(KXMusicSettings::kMusicFolders);
    ASSERT_TRUE(stored);
    // Only the UTF-8 name is compared in its stored form; the others need only survive the round
    // trip.
    EXPECT_EQ(stored->at(1), folders[1]);
    // A second settings object has to load the list from the file, so this does not merely repeat
    // what the first one remembers.
    EXPECT_EQ(open()->musicFolders(), folders);
}

// Made with held writes, the settings write nothing, not even the start-up
// keys, until released; then everything recorded is written.
TEST_F(KXMusicSettingsTest, HeldWritesWaitForTheirRelease) {
    {
        auto settings = KXMusicSettings::create(onDisk(), KXMusicSettings::WriteMode::Held);
        settings->setIsOnboardingFlowShown(true);
        settings->changeSelectedPlaylist("p", true);
        // Must return although changes are recorded: held writes are not waited for.
        settings->waitForPendingWrites();
        EXPECT_TRUE(settings->isOnboardingFlowShown());
    }
    // Checked after the object is gone, so its destruction must not write the held changes either.
    EXPECT_FALSE(std::filesystem::exists(path_)) << "a settings object whose writes were held wrote";

    auto settings = KXMusicSettings::create(onDisk(), KXMusicSettings::WriteMode::Held);
    // The first object's changes were lost with it, so the selection is made again. Adding to no
    // selection starts a list of one.
    settings->changeSelectedPlaylist("p", true);
    settings->releaseHeldWrites();
    ASSERT_TRUE(settings->waitForWrites());
    EXPECT_EQ(onDisk()->stringArrayForKey(KXMusicSettings::kSelectedPlaylists), StringArray{"p"});
    // The folders and the library search from start-up, plus the selection. The onboarding flag of
    // the first object never reached the file.
    EXPECT_EQ(musicKeys().size(), 3u);
}

// While it follows its file, a settings object takes in what another program
// stores there: the values, with one notice per kind of change.
TEST_F(KXMusicSettingsTest, TakesInWhatAnotherProgramStores) {
    auto settings = open();
    // The object's own start-up write is finished before it begins to follow the file, so what it
    // takes in below comes from the other side.
    ASSERT_TRUE(settings->waitForWrites());
    Listener listener;
    settings->registerListener(&listener);
    settings->followStoredChanges();
    {
        auto other = onDisk();
        // Three separate stores, so the follower may meet the file between them; each kind must
        // still be announced once.
        ASSERT_TRUE(other->setStringArray(KXMusicSettings::kMusicFolders, {"/elsewhere"}));
        ASSERT_TRUE(other->setBool(KXMusicSettings::kUseReplayGain, true));
        ASSERT_TRUE(other->setStringArray(KXMusicSettings::kSelectedPlaylists, {"theirs"}));
    }
    // Exact counts are awaited: a kind announced twice before the others arrive keeps this from
    // coming true and fails the test at the time limit.
    EXPECT_TRUE(platform::EventLoop::main().runUntil(
        [&] { return listener.folders == 1 && listener.gain == 1 && listener.selection == 1; },
        std::chrono::seconds(60)));
    // Lets notices already queued arrive while the listener is still registered, so that a stray
    // search notice would be counted.
    deliverNotices();
    settings->unregisterListener(&listener);
    EXPECT_EQ(settings->musicFolders(), StringArray{"/elsewhere"});
    EXPECT_TRUE(settings->useReplayGain());
    EXPECT_EQ(settings->selectedPlaylists(), StringArray{"theirs"});
    // The library search was not touched by the other program, so taking in the file must not
    // announce it.
    EXPECT_EQ(listener.search, 0);
}

}  // namespace
