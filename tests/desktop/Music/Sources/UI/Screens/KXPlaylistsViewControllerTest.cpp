// The playlists list over the real view models: rows per snapshot, in place
// or reloaded, the check box a person ticks, the placeholder around a
// refresh, refresh and cancel with their events, opening a playlist,
// making a user-made playlist, the first-run hint, and names that do not fit.
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsViewController.h"

#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "platform/headless/HeadlessListView.h"
#include "tests/desktop/Music/Sources/PlaylistScreensFixture.h"

namespace {

using namespace screenstest;
using platform::ui::headless::HeadlessListView;

// Records what the controller reports. The ids keep the order of the clicks, so comparing the
// whole vector also catches a missing or a second call.
struct Opened : KXPlaylistsViewControllerDelegate {
    std::vector<std::string> ids;
    int settingsAsked = 0;
    void playlistsViewControllerDidSelectPlaylistWithId(KXPlaylistsViewController&, const std::string& id) override {
        ids.push_back(id);
    }
    void playlistsViewControllerShowMusicSettings(KXPlaylistsViewController&) override { ++settingsAsked; }
};

class PlaylistsListTest : public PlaylistScreensTest {
protected:
    void SetUp() override {
        PlaylistScreensTest::SetUp();
        list = KXPlaylistsViewController::newInstanceWithContext(context);
        list->setDelegate(&opened);
        list->loadView();
        table()->setViewportHeight(400);
    }
    HeadlessListView* table() { return static_cast<HeadlessListView*>(list->playlistsTable().get()); }
    // The file name of the image on ROW's check box, cut after the last slash:
    // "icons/CheckboxWaiting.svg" gives "CheckboxWaiting.svg". Without a slash rfind() returns
    // npos, npos + 1 wraps to 0 and the whole path comes back. An empty result can mean no cell or
    // a hidden button, so expecting "" does not by itself prove that the row exists.
    std::string checkbox(size_t row) {
        const auto cell = list->cellViewForRow(row);
        if (!cell || cell->statusView()->imageButton()->isHidden()) return "";
        const auto& path = cell->statusView()->imageButton()->image().path;
        return path.substr(path.rfind('/') + 1);
    }

    // Declared before the list, so it is destroyed after it: the controller is given a bare
    // pointer to this object.
    Opened opened;
    std::shared_ptr<KXPlaylistsViewController> list;
};

TEST_F(PlaylistsListTest, ShowsOneRowPerPlaylistWithItsCheckbox) {
    EXPECT_EQ(list->headerLabel()->stringValue(), "PLAYLISTS");
    EXPECT_EQ(list->placeholderTitleLabel()->stringValue(), "No Playlists Found");
    EXPECT_EQ(list->placeholderButton()->title(), "ADD FOLDER");
    // Row i shows the i-th playlist given here, each of a different kind, and the checks below
    // rely on that order.
    list->setData(
        infoOf({playlistOf(Kind::New, "n", "Road Trip"), playlistOf(Kind::Uploading, "u"),
                playlistOf(Kind::Deleting, "d"), playlistOf(Kind::InSync, "s"), playlistOf(Kind::Unusable, "x")}));
    ASSERT_EQ(table()->numberOfRows(), 5u);
    const auto first = list->cellViewForRow(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->playlistNameLabel()->stringValue(), "Road Trip");
    EXPECT_EQ(first->playlistInfoLabel()->stringValue(), "2 Songs");
    EXPECT_EQ(checkbox(0), "CheckboxInactive.svg");
    EXPECT_EQ(checkbox(1), "CheckboxWaiting.svg");
    EXPECT_TRUE(list->cellViewForRow(1)->statusView()->isShowingSmallSpinner());
    EXPECT_EQ(checkbox(2), "") << "a removal shows the large spinner in place of the box";
    EXPECT_EQ(checkbox(3), "CheckboxTransferred.svg");
    EXPECT_EQ(list->cellViewForRow(4)->playlistStatusLabel()->stringValue(), "");

    // A new snapshot of the same count updates the rows in place; another count reloads.
    const size_t made = table()->rowViewsMade();
    // The same five ids in the same order. Row 0 goes from New to InSync under a new name, which
    // has to show both in its label and in its box.
    list->setData(infoOf({playlistOf(Kind::InSync, "n", "Renamed"), playlistOf(Kind::Uploading, "u"),
                          playlistOf(Kind::Deleting, "d"), playlistOf(Kind::InSync, "s"), playlistOf(Kind::New, "x")}));
    EXPECT_EQ(table()->rowViewsMade(), made);
    EXPECT_EQ(list->cellViewForRow(0), first) << "the same row view";
    EXPECT_EQ(first->playlistNameLabel()->stringValue(), "Renamed");
    EXPECT_EQ(checkbox(0), "CheckboxTransferred.svg");
    list->setData(infoOf({playlistOf(Kind::New, "only")}));
    EXPECT_EQ(table()->numberOfRows(), 1u);
    EXPECT_EQ(list->cellViewForRow(0)->playlistNameLabel()->stringValue(), "only");
}

TEST_F(PlaylistsListTest, TickingARowMarksItAndClosesTheHintForGood) {
    const auto playlist = playlistOf(Kind::New, "n");
    list->setData(infoOf({playlistOf(Kind::Deleting, "d"), playlist}));
    list->setIsActive(true);
    ASSERT_TRUE(list->playlistsHintPopover());
    EXPECT_TRUE(list->playlistsHintPopover()->isAttached());
    EXPECT_EQ(list->playlistsHintPopover()->positioningView(), list->cellViewForRow(1)->statusView())
        << "the first row with a check box: a removal's row shows a spinner";
    auto content = std::static_pointer_cast<KXGetStartedPopoverViewController>(
        list->playlistsHintPopover()->contentViewController());
    EXPECT_EQ(content->titleLabel()->stringValue(), "Let's Get Started");
    EXPECT_EQ(content->descriptionLabel()->stringValue(),
              "Check/uncheck playlists to transfer to watch. Sync will begin automatically.");

    ASSERT_TRUE(press(list->cellViewForRow(1)->statusView()->imageButton()));
    EXPECT_TRUE(selection->isPlaylistSelected(playlist->playlistId()));
    // The press reaches the selection at once, but the stored hint flag is awaited by running the
    // event loop, and the pop-over is checked only after it.
    ASSERT_TRUE(runUntil([&] { return settings->isPlaylistsHintShown(); }));
    EXPECT_FALSE(list->playlistsHintPopover()->isAttached());
    EXPECT_EQ(checkbox(1), "CheckboxWaiting.svg") << "the row follows the selection";
    // While the hint is still due it follows this switch, as the next test shows, so going off and
    // on would bring it back if the stored flag were ignored.
    list->setIsActive(false);
    list->setIsActive(true);
    EXPECT_FALSE(list->playlistsHintPopover()->isAttached()) << "it never comes back";
}

TEST_F(PlaylistsListTest, HintFollowsActivityAndClosesWithItsButton) {
    list->setData(infoOf({playlistOf(Kind::Deleting, "d")}));
    list->setIsActive(true);
    EXPECT_FALSE(list->playlistsHintPopover() && list->playlistsHintPopover()->isAttached())
        << "no row with a check box";
    // The list is still active, so a snapshot with a check box is enough to open the hint without
    // another setIsActive().
    list->setData(infoOf({playlistOf(Kind::InSync, "s")}));
    ASSERT_TRUE(list->playlistsHintPopover()->isAttached());
    list->setIsActive(false);
    EXPECT_FALSE(list->playlistsHintPopover()->isAttached());
    list->setIsActive(true);
    auto content = std::static_pointer_cast<KXGetStartedPopoverViewController>(
        list->playlistsHintPopover()->contentViewController());
    ASSERT_TRUE(press(content->closeButton()));
    EXPECT_TRUE(settings->isPlaylistsHintShown());
    EXPECT_FALSE(list->playlistsHintPopover()->isAttached());
}

TEST_F(PlaylistsListTest, PlaceholderWaitsForTheRefreshToEnd) {
    // The placeholder needs two things: no playlists, and permission through
    // setCanShowPlaceholder(). The table is hidden for an empty list even before that permission
    // comes.
    list->setData(infoOf({}));
    EXPECT_FALSE(list->isPlaceholderShown()) << "not allowed yet";
    EXPECT_TRUE(list->playlistsTableContainer()->isHidden());
    list->setCanShowPlaceholder(true);
    EXPECT_TRUE(list->isPlaceholderShown());
    list->setData(infoOf({playlistOf(Kind::New, "n")}));
    EXPECT_FALSE(list->isPlaceholderShown());
    EXPECT_FALSE(list->playlistsTableContainer()->isHidden());

    // A refresh: the button cancels it; an empty snapshot meanwhile changes nothing.
    testsupport::writeFile(music() + "/mix/a.mp3", "not audio");
    testsupport::writeFile(music() + "/mix/mix.m3u", "#EXTM3U\na.mp3\n");
    // Gives the refresh something to scan. What it finds does not reach this list, which shows
    // what setData() passes, so the list is still empty once the refresh has ended.
    settings->setMusicFolders({music()});
    refresh->setIsActive(true);
    struct During : KXMusicRefreshManagerListener {
        // Must be assigned before the listener is registered: refreshManagerDidBeginRefresh()
        // calls it unchecked, and calling an empty std::function throws.
        std::function<void()> began;
        void refreshManagerDidBeginRefresh(KXMusicRefreshManager&) override { began(); }
        void refreshManagerDidEndRefresh(KXMusicRefreshManager&) override {}
    } during;
    // Starts as true so that a listener that is never called cannot satisfy the check below;
    // likewise an empty imageDuring means that no refresh has begun yet.
    bool placeholderDuring = true;
    std::string imageDuring;
    // Samples the screen inside the begin notification, because a short refresh can be over before
    // the test looks again. The empty snapshot set here is also the one that brings the
    // placeholder up when the refresh ends.
    during.began = [&] {
        list->setData(infoOf({}));
        placeholderDuring = list->isPlaceholderShown();
        imageDuring = list->refreshButton()->image().path;
    };
    refresh->registerListener(&during);
    ASSERT_TRUE(press(list->refreshButton()));
    ASSERT_TRUE(runUntil([&] { return !imageDuring.empty(); }));
    EXPECT_FALSE(placeholderDuring);
    EXPECT_NE(imageDuring.find("NSStopProgressFreestandingTemplate"), std::string::npos);
    ASSERT_TRUE(runUntil([&] { return !refresh->isRefreshing(); }));
    // The manager was given the address of a local, so it has to let go of it before the test
    // returns.
    refresh->unregisterListener(&during);
    EXPECT_TRUE(list->isPlaceholderShown()) << "shown once the refresh ended";
    EXPECT_NE(list->refreshButton()->image().path.find("Refresh"), std::string::npos);
    EXPECT_TRUE(list->refreshButton()->isEnabled());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (KXMusicAnalyticsEvent{"Playlist List View", "List Spinner | Start", "Viewed", ""}));

    ASSERT_TRUE(press(list->placeholderButton()));
    EXPECT_EQ(opened.settingsAsked, 1);
    // No refresh is running here, yet the cancel still records its event.
    list->cancelPlaylistsRefresh(nullptr);
    EXPECT_EQ(events.back(), (KXMusicAnalyticsEvent{"Playlist List View", "List Spinner | Cancel", "Tapped", ""}));
}

TEST_F(PlaylistsListTest, OpensTheClickedPlaylistAndMakesUserMadeOnes) {
    const auto a = playlistOf(Kind::New, "a"), b = playlistOf(Kind::InSync, "b");
    list->setData(infoOf({a, b}));
    ASSERT_TRUE(table()->clickRow(1));
    EXPECT_EQ(opened.ids, (std::vector<std::string>{b->playlistId()}));

    ASSERT_TRUE(press(list->createPlaylistButton()));
    ASSERT_TRUE(press(list->createPlaylistButton()));
    // The presses write through the screen's own models, so the store is read again before its
    // playlists are listed. The number in the name goes up with each playlist made.
    store.reload();
    std::vector<std::string> names;
    for (const auto& record : store.playlists()) names.push_back(record.description.name);
    EXPECT_EQ(names, (std::vector<std::string>{"New Playlist #1", "New Playlist #2"}));
}

TEST_F(PlaylistsListTest, NamesThatDoNotFitStayInTheirLabel) {
    const std::string names[] = {std::string(10000, 'W'), "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
                                 "\U0001F3B6\U0001F525 Party \U0001F483\U0001F3FD", ""};
    std::vector<KXUniversalPlaylistPtr> playlists;
    for (size_t i = 0; i < std::size(names); ++i)
        playlists.push_back(playlistOf(Kind::New, "p" + std::to_string(i), names[i]));
    list->setData(infoOf(playlists));
    for (size_t i = 0; i < std::size(names); ++i) {
        const auto cell = list->cellViewForRow(i);
        ASSERT_TRUE(cell) << i;
        // From left to right a row holds artwork, name and check box: the label has to start at or
        // after the artwork's right edge and end at or before the box's left edge, whatever the
        // text.
        const auto label = cell->playlistNameLabel()->frame(), box = cell->statusView()->frame();
        EXPECT_LE(label.x + label.width, box.x) << "the name ends before the check box: " << i;
        EXPECT_GE(label.x, cell->artworkView()->frame().x + cell->artworkView()->frame().width) << i;
    }
    EXPECT_EQ(list->cellViewForRow(0)->playlistNameLabel()->stringValue().size(), 10000u);
}

TEST_F(PlaylistsListTest, AnErrorChangeRedrawsTheRows) {
    list->setData(infoOf({playlistOf(Kind::New, "n")}));
    ASSERT_TRUE(list->cellViewForRow(0));
    EXPECT_TRUE(list->cellViewForRow(0)->statusView()->imageButtonAction()->baseAction()) << "ticking is allowed";
    errors().setCurrentError(KXMusicErrorDeviceDisconnected);
    // The row is asked for anew, because the redraw may have put another view in its place. No
    // setData() comes in between: the error alone takes the ticking action away.
    ASSERT_TRUE(list->cellViewForRow(0));
    EXPECT_FALSE(list->cellViewForRow(0)->statusView()->imageButtonAction()->baseAction())
        << "the rows were drawn again: no upload while the watch is gone";
}

}  // namespace
