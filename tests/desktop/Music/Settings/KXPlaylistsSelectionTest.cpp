/*
 * Drives the marks a user puts on playlists through select, deselect and reset, and checks three
 * things side by side: the state in memory, the ids stored in the settings, and the notices to a
 * listener. The fixture keeps the settings in a property list in a temporary folder. Notices and
 * writes may come after the call that causes them, so a test calls settle() before it looks at
 * either. Selected ids are stored, deselected ones live in memory alone.
 */
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

namespace {

using StringArray = KXMusicSettings::StringArray;
using Notice = std::tuple<std::string, KXPlaylistSelectionTrigger, KXPlaylistSelectionState, KXPlaylistSelectionState>;

// Keeps the notices in the order they came, so that a test can check both their number and their
// content.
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
    void SetUp() override {
        path_ = testsupport::makeTempDir("selection") + "/com.korvex.VelmoraClient.plist";
        settings_ = KXMusicSettings::create(platform::UserDefaults::atPath(path_));
    }
    // Members are destroyed in reverse order, so listener_ goes before selection_ and must not
    // still be registered then. selection_ is null in a test that did not call start(). One test
    // has unregistered the listener by itself, so the call has to accept that too.
    void TearDown() override {
        if (selection_) selection_->unregisterListener(&listener_);
    }

    // Kept out of SetUp() so that a test can put ids into the settings before the selection reads
    // them.
    void start() {
        selection_ = KXPlaylistsSelection::initWithSettings(settings_);
        selection_->registerListener(&listener_);
    }
    // Every notice given so far delivered, every write done.
    void settle() {
        // The posted task comes behind the notices already queued on the main loop, so once it has
        // run they have been delivered. The writes are waited for after that.
        bool done = false;
        platform::EventLoop::main().post([&] { done = true; });
        ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30)));
        settings_->waitForPendingWrites();
    }
    // Opens the defaults by path instead of asking settings_. No value means the key holds no
    // array, which is not the same as an empty array.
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
        // Compared just when changed is true; the other rows leave them at {}.
        KXPlaylistSelectionState oldState, newState;
    };
    using S = KXPlaylistSelectionState;
    // The steps share one selection, so their order matters: a goes from none to selected,
    // deselected, selected and back to none, with a repeated call in between that must change
    // nothing. The calls with an empty id must be refused without a notice.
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
        // Drops the notices of the step before, so that what is found below belongs to this one.
        listener_.notices.clear();
        const std::string call = step.call;
        const bool changed = call == "select"     ? selection_->selectPlaylist(step.id, KXPlaylistSelectionTriggerUser)
                             : call == "deselect" ? selection_->deselectPlaylist(step.id, KXPlaylistSelectionTriggerUser)
                                                  : selection_->resetPlaylist(step.id, KXPlaylistSelectionTriggerUser);
        settle();
        EXPECT_EQ(changed, step.changed);
        // Treats a missing key and an empty array alike, since both mean that nothing is selected.
        EXPECT_EQ(stored().value_or(StringArray{}), step.stored);
        if (step.changed)
            EXPECT_EQ(listener_.notices,
                      (std::vector<Notice>{{step.id, KXPlaylistSelectionTriggerUser, step.oldState, step.newState}}));
        else
            EXPECT_TRUE(listener_.notices.empty());
        // Selected and deselected exclude each other, also after a call that changed nothing.
        EXPECT_FALSE(selection_->isPlaylistSelected(step.id) && selection_->isPlaylistDeselected(step.id));
    }
    EXPECT_EQ(selection_->stateForPlaylist("a"), KXPlaylistSelectionStateNone);
}

TEST_F(KXPlaylistsSelectionTest, ResetAllClearsEveryMarkWithTriggerAuto) {
    start();
    selection_->selectPlaylist("a", KXPlaylistSelectionTriggerUser);
    selection_->selectPlaylist("b", KXPlaylistSelectionTriggerUser);
    selection_->deselectPlaylist("c", KXPlaylistSelectionTriggerUser);
    settle();
    listener_.notices.clear();
    selection_->resetAllPlaylists();
    settle();
    // Two selected and one deselected playlist give three notices. Their order is left open, so
    // the loop checks just what they have in common.
    ASSERT_EQ(listener_.notices.size(), 3u);
    for (const auto& [id, trigger, oldState, newState] : listener_.notices) {
        EXPECT_EQ(trigger, KXPlaylistSelectionTriggerAuto);
        EXPECT_EQ(newState, KXPlaylistSelectionStateNone);
    }
    // An optional equals a plain value just when it holds one, so the key must be there with an
    // empty array and not be gone.
    EXPECT_EQ(stored(), StringArray{});
    EXPECT_TRUE(selection_->selectedPlaylists().empty());
    EXPECT_TRUE(selection_->deselectedPlaylists().empty());
}

TEST_F(KXPlaylistsSelectionTest, StoredIdsComeBackSelectedAndDeselectionsDoNot) {
    // Four entries with a duplicate and an empty id; two ids are to remain, in memory and, after
    // the change below, in the stored list.
    settings_->setSelectedPlaylists(StringArray{"p1", "p2", "p1", ""});
    start();
    selection_->deselectPlaylist("p3", KXPlaylistSelectionTriggerUser);
    settle();
    EXPECT_EQ(selection_->selectedPlaylists(), (std::set<std::string>{"p1", "p2"}));
    EXPECT_EQ(stored(), (StringArray{"p1", "p2"}));

    selection_->unregisterListener(&listener_);
    // A second settings object and selection over the same file play the next start of the
    // program. p3 was deselected but not stored, so it comes back without a mark.
    auto reopened = KXMusicSettings::create(platform::UserDefaults::atPath(path_));
    auto restored = KXPlaylistsSelection::initWithSettings(reopened);
    EXPECT_EQ(restored->selectedPlaylists(), (std::set<std::string>{"p1", "p2"}));
    EXPECT_TRUE(restored->deselectedPlaylists().empty());
    // Waits so that no write of this second object is still under way when the test ends.
    reopened->waitForPendingWrites();
}

TEST_F(KXPlaylistsSelectionTest, WithoutSettingsNothingIsStored) {
    // Stored through the fixture's settings as a witness: it has to survive the calls below on a
    // selection that was given no settings.
    settings_->setSelectedPlaylists(StringArray{"kept"});
    settings_->waitForPendingWrites();
    auto selection = KXPlaylistsSelection::initWithSettings(nullptr);
    // The change still counts and returns true, since the mark itself is kept in memory.
    EXPECT_TRUE(selection->selectPlaylist("a", KXPlaylistSelectionTriggerAuto));
    selection->saveSelection();
    selection->resetSavedSelection();
    EXPECT_EQ(stored(), StringArray{"kept"});
    // 7 stands for a trigger without a name of its own, so the fallback text is expected.
    EXPECT_STREQ(KXPlaylistsSelection::debugNameForTrigger(static_cast<KXPlaylistSelectionTrigger>(7)), "Unknown");
}

}  // namespace
