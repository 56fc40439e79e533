// The playlists list and the playlist details screen on real GTK windows
// under Xvfb, one screenshot of each state they draw (kept under
// test-artifacts/shell/): every check box state with the "Let's Get
// Started" hint, the "No Playlists Found" placeholder, names that do not
// fit, a user-made playlist in edit with a track's status pop-over, and a
// playlist of the music library.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "desktop/Music/Sources/UI/KXPlaylistsViewController.h"
#include "desktop/Music/Sources/UI/KXTracksViewController.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/Sources/UI/PlaylistScreensFixture.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/platform/gtk/XTestMouse.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace std::chrono_literals;
using namespace screenstest;

// Joins the GTK window fixture with the rig that supplies the models and playlist builders. The
// tests build a controller, give it data, put its view in a window with show() and capture the
// result with keep(). The using-declaration settles that a plain runUntil in the tests means the
// GTK fixture's one.
class PlaylistScreensGtkTest : public gtktest::GtkTest, public ScreenRig {
protected:
    using gtktest::GtkTest::runUntil;
    // Shows VIEW in a window of SIZE and waits until it is drawn.
    std::shared_ptr<platform::ui::Window> show(const std::shared_ptr<KXBaseView>& view, int width, int height,
                                               const std::string& title) {
        auto window = backend->createWindow({{60, 60, width, height}, title, true, false});
        window->setContentView(view->platformView());
        window->makeKeyAndOrderFront();
        // Mapping and painting happen in the event loop, so it must turn before anything is read
        // off the screen. This is a fixed time, not a condition; tests that depend on a pop-over
        // still wait for it themselves.
        platform::EventLoop::main().runFor(600ms);
        return window;
    }
    // Measures the label over its whole frame as it stands on the screen, so the window must be
    // shown and the latest text painted before the call.
    double contrastOnWhite(const KXTextField& label) const {
        const auto frame = label.frame();
        return contrastOfView(*label.platformView(), {double(frame.width), double(frame.height)}, 0xFFFFFF);
    }
    void keep(const std::string& name) {
        // Lets the last changes be painted, so callers can capture straight after changing the
        // view.
        platform::EventLoop::main().runFor(300ms);
        // The returned pixbuf belongs to the caller and is released here; a null result has
        // nothing to release.
        if (GdkPixbuf* shot = keepScreenshot(name)) g_object_unref(shot);
    }
};

// One controller and one window go through three sets of data in turn, so each screenshot also
// depends on the list replacing the rows of the set before.
TEST_F(PlaylistScreensGtkTest, PlaylistsListInEveryState) {
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({360, 820});
    list->loadView();
    // These two are made ahead of the others because their ids are needed for the marks. The state
    // drawn comes from the kind together with the mark: a new playlist that is selected waits for
    // upload, one found only on the watch that is deselected waits for removal. Both marks are set
    // before the list gets its data.
    const auto waiting = playlistOf(Kind::New, "w", "Ticked, waiting for upload");
    const auto leaving = playlistOf(Kind::WatchOnly, "r", "Unticked, waiting for removal");
    selection->selectPlaylist(waiting->playlistId(), KXPlaylistSelectionTriggerAuto);
    selection->deselectPlaylist(leaving->playlistId(), KXPlaylistSelectionTriggerAuto);
    list->setData(infoOf({playlistOf(Kind::New, "n", "Road Trip"), playlistOf(Kind::Unusable, "x", "Nothing to upload"),
                          playlistOf(Kind::Uploading, "u", "Uploading"), playlistOf(Kind::Deleting, "d", "Removing"),
                          waiting, leaving, playlistOf(Kind::InSync, "s", "On the watch"),
                          playlistOf(Kind::Modified, "m", "Changed here"),
                          playlistOf(Kind::Incomplete, "i", "A song failed to transfer")}));
    list->setIsActive(true);
    auto window = show(list->view(), 360, 820, "Playlists");
    // Attachment is asserted at once because the next line uses the pop-over; its visibility comes
    // through the event loop and is waited for.
    ASSERT_TRUE(list->playlistsHintPopover() && list->playlistsHintPopover()->isAttached());
    EXPECT_TRUE(runUntil([&] { return list->playlistsHintPopover()->isVisible(); }));
    keep("music-playlists-states-and-hint.png");

    // The first name, 10,000 wide letters, is far longer than a 360-pixel list can show. The
    // others bring right-to-left text and emoji into the same rows.
    list->setData(
        infoOf({playlistOf(Kind::New, "long", std::string(10000, 'W')),
                playlistOf(Kind::InSync, "rtl",
                           "\u05E9\u05D9\u05E8\u05D9\u05DD \u05DC\u05D3\u05E8\u05DA \u0623\u063A\u0627\u0646\u064A"),
                playlistOf(Kind::Modified, "emoji",
                           "\U0001F3B6\U0001F525 Party \U0001F483\U0001F3FD\U0001F57A mix \U0001F389")}));
    list->setIsActive(false);
    keep("music-playlists-long-names.png");

    list->setData(infoOf({}));
    list->setCanShowPlaceholder(true);
    ASSERT_TRUE(list->isPlaceholderShown());
    keep("music-playlists-placeholder.png");
    // The window closes while the controller behind its view still exists. Without the explicit
    // reset, the window variable, declared later, would be destroyed before the list.
    window->close();
    list.reset();
}

// The explanatory texts, the hint's description and the placeholder's, stand
// at least 4.5:1 against the white they lie on, measured on the screen.
TEST_F(PlaylistScreensGtkTest, ExplanatoryTextsAreReadable) {
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({360, 420});
    list->loadView();
    list->setData(infoOf({playlistOf(Kind::New, "n", "Road Trip")}));
    list->setIsActive(true);
    auto window = show(list->view(), 360, 420, "Playlists");
    const auto& hint = list->playlistsHintPopover();
    ASSERT_TRUE(hint && runUntil([&] { return hint->isVisible(); }));
    // The pop-over hands out its content under a more general type, so the cast is checked before
    // the label is taken from it.
    const auto content = std::dynamic_pointer_cast<KXGetStartedPopoverViewController>(hint->contentViewController());
    ASSERT_TRUE(content);
    const auto& description = *content->descriptionLabel();
    platform::EventLoop::main().runFor(300ms);  // drawn
    // An expectation, not an assertion, so a low ratio here still lets the placeholder be measured
    // below.
    EXPECT_GE(contrastOnWhite(description), 4.5) << "the hint's description";

    list->setData(infoOf({}));
    list->setCanShowPlaceholder(true);
    ASSERT_TRUE(list->isPlaceholderShown());
    const auto& placeholder = *list->placeholderDescriptionLabel();
    platform::EventLoop::main().runFor(300ms);
    EXPECT_GE(contrastOnWhite(placeholder), 4.5) << "the placeholder's description";
    window->close();
    list.reset();
}

// A row a person clicks on shows every text white on the selection's blue,
// each at least 4.5:1 against it.
TEST_F(PlaylistScreensGtkTest, TheSelectedRowsTextsStayReadable) {
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({360, 300});
    list->loadView();
    list->setData(infoOf({playlistOf(Kind::Modified, "m", "Changed here"),
                          playlistOf(Kind::Incomplete, "i", "A song failed to transfer")}));
    auto window = show(list->view(), 360, 300, "Playlists");
    gtktest::XTestMouse mouse;
    for (size_t row : {size_t(0), size_t(1)}) {
        const auto cell = list->cellViewForRow(row);
        ASSERT_TRUE(cell);
        // The mouse works in screen coordinates, so the offsets count from the cell's corner on
        // the screen. With a corner at (70, 100), the click lands at (190, 112) and the background
        // is sampled at (74, 104).
        const auto corner = backend->screenPointOfView(*cell->platformView(), {0, 0});
        ASSERT_TRUE(corner);
        mouse.clickAt(int(corner->x) + 120, int(corner->y) + 12);
        // Keeps the last sampled pixel, which becomes the background for the measurements below.
        // White means the row is not yet drawn as selected, and 0 is the starting value, so
        // neither ends the wait. Within this loop the name hides the rig's selection model.
        guint32 selection = 0;
        ASSERT_TRUE(runUntil([&] {
            selection = screenPixel(int(corner->x) + 4, int(corner->y) + 4);
            return selection != 0xFFFFFF && selection != 0;
        })) << "row " << row << " never showed selected";
        platform::EventLoop::main().runFor(200ms);
        for (const auto& label : {cell->playlistNameLabel(), cell->playlistInfoLabel(), cell->playlistStatusLabel()}) {
            // An empty label has no text to measure.
            if (label->stringValue().empty()) continue;
            const auto at = backend->screenPointOfView(*label->platformView(), {0, 0});
            ASSERT_TRUE(at);
            GdkPixbuf* area = screenArea(int(at->x), int(at->y), label->frame().width, label->frame().height);
            ASSERT_TRUE(area);
            // Compares with the colour sampled from this row, not a fixed blue, so the check holds
            // for whatever shade is drawn.
            EXPECT_GE(strongestContrast(area, selection), 4.5) << "\"" << label->stringValue() << "\" on the selection";
            g_object_unref(area);
        }
    }
    // Taken after the loop, so the second row is the one clicked last.
    keep("music-playlists-selected-row.png");
    window->close();
    list.reset();
}

TEST_F(PlaylistScreensGtkTest, PlaylistDetailsOfAUserMadePlaylistInEdit) {
    auto& manager = *models.internalPlaylistsManager;
    const std::string folder = music() + "/songs";
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (const char* name : {"Intro.mp3", "Second song.mp3", "Third.mp3", "Last one.mp3"}) {
        paths.push_back(folder + "/" + name);
        // Placeholder text is enough here: the test needs files at these paths, not playable
        // sound.
        testsupport::writeFile(paths.back(), "not audio");
    }
    const std::string id = manager.createPlaylist("Evening Run \U0001F3C3")->getId();
    manager.addTracksToPlaylist(id, paths);
    // The playlist is fetched only after the manager has finished with the added tracks; fetched
    // earlier, it could lack them.
    ASSERT_TRUE(runUntil([&] { return manager.statusForPlaylist(id) == 0 && !manager.isLoading(); }));
    auto local = manager.playlists().getPlaylistWithId(id);
    // Only the local side is given, with no counterpart to merge, and no operation is under way.
    auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
        Music::MergedPlaylist::create(local, nullptr), true, nullptr);

    auto details = KXTracksViewController::newInstanceWithModels(models);
    details->setSize({760, 420});
    details->loadView();
    details->setPlaylistItem(infoOf({playlist})->itemForPlaylistWithId(id));
    auto window = show(details->view(), 760, 420, "Playlist");
    // Asserted because the name edit below makes sense only for an editable playlist.
    ASSERT_TRUE(details->canEditPlaylist());
    // The handlers are called directly instead of moving a real pointer. Rows count from zero, so
    // 3 is the last of the four tracks, and its status cell brings up the pop-over awaited next.
    details->mouseOverTableRow(0);
    details->actionEditNameButtonClick(nullptr);
    details->mouseEnteredStatusCell(3);
    EXPECT_TRUE(runUntil([&] { return details->popover() && details->popover()->isVisible(); }));
    keep("music-playlist-details-edit.png");
    window->close();
    details.reset();
}

TEST_F(PlaylistScreensGtkTest, PlaylistDetailsOfALibraryPlaylist) {
    using namespace modeltest;
    Music::LocalPlaylist::Builder builder;
    builder.playlist().description().identity = identity("lib", kMachine);
    builder.playlist().description().name = "Library favourites";
    // The source type sets this playlist apart from the user-made one; the details must refuse
    // editing for it.
    builder.playlist().description().sourceType = Music::ITUNES_SOURCE;
    // The lengths cover the steps of a duration: 187 s is 3:07, 3599 s is 59:59, 3600 s is exactly
    // one hour and 13 * 3600 is 46,800 s, or 13 hours.
    const std::pair<const char*, uint32_t> songs[] = {{"Morning", 187}, {"A very long live recording", 13 * 3600},
                                                      {"\u05E9\u05D9\u05E8", 3599}, {"\U0001F3B8 Riff", 3600}};
    // Each title also yields the track's key, its "H" string and its path, so titles must differ:
    // "Morning" gives "HMorning" and /music/Morning.mp3. No such files are created.
    for (const auto& [title, seconds] : songs)
        builder.playlist().content().add(title, localTrack(meta(title, seconds), std::string("H") + title, 1000, 0,
                                                           std::string("/music/") + title + ".mp3"));
    auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
        Music::MergedPlaylist::create(builder.buildLocalPlaylist(), nullptr), true, nullptr);
    selection->selectPlaylist(playlist->playlistId(), KXPlaylistSelectionTriggerAuto);
    auto details = KXTracksViewController::newInstanceWithModels(models);
    details->setSize({760, 360});
    details->loadView();
    details->setPlaylistItem(infoOf({playlist})->itemForPlaylistWithId(playlist->playlistId()));
    auto window = show(details->view(), 760, 360, "Playlist");
    EXPECT_FALSE(details->canEditPlaylist());
    keep("music-playlist-details-library.png");
    window->close();
    details.reset();
}

}  // namespace
