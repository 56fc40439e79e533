// The playlist details screen over the real view models: a user-made
// playlist renamed, filled by dropping files, reordered and emptied by the
// person, each change checked in the user-made store; playlists of a music
// library, ticked ones and ones being filled refuse edits; track statuses,
// their pop-over, the spinner of the track in transfer, lengths with hours.
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"

#include <filesystem>

#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "platform/headless/HeadlessDrawingView.h"
#include "platform/headless/HeadlessFileChooser.h"
#include "platform/headless/HeadlessListView.h"
#include "platform/headless/HeadlessTextField.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/desktop/Music/Sources/PlaylistScreensFixture.h"
#include "tests/support/EntryReasonCases.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace screenstest;
using platform::ui::headless::HeadlessListView;

// Most edits here follow one path: makeUserPlaylist() creates the playlist through the manager,
// show() puts it on the screen, the test acts as a person would, settle() waits for the manager
// and stored() reads the result. The screen keeps the item it was given, so show() is called again
// before an edit that depends on the new order.
class PlaylistDetailsTest : public PlaylistScreensTest {
protected:
    void SetUp() override {
        PlaylistScreensTest::SetUp();
        details = KXTracksViewController::newInstanceWithContext(context);
        details->loadView();
        table()->setViewportHeight(400);
        std::filesystem::create_directories(folder());
    }
    HeadlessListView* table() { return static_cast<HeadlessListView*>(details->tracksTable().get()); }
    KXInternalPlaylistsManager& manager() { return *models.internalPlaylistsManager; }
    std::string folder() { return music() + "/songs"; }
    std::string file(const std::string& name) {
        const std::string path = folder() + "/" + name;
        if (!std::filesystem::exists(path)) testsupport::writeFile(path, "not audio " + name);
        return path;
    }
    // Waits until the manager has finished with playlist ID, so that the store can be read after
    // an edit. ASSERT_TRUE needs a void function, and when it fails it leaves only settle(): the
    // calling test goes on.
    void settle(const std::string& id) {
        ASSERT_TRUE(runUntil([&] { return manager().statusForPlaylist(id) == 0 && !manager().isLoading(); }));
    }
    // A user-made playlist NAME with the files NAMES, as the store and the manager hold it.
    std::string makeUserPlaylist(const std::string& name, const std::vector<std::string>& names) {
        const std::string id = manager().createPlaylist(name)->getId();
        std::vector<std::string> paths;
        for (const auto& n : names) paths.push_back(file(n));
        manager().addTracksToPlaylist(id, paths);
        settle(id);
        return id;
    }
    // The row model of the manager's playlist ID now.
    std::shared_ptr<KXPlaylistItem> itemOf(const std::string& id) {
        // The item is a snapshot, so later edits do not show in it. The playlist is merged with no
        // watch side and no operation, so it reads as one that exists on the computer alone.
        auto local = manager().playlists().getPlaylistWithId(id);
        auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
            Music::MergedPlaylist::create(local, nullptr), true, nullptr);
        return infoOf({playlist})->itemForPlaylistWithId(id);
    }
    void show(const std::string& id) { details->setPlaylistItem(itemOf(id)); }
    // The file names of ID's tracks in the store, in order, and its name.
    std::vector<std::string> stored(const std::string& id, std::string* name = nullptr) {
        // The store is loaded again on each call, so runUntil() can poll this. If no playlist has
        // the id, the result is empty and NAME is left untouched; without NAME that looks the same
        // as a playlist with no tracks.
        store.reload();
        for (const auto& record : store.playlists())
            if (record.description.identity.uniqueIdentifier_ == id) {
                if (name) *name = record.description.name;
                std::vector<std::string> names;
                for (const auto& track : record.tracksInfo)
                    names.push_back(std::filesystem::path(track.sourceInfo.filePath).filename().string());
                return names;
            }
        return {};
    }
    std::string storedName(const std::string& id) {
        std::string name;
        stored(id, &name);
        return name;
    }
    // ROW must have a row view, as the result of rowViewForRow() is dereferenced unchecked; the
    // cast relies on the headless backend.
    platform::ui::headless::HeadlessDrawingView& tracking(size_t row) {
        return static_cast<platform::ui::headless::HeadlessDrawingView&>(*details->rowViewForRow(row)->trackingView());
    }

    std::shared_ptr<KXTracksViewController> details;
};

TEST_F(PlaylistDetailsTest, PersonEditsAUserMadePlaylist) {
    const std::string id = makeUserPlaylist("Mine", {"a.mp3", "b.mp3", "c.mp3"});
    ASSERT_EQ(stored(id), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    show(id);
    EXPECT_TRUE(details->isInternalPlaylist());
    EXPECT_TRUE(details->canEditPlaylist());
    EXPECT_EQ(details->headerTitle()->stringValue(), "Mine");
    EXPECT_FALSE(details->addTracksView()->isHidden());
    EXPECT_EQ(details->addTracksViewTopConstraint(), 0);
    EXPECT_FALSE(details->editNameButton()->isHidden());
    EXPECT_EQ(details->editNameButtonLeadingConstraint(), 20);
    ASSERT_EQ(table()->numberOfRows(), 3u);

    // The row under the mouse shows the move arrows and the remove button.
    ASSERT_TRUE(tracking(1).mouseEnter({100, 10}));
    EXPECT_EQ(details->highlightedTableRow(), 1);
    // The arrows tell where a track can go: row 1 of three can move both ways, row 0 only down,
    // and a row without the mouse shows none.
    EXPECT_EQ(details->objectValueForColumnRow("moveArrows", 1), "arrows");
    EXPECT_FALSE(details->rowViewForRow(1)->removeButton()->isHidden());
    EXPECT_TRUE(details->rowViewForRow(0)->removeButton()->isHidden());
    ASSERT_TRUE(tracking(1).mouseExit());
    ASSERT_TRUE(tracking(0).mouseEnter({100, 10}));
    EXPECT_EQ(details->objectValueForColumnRow("moveArrows", 0), "arrow_down");
    EXPECT_TRUE(details->rowViewForRow(1)->removeButton()->isHidden()) << "the previous row lost its buttons";
    EXPECT_EQ(details->objectValueForColumnRow("moveArrows", 2), std::nullopt);

    // Rename: an empty name keeps the old one; a new one reaches the store.
    ASSERT_TRUE(press(details->editNameButton()));
    auto& title = static_cast<platform::ui::headless::HeadlessTextField&>(*details->headerTitle()->platformField());
    while (!title.text().empty()) title.deleteBackward();
    // Three spaces count as an empty name: the edit ends and the old name stays.
    ASSERT_TRUE(title.type("   "));
    ASSERT_TRUE(title.pressReturn());
    EXPECT_EQ(details->headerTitle()->stringValue(), "Mine");
    EXPECT_FALSE(details->headerTitle()->isEditable());
    ASSERT_TRUE(details->mouseDownOnHeaderTitle());
    // The field opens with the old name and the typing lands after it, so the leading space is
    // what separates "Mine" from "Run" in the stored name.
    ASSERT_TRUE(title.type(" Run \u05E9\u05DC\u05D5\u05DD \U0001F3B6"));
    ASSERT_TRUE(title.pressReturn());
    settle(id);
    EXPECT_EQ(storedName(id), "Mine Run \u05E9\u05DC\u05D5\u05DD \U0001F3B6");
    ASSERT_TRUE(details->mouseDownOnHeaderTitle());
    ASSERT_TRUE(title.type("x"));
    ASSERT_TRUE(title.pressEscape());
    EXPECT_FALSE(details->headerTitle()->isEditable());
    EXPECT_EQ(details->headerTitle()->stringValue(), "Mine Run \u05E9\u05DC\u05D5\u05DD \U0001F3B6")
        << "Escape restores";

    // Reorder by dragging row 0 below row 1; a drop row beyond the end goes to the end.
    ASSERT_TRUE(table()->dragRow(0, 1.7 * KXTrackRowView::kHeight));
    settle(id);
    EXPECT_EQ(stored(id), (std::vector<std::string>{"b.mp3", "a.mp3", "c.mp3"}));
    // Row numbers are counted in the item on the screen, so the new order has to be shown before
    // the next move: row 0 is now b, and sent past the end it gives a, c, b.
    show(id);
    EXPECT_TRUE(details->acceptDrop(0, 1000));
    settle(id);
    EXPECT_EQ(stored(id), (std::vector<std::string>{"a.mp3", "c.mp3", "b.mp3"}));
    EXPECT_FALSE(details->acceptDrop(0, -1));

    // Remove with the hovered row's button.
    show(id);
    ASSERT_TRUE(tracking(1).mouseEnter({100, 10}));
    ASSERT_TRUE(press(details->rowViewForRow(1)->removeButton()));
    settle(id);
    EXPECT_EQ(stored(id), (std::vector<std::string>{"a.mp3", "b.mp3"}));

    // Files and a folder dropped from a file manager, on the table and on the screen.
    show(id);
    std::filesystem::create_directories(folder() + "/album");
    testsupport::writeFile(folder() + "/album/d.mp3", "not audio");
    // One dropped text holds both entries, each on a line ended by CR LF. The folder is replaced
    // by the song in it, so e.mp3 and then d.mp3 are added after a and b.
    ASSERT_TRUE(table()->dropUriList("file://" + file("e.mp3") + "\r\nfile://" + folder() + "/album\r\n", 10));
    EXPECT_TRUE(runUntil([&] { return details->isAddingTracks(); })) << "the flag follows the manager's report";
    EXPECT_FALSE(details->addTracksButton()->isEnabled());
    EXPECT_FALSE(details->canEditPlaylist());
    EXPECT_FALSE(details->progressIndicator()->isHidden());
    settle(id);
    // The manager may be done before the screen has heard of it, so the flag is awaited on its own
    // after settle().
    EXPECT_TRUE(runUntil([&] { return !details->isAddingTracks(); }));
    EXPECT_EQ(stored(id), (std::vector<std::string>{"a.mp3", "b.mp3", "e.mp3", "d.mp3"}));
    show(id);
    auto& screen = static_cast<KXView&>(*details->view());
    // The last value is the operations the source allows: with 1 the screen accepts, with 0
    // further down it refuses. draggingEntered() only answers; the file is added by
    // performDragOperation().
    KXDraggingInfo info{{"file://" + file("f.mp3")}, 5, 5, 1};
    EXPECT_EQ(screen.draggingEntered(info), 1u);
    EXPECT_TRUE(screen.performDragOperation(info));
    settle(id);
    EXPECT_EQ(stored(id).size(), 5u);
    info.sourceOperations = 0;
    EXPECT_EQ(screen.draggingEntered(info), 0u) << "a drag that cannot copy is refused";
}

TEST_F(PlaylistDetailsTest, AddButtonOffersOnlyAudioFiles) {
    const std::string id = makeUserPlaylist("Mine", {"a.mp3"});
    show(id);
    ASSERT_TRUE(press(details->addTracksButton()));
    auto chooser = backend->fileChoosers().back();
    ASSERT_TRUE(chooser->isOpen());
    const auto options = *chooser->openOptions();
    EXPECT_EQ(options.mode, platform::ui::FileChooserMode::Files) << "never folders";
    EXPECT_TRUE(options.allowsMultiple);
    EXPECT_EQ(options.patterns.size(), 14u);
    EXPECT_EQ(options.patterns.front(), "*.mp2");
    // Both files hold plain text and are still added, so a song is taken in here without regard to
    // its contents.
    ASSERT_TRUE(chooser->pick({file("g.mp3"), file("h.wav")}));
    ASSERT_TRUE(runUntil([&] { return stored(id).size() == 3; }));
    EXPECT_EQ(stored(id), (std::vector<std::string>{"a.mp3", "g.mp3", "h.wav"}));
}

TEST_F(PlaylistDetailsTest, OnlyUserMadePlaylistsThatAreNotOnTheWatchCanBeEdited) {
    // A playlist of the music library.
    details->setPlaylistItem(
        infoOf({playlistOf(Kind::InSync, "lib")})->itemForPlaylistWithId(modeltest::playlistId("lib")));
    EXPECT_FALSE(details->isInternalPlaylist());
    EXPECT_TRUE(details->addTracksView()->isHidden());
    EXPECT_EQ(details->addTracksViewTopConstraint(), -44);
    EXPECT_TRUE(details->editNameButton()->isHidden());
    EXPECT_LT(details->editNameButtonLeadingConstraint(), 0);
    ASSERT_TRUE(tracking(0).mouseEnter({100, 10}));
    EXPECT_EQ(details->objectValueForColumnRow("moveArrows", 0), std::nullopt);
    EXPECT_EQ(details->objectValueForColumnRow("removeTrack", 0), std::nullopt);
    EXPECT_FALSE(details->mouseDownOnHeaderTitle());
    EXPECT_FALSE(details->acceptDrop(0, 1));
    EXPECT_FALSE(table()->rowsMovable());
    EXPECT_FALSE(table()->acceptsFileDrops());
    // This drag offers the same operation as the one a user-made playlist accepts, so the refusal
    // comes from the playlist and not from the drag.
    EXPECT_EQ(static_cast<KXView&>(*details->view()).draggingEntered({{"file:///x.mp3"}, 0, 0, 1}), 0u);

    // A user-made playlist ticked for transfer.
    const std::string id = makeUserPlaylist("Mine", {"a.mp3", "b.mp3"});
    // Ticking alone locks the playlist, before any transfer has begun. It is still user-made, so
    // the add bar stays in view, but its button is disabled and the rename button is gone.
    selection->selectPlaylist(id, KXPlaylistSelectionTriggerUser);
    show(id);
    EXPECT_TRUE(details->isInternalPlaylist());
    EXPECT_FALSE(details->canEditPlaylist());
    EXPECT_FALSE(details->addTracksView()->isHidden());
    EXPECT_FALSE(details->addTracksButton()->isEnabled()) << "waiting for upload";
    EXPECT_TRUE(details->editNameButton()->isHidden());
    ASSERT_TRUE(tracking(0).mouseEnter({100, 10}));
    // Called directly, without the button that a locked playlist does not offer, to show that the
    // handler itself refuses.
    details->actionOnTableClick(0, "removeTrack");
    EXPECT_FALSE(details->acceptDrop(1, 0));
    // Gives an edit let through by mistake the time to reach the store; without this wait the
    // comparison could pass too early.
    settle(id);
    EXPECT_EQ(stored(id), (std::vector<std::string>{"a.mp3", "b.mp3"})) << "nothing changed";
    // canEditPlaylist() is right as soon as the selection changes, while the button changes only
    // when the screen hears of it, so the button is awaited.
    selection->resetPlaylist(id, KXPlaylistSelectionTriggerUser);
    EXPECT_TRUE(details->canEditPlaylist());
    ASSERT_TRUE(runUntil([&] { return details->addTracksButton()->isEnabled(); }))
        << "the screen follows the selection";
    EXPECT_FALSE(details->editNameButton()->isHidden());
}

TEST_F(PlaylistDetailsTest, TrackStatusesAndTheirPopover) {
    using namespace modeltest;
    // The number after a name is that track's reader error: "gone" with 1 is a file that cannot be
    // found, which gives the error status and the pop-over text below.
    const auto local = diskPlaylist("p", {{"a"}, {"gone", 1}, {"c"}}, "Mixed");
    // Wraps the same local playlist with a chosen operation, or null for none, so the snapshots
    // below differ only in what is being transferred.
    auto wrap = [&](KXUniversalPlaylistSyncOperationPtr operation) {
        return KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
            Music::MergedPlaylist::create(local, nullptr), true, std::move(operation));
    };
    auto info = infoOf({wrap(nullptr)});
    details->setPlaylistItem(info->itemForPlaylistWithId(playlistId("p")));
    EXPECT_EQ(details->objectValueForColumnRow("status", 0), std::nullopt) << "to upload, not ticked: no status";
    EXPECT_EQ(details->objectValueForColumnRow("status", 1), "TrackStatusError");
    EXPECT_TRUE(details->rowViewForRow(0)->statusButton()->isHidden());

    ASSERT_TRUE(details->rowViewForRow(1));
    backend->setVisibleRectOfView(*details->rowViewForRow(1)->platformView(), platform::ui::Rect{0, 0, 760, 32});
    details->mouseEnteredStatusCell(1);
    ASSERT_TRUE(details->popover());
    EXPECT_TRUE(details->popover()->isAttached());
    EXPECT_EQ(details->popoverController()->text(), "Can\u2019t find file. Tap gear icon then Add Folders.");
    EXPECT_EQ(details->popover()->positioningView(), details->rowViewForRow(1));
    details->mouseExitedStatusCell();
    EXPECT_FALSE(details->popover() && details->popover()->isAttached());

    selection->selectPlaylist(playlistId("p"), KXPlaylistSelectionTriggerUser);
    ASSERT_TRUE(runUntil([&] { return details->objectValueForColumnRow("status", 0) == "TrackStatusEnabled"; }));
    EXPECT_EQ(details->uiStatusForTrack(details->tracks()[0])->statusText, "New Song");

    // The track in transfer shows a spinner and no pop-over.
    Music::SyncServiceOperation::Status status;
    status.tracks.currentTrack = details->tracks()[2]->trackId();
    details->setPlaylistItem(
        infoOf({wrap(KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(1, status))})
            ->itemForPlaylistWithId(playlistId("p")));
    // For the track in transfer the status value is its track id and not an image name;
    // progressCell() uses the same id as the key of the spinner it puts in the row.
    EXPECT_EQ(details->objectValueForColumnRow("status", 2), details->tracks()[2]->trackId());
    ASSERT_TRUE(details->progressCell().indicatorForKey(details->tracks()[2]->trackId()));
    EXPECT_EQ(details->progressCell().viewOfIndicatorForKey(details->tracks()[2]->trackId()),
              details->rowViewForRow(2));
    details->mouseEnteredStatusCell(2);
    EXPECT_FALSE(details->popover() && details->popover()->isAttached());
    // The same playlist without an operation: the spinner's key must go and its view must leave
    // the row. Row 1 never had a spinner, which makes its subview count the measure for row 2.
    details->setPlaylistItem(infoOf({wrap(nullptr)})->itemForPlaylistWithId(playlistId("p")));
    EXPECT_TRUE(details->progressCell().keys().empty());
    EXPECT_EQ(details->rowViewForRow(2)->colorView()->subviewCount(),
              details->rowViewForRow(1)->colorView()->subviewCount())
        << "no spinner left behind";
}

TEST_F(PlaylistDetailsTest, LengthsCountHoursAndWidenTheirColumn) {
    using namespace modeltest;
    Music::LocalPlaylist::Builder builder;
    builder.playlist().description().identity = identity("long", kMachine);
    builder.playlist().description().name = "Long";
    // 13 * 3600 is 46800 seconds, shown as 13:00:00; the 187 of the next track is 3 * 60 + 7,
    // shown as 3:07, with no hours and no zero before the minutes.
    builder.playlist().content().add("a", localTrack(meta("a", 13 * 3600), "Ha", 1000, 0, "/music/a.mp3"));
    builder.playlist().content().add("b", localTrack(meta("b", 187), "Hb", 1000, 0, "/music/b.mp3"));
    auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
        Music::MergedPlaylist::create(builder.buildLocalPlaylist(), nullptr), true, nullptr);
    details->setPlaylistItem(infoOf({playlist})->itemForPlaylistWithId(playlistId("long")));
    EXPECT_EQ(details->objectValueForColumnRow("duration", 0), "13:00:00");
    EXPECT_EQ(details->objectValueForColumnRow("duration", 1), "3:07");
    EXPECT_EQ(details->rowViewForRow(0)->durationLabel()->stringValue(), "13:00:00");
    EXPECT_GE(details->columns().duration.width, KXTrackColumns::kMinDuration);
    EXPECT_EQ(details->objectValueForColumnRow("song", 5), std::nullopt) << "a row past the tracks";
}

}  // namespace

namespace {

// Every entry that names no file that can be sent shows in its row what it
// names, in the words music-library scan says (its test runs the same table
// of cases), the lists scanned and loaded as the music window does; a list
// in UTF-16 without a byte-order mark is read.
TEST_F(PlaylistDetailsTest, EachRowSaysWhatItsEntryNames) {
    const std::string folder = music() + "/reasons";
    std::filesystem::create_directories(folder);
    // A real sound file, unlike the plain text used by the other tests here, since the scan looks
    // at what the entries point to.
    ASSERT_TRUE(audiotest::makeTone(folder + "/" + testsupport::kEntryReasonAudio, 1, 44100, 2, ""));
    const auto cases = testsupport::makeEntryReasonCases(folder);
    settings->setMusicFolders({folder});
    auto& local = context->localPlaylistsManager();
    // The setting travels to the manager through the event loop; a scan started earlier would run
    // without this folder and miss the lists in it.
    ASSERT_TRUE(runUntil([&] {
        return local.settings() && local.settings()->musicFolders == std::vector<std::string>{folder};
    })) << "the folder reaches the scan's settings";
    local.scan();
    // Both are asked, because one scan may be finished while another is still running.
    ASSERT_TRUE(runUntil([&] { return local.isScanned() && !local.isScanning(); }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        Music::LocalPlaylistPtr found;
        // The id of a scanned list is not known here, so it is looked up by name. The lists need
        // different names, as the last match wins.
        for (const auto& [id, playlist] : local.playlists())
            if (playlist->getName() == c.list) found = playlist;
        ASSERT_TRUE(found);
        const auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
            Music::MergedPlaylist::create(found, nullptr), true, nullptr);
        details->setPlaylistItem(infoOf({playlist})->itemForPlaylistWithId(playlist->playlistId()));
        ASSERT_EQ(details->tracks().size(), 1u);
        const auto status = details->uiStatusForTrack(details->tracks()[0]);
        // A case without a text expects nothing to be said: a null status and a status without
        // text both compare as nullopt.
        EXPECT_EQ(status ? status->statusText : std::nullopt, c.windowText);
    }
}

}  // namespace
