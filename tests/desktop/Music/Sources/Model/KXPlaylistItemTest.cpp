// The row model's state, click action, extra status and permissions for
// each kind of playlist, mark, connection and music error.

#include "desktop/Music/Sources/Model/KXPlaylistItem.h"

#include <gtest/gtest.h>

#include "desktop/Music/Sources/Model/KXAllPlaylistsLoaderOperation.h"
#include "tests/desktop/Music/Sources/Model/ModelTestData.h"

using namespace modeltest;

namespace {

// Any value but None is a music error. Disconnected and Interrupted also count as connection
// errors, while StorageFull leaves the connection good.
enum class Error { None, Disconnected, Interrupted, StorageFull };

struct FakeEnvironment : KXPlaylistItemEnvironment {
    std::shared_ptr<KXPlaylistsSelection> selection = KXPlaylistsSelection::initWithSettings(nullptr);
    bool connected = true;
    Error error = Error::None;
    // Null until a test sets it. The table test leaves it null and sees a cancel through the
    // recorded ids instead.
    Music::SyncServiceOperationPtr operation;

    KXPlaylistsSelection& playlistsSelection() override { return *selection; }
    bool isDeviceConnected() const override { return connected; }
    bool hasMusicError() const override { return error != Error::None; }
    bool isStorageFullError() const override { return error == Error::StorageFull; }
    bool hasConnectionError() const override { return error == Error::Disconnected || error == Error::Interrupted; }
    Music::SyncServiceOperationPtr currentSyncOperation() const override { return operation; }
    // As the sync manager: the running upload of PLAYLISTID stops.
    void cancelUploadOfPlaylist(const std::string& playlistId) override {
        cancelled.push_back(playlistId);
        if (operation && operation->getPlaylistId() == playlistId) operation->cancel();
    }
    std::vector<std::string> cancelled;
};

enum class Kind {
    NewUsable,     // only here, something to upload
    NewUnusable,   // only here, every file missing
    InSync,        // on both, in sync
    Modified,      // on both, a track added here
    Incomplete,    // on both, a watch file missing
    MissingFiles,  // on both, a local file missing
    WatchOnly,     // only on the watch, verified
    WatchOnlyUnverified,
    Uploading,
    Deleting,
};
enum class Mark { None, Selected, Deselected };
enum class Click { Nothing, Select, Cancel, Reset, Deselect };

// The watch copy usually holds a and b, so the local entries decide the kind: a and b give InSync,
// an added c gives Modified.
KXUniversalPlaylistPtr makePlaylist(Kind kind) {
    const auto watch = watchPlaylist("p", {"a", "b"});
    // A null copy is one that does not exist, and operation 0 means no sync operation is running.
    // Below, 1 is passed for an upload and 2 for a deletion.
    auto wrap = [](const Music::LocalPlaylistPtr& local, const Music::RemotePlaylistPtr& remote, bool verified = true,
                   int operation = 0) {
        return KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
            Music::MergedPlaylist::create(local, remote), verified,
            operation ? KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(operation, {}) : nullptr);
    };
    switch (kind) {
        case Kind::NewUsable: return wrap(diskPlaylist("p", {{"a"}}), nullptr);
        // Reader error 1 on the one track leaves nothing to upload, whereas MissingFiles below
        // still has b and stays uploadable.
        case Kind::NewUnusable: return wrap(diskPlaylist("p", {{"a", 1}}), nullptr);
        case Kind::InSync: return wrap(diskPlaylist("p", {{"a"}, {"b"}}), watch);
        case Kind::Modified: return wrap(diskPlaylist("p", {{"a"}, {"b"}, {"c"}}), watch);
        case Kind::Incomplete:
            // Both copies list track a, but the watch's entry has 0 where watchTrack passes 1000,
            // and a false flag at the end. The difference therefore lies in the watch's file, not
            // in the track lists.
            return wrap(diskPlaylist("p", {{"a"}}),
                        remotePlaylist("p", identity("p"), "/personal/p/playlist.jspf",
                                       {{"a", remoteTrack(meta("a", 60), "Ha", "/personal/p/Ha.sbc", 0, false)}}));
        case Kind::MissingFiles: return wrap(diskPlaylist("p", {{"a", 1}, {"b"}}), watch);
        case Kind::WatchOnly: return wrap(nullptr, watch);
        case Kind::WatchOnlyUnverified: return wrap(nullptr, watch, false);
        // The local copy lacks b, so the copies differ and an uploading row is expected to show
        // Updated. Deleting has no local copy, hence its NotFound.
        case Kind::Uploading: return wrap(diskPlaylist("p", {{"a"}}), watch, true, 1);
        case Kind::Deleting: return wrap(nullptr, watch, true, 2);
    }
    return nullptr;
}

// What ACTION did to the selection of ID.
Click clickOf(const std::shared_ptr<KXBlockAction>& action, FakeEnvironment& environment, const std::string& id) {
    if (!action) return Click::Nothing;
    // The state is read on both sides of the click because the end state alone is ambiguous: None
    // after Deselected is a reset, None after None is no change.
    const auto before = environment.selection->stateForPlaylist(id);
    action->performAction(nullptr);
    const auto after = environment.selection->stateForPlaylist(id);
    // Checked before the comparison below, since cancelling an unmarked upload leaves None on both
    // sides and would read as Nothing. The list must hold this id exactly once and the mark must
    // be gone: a ticked upload that stays Selected yields Nothing and fails its row.
    if (environment.cancelled == std::vector<std::string>{id})
        return after == KXPlaylistSelectionStateNone ? Click::Cancel : Click::Nothing;
    if (after == before) return Click::Nothing;
    if (after == KXPlaylistSelectionStateSelected) return Click::Select;
    if (after == KXPlaylistSelectionStateDeselected) return Click::Deselect;
    return Click::Reset;
}

}  // namespace

// Each row sets up one playlist and states the five answers expected of its item. A mark turns the
// state into a waiting one while the watch is connected: InSync with Deselected gives
// WaitingForRemoval, but Synced when disconnected. A running operation outranks the mark, so a
// ticked upload remains Uploading.
TEST(KXPlaylistItemTest, StateActionAndStatus) {
    struct Case {
        const char* name;
        Kind kind;
        Mark mark;
        // Gates the click and the effect of a mark, not the permissions: "modified, unticked,
        // disconnected" has no error, so it keeps both permissions although its click does
        // nothing.
        bool connected;
        // A connection error takes away the click and both permissions even while connected is
        // true, as "modified, transfer interrupted" shows. StorageFull does not: a new playlist
        // can still be ticked and uploaded.
        Error error;
        // False passes null storage info; a new playlist then offers neither a click nor an
        // upload.
        bool storageKnown;
        KXPlaylistSyncState state;
        Click click;
        KXPlaylistExtraStatus extra;
        // Uploading wants usable local tracks and a watch copy that is absent or differs, so
        // InSync and WatchOnly expect false. Deleting wants a watch copy, which a new playlist
        // lacks.
        bool canUpload, canDelete;
    } cases[] = {
        // clang-format off
        {"new",                               Kind::NewUsable,    Mark::None,       true,  Error::None,         true,  KXPlaylistSyncStateNotSelected,       Click::Select,   KXPlaylistExtraStatusNone,     true,  false},
        {"new, storage not read yet",         Kind::NewUsable,    Mark::None,       true,  Error::None,         false, KXPlaylistSyncStateNotSelected,       Click::Nothing,  KXPlaylistExtraStatusNone,     false, false},
        {"new, watch disconnected",           Kind::NewUsable,    Mark::None,       false, Error::Disconnected, true,  KXPlaylistSyncStateNotSelected,       Click::Nothing,  KXPlaylistExtraStatusNone,     false, false},
        {"new, storage full",                 Kind::NewUsable,    Mark::None,       true,  Error::StorageFull,  true,  KXPlaylistSyncStateNotSelected,       Click::Select,   KXPlaylistExtraStatusNone,     true,  false},
        {"new, nothing usable",               Kind::NewUnusable,  Mark::None,       true,  Error::None,         true,  KXPlaylistSyncStateNone,              Click::Nothing,  KXPlaylistExtraStatusNone,     false, false},
        {"new, ticked",                       Kind::NewUsable,    Mark::Selected,   true,  Error::None,         true,  KXPlaylistSyncStateWaitingForUpload,  Click::Reset,    KXPlaylistExtraStatusNone,     true,  false},
        {"failed track, ticked, disconnected", Kind::Incomplete,  Mark::Selected,   false, Error::Disconnected, true,  KXPlaylistSyncStateIncomplete,        Click::Nothing,  KXPlaylistExtraStatusNone,     false, false},
        {"failed track, ticked, connected",   Kind::Incomplete,   Mark::Selected,   true,  Error::None,         true,  KXPlaylistSyncStateWaitingForUpload,  Click::Reset,    KXPlaylistExtraStatusNone,     true,  true},
        {"in sync, unticked",                 Kind::InSync,       Mark::Deselected, true,  Error::None,         true,  KXPlaylistSyncStateWaitingForRemoval, Click::Reset,    KXPlaylistExtraStatusNone,     false, true},
        {"in sync, unticked, disconnected",   Kind::InSync,       Mark::Deselected, false, Error::Disconnected, true,  KXPlaylistSyncStateSynced,            Click::Nothing,  KXPlaylistExtraStatusNone,     false, false},
        {"modified, unticked, disconnected",  Kind::Modified,     Mark::Deselected, false, Error::None,         true,  KXPlaylistSyncStateModified,          Click::Nothing,  KXPlaylistExtraStatusUpdated,  true,  true},
        {"in sync",                           Kind::InSync,       Mark::None,       true,  Error::None,         true,  KXPlaylistSyncStateSynced,            Click::Deselect, KXPlaylistExtraStatusNone,     false, true},
        {"modified",                          Kind::Modified,     Mark::None,       true,  Error::None,         true,  KXPlaylistSyncStateModified,          Click::Deselect, KXPlaylistExtraStatusUpdated,  true,  true},
        {"modified, transfer interrupted",    Kind::Modified,     Mark::None,       true,  Error::Interrupted,  true,  KXPlaylistSyncStateModified,          Click::Nothing,  KXPlaylistExtraStatusUpdated,  false, false},
        {"failed track",                      Kind::Incomplete,   Mark::None,       true,  Error::None,         true,  KXPlaylistSyncStateIncomplete,        Click::Deselect, KXPlaylistExtraStatusNone,     true,  true},
        {"local file missing",                Kind::MissingFiles, Mark::None,       true,  Error::None,         true,  KXPlaylistSyncStateModified,          Click::Deselect, KXPlaylistExtraStatusFilesNotFound, true, true},
        {"local file missing, ticked",        Kind::MissingFiles, Mark::Selected,   true,  Error::None,         true,  KXPlaylistSyncStateWaitingForUpload,  Click::Reset,    KXPlaylistExtraStatusFilesNotFound, true, true},
        {"watch only",                        Kind::WatchOnly,    Mark::None,       true,  Error::None,         true,  KXPlaylistSyncStateSynced,            Click::Deselect, KXPlaylistExtraStatusNotFound, false, true},
        {"watch only, not verified",          Kind::WatchOnlyUnverified, Mark::None, true, Error::None,         true,  KXPlaylistSyncStateSynced,            Click::Deselect, KXPlaylistExtraStatusNone,     false, true},
        {"uploading",                         Kind::Uploading,    Mark::None,       true,  Error::None,         true,  KXPlaylistSyncStateUploading,         Click::Cancel,   KXPlaylistExtraStatusUpdated,  true,  true},
        {"uploading, ticked",                 Kind::Uploading,    Mark::Selected,   true,  Error::None,         true,  KXPlaylistSyncStateUploading,         Click::Cancel,   KXPlaylistExtraStatusUpdated,  true,  true},
        {"deleting",                          Kind::Deleting,     Mark::Deselected, true,  Error::None,         true,  KXPlaylistSyncStateDeleting,          Click::Nothing,  KXPlaylistExtraStatusNotFound, false, true},
        // clang-format on
    };
    // The rows all use playlist "p", so a new environment for each keeps the marks and cancelled
    // ids of one row out of the next.
    for (const Case& c : cases) {
        auto environment = std::make_shared<FakeEnvironment>();
        environment->connected = c.connected;
        environment->error = c.error;
        const auto playlist = makePlaylist(c.kind);
        const std::string& id = playlist->playlistId();
        if (c.mark == Mark::Selected) environment->selection->selectPlaylist(id, KXPlaylistSelectionTriggerAuto);
        if (c.mark == Mark::Deselected) environment->selection->deselectPlaylist(id, KXPlaylistSelectionTriggerAuto);
        // Rows with known storage share the same 1 << 30 (1073741824), so the storage-full row
        // differs from the plain new one by its error alone.
        const auto item = KXPlaylistItem::itemWithPlaylistContextStorageInfo(
            playlist, environment, c.storageKnown ? Music::StorageInfo::createPtr(1 << 30, {}) : nullptr);
        // Fatal because the checks below dereference the item. It ends the whole test, not just
        // this row.
        ASSERT_NE(item, nullptr) << c.name;
        EXPECT_EQ(item->determineSyncState(), c.state) << c.name;
        EXPECT_EQ(item->determineExtraStatus(), c.extra) << c.name;
        EXPECT_EQ(item->canUpload(), c.canUpload) << c.name;
        EXPECT_EQ(item->canDelete(), c.canDelete) << c.name;
        // Comes last because the click changes the selection: a new playlist goes from NotSelected
        // to WaitingForUpload once ticked, so state checks made after it would describe a
        // different row.
        EXPECT_EQ(clickOf(item->makeActionForSyncState(item->determineSyncState()), *environment, id), c.click)
            << c.name;
    }
}

// The action is made once, before any operation exists, and performed three times, so it has to
// reach whatever operation the environment holds at the moment of the click.
TEST(KXPlaylistItemTest, CancelStopsOnlyTheOperationOfItsPlaylist) {
    auto environment = std::make_shared<FakeEnvironment>();
    const auto playlist = makePlaylist(Kind::Uploading);
    const auto item = KXPlaylistItem::itemWithPlaylistContextStorageInfo(playlist, environment, nullptr);
    const auto cancel = item->makeActionForSyncState(KXPlaylistSyncStateUploading);
    cancel->performAction(nullptr);  // no operation runs

    // The playlist ids differ, so the fake leaves this operation as created: cancelling one row
    // must not stop another row's upload.
    environment->operation = Music::SyncServiceOperation::createForUpload(diskPlaylist("other", {{"a"}}));
    cancel->performAction(nullptr);
    EXPECT_EQ(environment->operation->getStatus().state, Music::SyncServiceOperation::STATE_CREATED)
        << "another playlist's";

    environment->operation =
        Music::SyncServiceOperation::createForUpload(playlist->mergedPlaylist()->getLocalPlaylist());
    cancel->performAction(nullptr);
    // The operation was not started, yet cancelling takes it straight to finished, with CANCELLED
    // as the error.
    EXPECT_EQ(environment->operation->getStatus().state, Music::SyncServiceOperation::STATE_FINISHED);
    EXPECT_EQ(environment->operation->getStatus().error, WebDav::Error(WebDav::Error::CANCELLED));
}

TEST(KXPlaylistItemTest, TextsAndRefusals) {
    EXPECT_EQ(KXPlaylistItem::makeTextForExtraStatus(KXPlaylistExtraStatusNone), std::nullopt);
    EXPECT_EQ(KXPlaylistItem::makeTextForExtraStatus(KXPlaylistExtraStatusNotFound), "Not found on this computer");
    EXPECT_EQ(KXPlaylistItem::makeTextForExtraStatus(KXPlaylistExtraStatusUpdated), "Updated");
    EXPECT_EQ(KXPlaylistItem::makeTextForExtraStatus(KXPlaylistExtraStatusNotEnoughSpace), "Not enough space");
    EXPECT_EQ(KXPlaylistItem::makeTextForExtraStatus(KXPlaylistExtraStatusFilesNotFound),
              "Some songs not found on this computer");
    EXPECT_EQ(KXPlaylistItem::makeTextForExtraStatus(static_cast<KXPlaylistExtraStatus>(9)), std::nullopt);

    auto environment = std::make_shared<FakeEnvironment>();
    // The factory answers a null playlist or environment with null, but accepts null storage info,
    // as the item made below shows.
    EXPECT_EQ(KXPlaylistItem::itemWithPlaylistContextStorageInfo(nullptr, environment, nullptr), nullptr);
    EXPECT_EQ(KXPlaylistItem::itemWithPlaylistContextStorageInfo(makePlaylist(Kind::InSync), nullptr, nullptr),
              nullptr);
    const auto item =
        KXPlaylistItem::itemWithPlaylistContextStorageInfo(makePlaylist(Kind::InSync), environment, nullptr);
    // States with nothing to click, and a number outside the handled ones, give a null action, so
    // callers must test the result before performing it, as clickOf does.
    for (const auto state :
         {KXPlaylistSyncStateNone, KXPlaylistSyncStateDeleting, static_cast<KXPlaylistSyncState>(42)})
        EXPECT_EQ(item->makeActionForSyncState(state), nullptr) << state;
}

TEST(KXPlaylistItemTest, TheResultKeepsOneItemPerPlaylist) {
    auto environment = std::make_shared<FakeEnvironment>();
    auto snapshot = snapshotOf({diskPlaylist("p", {{"a"}})}, {});
    KXAllPlaylistsLoaderOperation operation(snapshot, nullptr, environment);
    // Calling main() directly does the work on the test's thread, so result() can be read right
    // after it.
    operation.main();
    const auto result = operation.result();
    ASSERT_NE(result, nullptr);
    const auto item = result->itemForPlaylistWithId(playlistId("p"));
    ASSERT_NE(item, nullptr);
    // Pointers are compared: a second lookup must return the same item, not an equal new one.
    EXPECT_EQ(result->itemForPlaylistWithId(playlistId("p")), item);
    EXPECT_EQ(item->playlist(), result->playlistWithId(playlistId("p")));
    EXPECT_EQ(item->storageInfo(), result->storageInfo());
    EXPECT_EQ(result->itemForPlaylistWithId("nothing"), nullptr);
    EXPECT_EQ(result->itemForPlaylistWithId(""), nullptr);
}
