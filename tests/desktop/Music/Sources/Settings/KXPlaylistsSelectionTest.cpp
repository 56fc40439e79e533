/*
 * Checks how a playlist's mark moves between selected, deselected and none, how a listener is told
 * of it, and what of it lands in and comes back from a preferences file. The fixture gives each
 * test a file of its own and keeps its path, so a test can read or change that file past the
 * settings object, as another program would. Notices come over the main event loop and writes
 * finish later than the call that caused them, so a test acts, settles, and only then looks at
 * notices or file.
 */
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <tuple>
#include <vector>

#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

namespace {

using StringArray = KXMusicSettings::StringArray;
using Notice = std::tuple<std::string, KXPlaylistSelectionTrigger, KXPlaylistSelectionState, KXPlaylistSelectionState>;

// Keeps the notices in the order they came, as whole tuples, so a test can compare the full list
// and catch an extra, missing or swapped one.
struct Listener : KXPlaylistsSelectionListener {
    std::vector<Notice> notices;
    void playlistsSelectionDidChangePlaylist(KXPlaylistsSelection&, const std::string& id,
                                             KXPlaylistSelectionTrigger trigger, KXPlaylistSelectionState oldState,
                                             KXPlaylistSelectionState newState) override {
        notices.emplace_back(id, trigger, oldState, newState);
    }
};

class KXPlaylistsSelectionTest : public ::testing::Test {
protected:
    // Makes only the settings. The selection waits for start(), so that a test can first put ids
    // into the settings or the file for it to restore.
    void SetUp() override {
        path_ = testsupport::makeTempDir("selection") + "/com.korvex.VelmoraClient.plist";
        settings_ = KXMusicSettings::create(platform::UserDefaults::atPath(path_));
    }
    void TearDown() override {
        // listener_ is declared after selection_ and is therefore destroyed before it, so it is
        // taken off while both still live. The pointer is null in tests that never call start(),
        // and one test has unregistered the listener already, so a second removal must do no harm.
        if (selection_) selection_->unregisterListener(&listener_);
    }

    void start() {
        selection_ = KXPlaylistsSelection::initWithSettings(settings_);
        selection_->registerListener(&listener_);
    }
    // Every notice given so far delivered, every write done.
    void settle() {
        // The posted task queues behind the notices already posted, so once it has run they have
        // been delivered. Only then are the writes waited for. A failed assertion here leaves
        // settle() alone; the calling test goes on.
        bool done = false;
        platform::EventLoop::main().post([&] { done = true; });
        ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30)));
        settings_->waitForPendingWrites();
    }
    // Opens the file anew instead of asking settings_, so it shows what was really written. An
    // absent key gives an empty optional, which differs from a stored list without entries.
    std::optional<StringArray> stored() const {
        return platform::UserDefaults::atPath(path_)->stringArrayForKey(KXMusicSettings::kSelectedPlaylists);
    }

    std::string path_;
    std::shared_ptr<KXMusicSettings> settings_;
    std::shared_ptr<KXPlaylistsSelection> selection_;
    Listener listener_;
};

TEST_F(KXPlaylistsSelectionTest, TransitionsStoreTheSelectionAndNotifyOnce) {
    struct Step {
        const char* call;  // "select", "deselect", "reset"
        const char* id;
        bool changed;
        StringArray stored;
        KXPlaylistSelectionState oldState, newState;
    };
    using S = KXPlaylistSelectionState;
    // The rows run in order on one selection, each starting from the state the row before left:
    // the second "select" of "a" changes nothing because the first has marked it. Deselecting "a"
    // stores an empty list, since only selected ids are kept in the file. The {} states of
    // unchanged rows are never compared.
    const Step steps[] = {
        {"select", "a", true, {"a"}, S::KXPlaylistSelectionStateNone, S::KXPlaylistSelectionStateSelected},
        {"select", "a", false, {"a"}, {}, {}},
        {"deselect", "a", true, {}, S::KXPlaylistSelectionStateSelected, S::KXPlaylistSelectionStateDeselected},
        {"deselect", "a", false, {}, {}, {}},
        {"select", "a", true, {"a"}, S::KXPlaylistSelectionStateDeselected, S::KXPlaylistSelectionStateSelected},
        {"reset", "a", true, {}, S::KXPlaylistSelectionStateSelected, S::KXPlaylistSelectionStateNone},
        {"reset", "a", false, {}, {}, {}},
        {"select", "", false, {}, {}, {}},
        {"deselect", "", false, {}, {}, {}},
        {"reset", "", false, {}, {}, {}},
    };
    start();
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.call) + " '" + step.id + "'");
        listener_.notices.clear();
        const std::string call = step.call;
        const bool changed = call == "select" ? selection_->selectPlaylist(step.id, KXPlaylistSelectionTriggerUser)
                             : call == "deselect"
                                 ? selection_->deselectPlaylist(step.id, KXPlaylistSelectionTriggerUser)
                                 : selection_->resetPlaylist(step.id, KXPlaylistSelectionTriggerUser);
        settle();
        EXPECT_EQ(changed, step.changed);
        // Takes an absent key and an empty list as equal, so a row expecting {} does not depend on
        // which of the two the file holds.
        EXPECT_EQ(stored().value_or(StringArray{}), step.stored);
        if (step.changed)
            EXPECT_EQ(listener_.notices,
                      (std::vector<Notice>{{step.id, KXPlaylistSelectionTriggerUser, step.oldState, step.newState}}));
        else
            EXPECT_TRUE(listener_.notices.empty());
        EXPECT_FALSE(selection_->isPlaylistSelected(step.id) && selection_->isPlaylistDeselected(step.id));
    }
    EXPECT_EQ(selection_->stateForPlaylist("a"), KXPlaylistSelectionStateNone);
}

TEST_F(KXPlaylistsSelectionTest, ResetAllClearsEveryMarkWithTriggerAuto) {
    start();
    selection_->selectPlaylist("a", KXPlaylistSelectionTriggerUser);
    selection_->selectPlaylist("b", KXPlaylistSelectionTriggerUser);
    selection_->deselectPlaylist("c", KXPlaylistSelectionTriggerUser);
    // Delivers the three notices of the user's own marks before the list is cleared; any still
    // queued would be counted among those of the reset.
    settle();
    listener_.notices.clear();
    selection_->resetAllPlaylists();
    settle();
    // Two selected ids and one deselected id make three notices: a deselection is a mark too, and
    // clearing it is told like the others. Their order is left open.
    ASSERT_EQ(listener_.notices.size(), 3u);
    for (const auto& [id, trigger, oldState, newState] : listener_.notices) {
        EXPECT_EQ(trigger, KXPlaylistSelectionTriggerAuto);
        EXPECT_EQ(newState, KXPlaylistSelectionStateNone);
    }
    // The key must be present with an empty list here. An absent key would give an empty optional,
    // which does not equal StringArray{}.
    EXPECT_EQ(stored(), StringArray{});
    EXPECT_TRUE(selection_->selectedPlaylists().empty());
    EXPECT_TRUE(selection_->deselectedPlaylists().empty());
}

TEST_F(KXPlaylistsSelectionTest, StoredIdsComeBackSelectedAndDeselectionsDoNot) {
    // Set before start(), so the selection restores from it. The repeat of "p1" and the empty id
    // fall away: four entries become p1 and p2, in memory and in the file. "p3" never shows in the
    // file, as it is only deselected.
    settings_->setSelectedPlaylists(StringArray{"p1", "p2", "p1", ""});
    start();
    selection_->deselectPlaylist("p3", KXPlaylistSelectionTriggerUser);
    settle();
    EXPECT_EQ(selection_->selectedPlaylists(), (std::set<std::string>{"p1", "p2"}));
    EXPECT_EQ(stored(), (StringArray{"p1", "p2"}));

    selection_->unregisterListener(&listener_);
    // New settings on the same path play the restart: they know nothing but the file, so the
    // deselection of "p3" is gone.
    auto reopened = KXMusicSettings::create(platform::UserDefaults::atPath(path_));
    auto restored = KXPlaylistsSelection::initWithSettings(reopened);
    EXPECT_EQ(restored->selectedPlaylists(), (std::set<std::string>{"p1", "p2"}));
    EXPECT_TRUE(restored->deselectedPlaylists().empty());
    reopened->waitForPendingWrites();
}

// Ids made from file names hold any bytes: a Latin-1 name among them loses
// no tick, its own included, and text that looks escaped stays itself.
TEST_F(KXPlaylistsSelectionTest, IdsOfAnyBytesComeBackAfterARestart) {
    // The last id needs its explicit length, because a string built from a plain char pointer
    // would end at the first zero byte.
    const std::set<std::string> ids = {
        "machine:/music/Caf\xE9 cr\xE8me.m3u:m3u",  // Latin-1
        "machine:/music/Caf\xC3\xA9.m3u:m3u",       // UTF-8
        "plain",
        "%41 looks escaped",
        "%",
        "tab\tand\x01control",
        std::string("nul\0inside", 11),
    };
    start();
    for (const auto& id : ids) selection_->selectPlaylist(id, KXPlaylistSelectionTriggerUser);
    settle();
    ASSERT_TRUE(settings_->waitForWrites());
    ASSERT_TRUE(stored());
    // Only the number of entries is compared, since the stored text may be an escaped form of the
    // id. Seven entries for seven ids show that none was dropped or merged with another.
    EXPECT_EQ(stored()->size(), ids.size());
    // Text kept from before, not written here, is an id as it stands.
    auto kept = *stored();
    // Here "%" is followed by something that is no pair of hex digits, so it cannot be undone as
    // an escape and has to come back unchanged, as the eighth id.
    kept.push_back("%zz not ours");
    platform::UserDefaults::atPath(path_)->setStringArray(KXMusicSettings::kSelectedPlaylists, kept);

    auto restored =
        KXPlaylistsSelection::initWithSettings(KXMusicSettings::create(platform::UserDefaults::atPath(path_)));
    auto expected = ids;
    expected.insert("%zz not ours");
    EXPECT_EQ(restored->selectedPlaylists(), expected);
}

// However many ids are stored, restoring them writes the list at most once
// (and not at all when it was stored as it would be now).
TEST_F(KXPlaylistsSelectionTest, RestoringWritesTheListAtMostOnce) {
    StringArray many;
    // Starting at 10000 gives each number five digits, id10000 to id11999, so the order of the
    // list is also the string order of the ids. The final comparison with the file relies on one
    // fixed order.
    for (int i = 0; i < 2000; ++i) many.push_back("id" + std::to_string(10000 + i));
    for (const bool withRepeat : {false, true}) {
        SCOPED_TRACE(withRepeat ? "an id stored twice" : "stored as now");
        auto list = many;
        // Makes 2001 entries with id10000 at both ends. Restoring must bring the file back to the
        // 2000 distinct ones, which takes one write.
        if (withRepeat) list.push_back(many.front());
        {
            auto defaults = platform::UserDefaults::atPath(path_);
            ASSERT_TRUE(defaults->setStringArray(KXMusicSettings::kSelectedPlaylists, list));
        }
        auto settings = KXMusicSettings::create(platform::UserDefaults::atPath(path_));
        // Lets writes left from creating the settings finish before the observer is set, so that
        // they are not counted as passes of the restore.
        settings->waitForPendingWrites();
        // The first write waits until the restore is over: every later change
        // folds into one further write, so a restore that wrote more than once
        // shows as two.
        std::mutex mutex;
        std::condition_variable changed;
        int passes = 0;
        bool restored = false;
        settings->setWritePassObserver([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ++passes;
            // Holds up the writing thread, not the test's. The wait gives up the mutex, so the
            // code below can take it and set the flag; with the predicate, a flag set before the
            // wait began is seen as well.
            changed.wait(lock, [&] { return restored; });
        });
        auto selection = KXPlaylistsSelection::initWithSettings(settings);
        {
            std::lock_guard<std::mutex> lock(mutex);
            restored = true;
        }
        changed.notify_all();
        // After this no pass is running, so the counter can be read and the locals the observer
        // refers to are no longer in use.
        settings->waitForPendingWrites();
        EXPECT_EQ(selection->selectedPlaylists().size(), many.size());
        EXPECT_EQ(passes, withRepeat ? 1 : 0);
        EXPECT_EQ(stored(), many);
    }
}

TEST_F(KXPlaylistsSelectionTest, WithoutSettingsNothingIsStored) {
    settings_->setSelectedPlaylists(StringArray{"kept"});
    settings_->waitForPendingWrites();
    // With null settings the marks live in memory alone: selecting still reports a change, while
    // saving and resetting the saved selection leave the "kept" entry in the file untouched.
    auto selection = KXPlaylistsSelection::initWithSettings(nullptr);
    EXPECT_TRUE(selection->selectPlaylist("a", KXPlaylistSelectionTriggerAuto));
    selection->saveSelection();
    selection->resetSavedSelection();
    EXPECT_EQ(stored(), StringArray{"kept"});
    EXPECT_STREQ(KXPlaylistsSelection::debugNameForTrigger(static_cast<KXPlaylistSelectionTrigger>(7)), "Unknown");
}

// Ticks another program stores while the selection is open are taken in:
// its tick shows as selected, its untick as no mark, each told once with
// trigger Auto, and nothing of it is written back over the file.
TEST_F(KXPlaylistsSelectionTest, TakesInTicksAnotherProgramStores) {
    settings_->followStoredChanges();
    start();
    selection_->selectPlaylist("mine", KXPlaylistSelectionTriggerUser);
    settle();
    listener_.notices.clear();
    // A second defaults object on the same path acts as the other program, since its writes do not
    // pass through settings_.
    auto other = platform::UserDefaults::atPath(path_);
    ASSERT_TRUE(other->setStringArray(KXMusicSettings::kSelectedPlaylists, {"mine", "theirs"}));
    // Waits for the state itself, because settle() covers only what this program has queued and
    // cannot tell when a change from outside is noticed. The sixty seconds are just a limit.
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return selection_->isPlaylistSelected("theirs"); },
                                                     std::chrono::seconds(60)));
    // Stored only after the first change was taken in. Two stores in quick succession could be
    // noticed as one, and the two notices expected below would not be certain in number or order.
    ASSERT_TRUE(other->setStringArray(KXMusicSettings::kSelectedPlaylists, {"theirs"}));
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !selection_->isPlaylistSelected("mine"); },
                                                     std::chrono::seconds(60)));
    settle();
    using S = KXPlaylistSelectionState;
    EXPECT_EQ(listener_.notices, (std::vector<Notice>{
                                     {"theirs", KXPlaylistSelectionTriggerAuto, S::KXPlaylistSelectionStateNone,
                                      S::KXPlaylistSelectionStateSelected},
                                     {"mine", KXPlaylistSelectionTriggerAuto, S::KXPlaylistSelectionStateSelected,
                                      S::KXPlaylistSelectionStateNone},
                                 }));
    EXPECT_EQ(stored(), StringArray{"theirs"});
}

// A tick stores that one change on what the file holds: a tick another
// program stored after this selection read the file stays.
TEST_F(KXPlaylistsSelectionTest, ATickKeepsTheTicksStoredMeanwhile) {
    start();
    // The selection has already read a file without ids, and it is not told to follow changes, so
    // it does not know of "theirs". Writing its own set whole would leave just "mine"; adding the
    // one change to the file's list gives both, the new id last.
    ASSERT_TRUE(platform::UserDefaults::atPath(path_)->setStringArray(KXMusicSettings::kSelectedPlaylists, {"theirs"}));
    selection_->selectPlaylist("mine", KXPlaylistSelectionTriggerUser);
    settle();
    EXPECT_EQ(stored(), (StringArray{"theirs", "mine"}));
}

}  // namespace
