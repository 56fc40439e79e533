// The three updaters: their statuses, and what they send and delete on the
// real WebDAV server over TLS with the pre-shared key.

#include "common/ClientCommon/Music/Engine/PlaylistUpdaters.h"

#include <gtest/gtest.h>

#include "common/ClientCommon/Music/Engine/Utils.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"

using namespace Music;
using namespace enginetest;
using testsupport::dav::DavServer;
using Files = std::map<std::string, std::string>;

namespace {

using PlaylistUpdatersTest = PersonalFolderSuite;

}  // namespace

// The status comes from comparing the pending playlist with the saved one. Neither gives
// NOTHING_TO_SYNC, pending alone TO_UPLOAD, saved alone TO_DELETE; with both, equal content gives
// IN_SYNC and different content TO_UPDATE.
TEST(RemotePlaylistUpdaterStatusTest, StatusTable) {
    const auto p = watchPlaylist("a", "A", "1", 1);
    const auto sameContent = watchPlaylist("a", "A", "1", 1);
    const auto renamed = watchPlaylist("a", "A2", "1", 1);
    const std::string hash = JSPF::PersonalPlaylistSerializer::serialize(p)->hash;
    auto updater = RemotePlaylistUpdater::createPtr(p->getPath());
    EXPECT_EQ(updater->getSyncStatus(), SyncStatus::NOTHING_TO_SYNC);
    EXPECT_TRUE(updater->setPendingPlaylist(p));
    EXPECT_EQ(updater->getSyncStatus(), SyncStatus::TO_UPLOAD);
    EXPECT_EQ(updater->getMasterItemForPendingPlaylist(), (MasterPlaylist::Item{"A", p->getPath(), hash}));
    // Stands in for a finished upload: the caller supplies the saved playlist and its hash, and no
    // server is involved.
    updater->setSavedPlaylist(p, hash);
    EXPECT_EQ(updater->getSyncStatus(), SyncStatus::IN_SYNC);
    // A separate object with equal content stays in sync, so the comparison does not rest on
    // object identity.
    EXPECT_TRUE(updater->setPendingPlaylist(sameContent));
    EXPECT_EQ(updater->getSyncStatus(), SyncStatus::IN_SYNC);
    EXPECT_TRUE(updater->setPendingPlaylist(renamed));
    EXPECT_EQ(updater->getSyncStatus(), SyncStatus::TO_UPDATE);
    // An updater is bound to one path. A playlist from another folder is refused and the earlier
    // pending one stays, which is why the status does not move.
    EXPECT_FALSE(updater->setPendingPlaylist(watchPlaylist("b", "B", "2", 1)));
    EXPECT_EQ(updater->getSyncStatus(), SyncStatus::TO_UPDATE);
    // Null is a valid pending value and asks for deletion, unlike the foreign playlist above.
    EXPECT_TRUE(updater->setPendingPlaylist(nullptr));
    EXPECT_EQ(updater->getSyncStatus(), SyncStatus::TO_DELETE);
    // Without a pending playlist the item has an empty path, and MasterPlaylistUpdater::addItem
    // drops such items.
    EXPECT_EQ(updater->getMasterItemForPendingPlaylist().path, WebDav::Path());
    // Both sides are forgotten. Clearing only the pending one would leave TO_DELETE.
    updater->reset();
    EXPECT_EQ(updater->getSyncStatus(), SyncStatus::NOTHING_TO_SYNC);
    // Creating from a playlist makes it pending straight away, while creating from a path starts
    // with nothing on either side.
    EXPECT_EQ(RemotePlaylistUpdater::createPtr(p)->getSyncStatus(), SyncStatus::TO_UPLOAD);
    EXPECT_TRUE(RemotePlaylistUpdater::createPtr(RemotePlaylistPtr())->getPath().empty());
}

TEST(MasterPlaylistUpdaterStatusTest, ItemsByPath) {
    auto master = MasterPlaylistUpdater::createPtr();
    master->addItem({"A", WebDav::Path("/personal/a/playlist.jspf"), "1"});
    master->addItem({"B", WebDav::Path("/personal/b/playlist.jspf"), "2"});
    // A path that is already listed is replaced in place, so "A2" takes the first position and the
    // list does not grow.
    master->addItem({"A2", WebDav::Path("/personal/a/playlist.jspf"), "3"});
    master->addItem({"root", WebDav::Path("/"), "4"});
    master->addItem({"none", WebDav::Path(), "5"});
    // This path lies directly in the personal folder, where AllTracksPlaylistUpdater keeps its
    // list, so it is no entry for the master. Of the six calls only the paths in folders a and b
    // leave an item.
    master->addItem({"personal", WebDav::Path("/personal/playlist.jspf"), "6"});
    ASSERT_EQ(master->getPendingPlaylist()->items.size(), 2u);
    EXPECT_EQ(master->getPendingPlaylist()->items[0].name, "A2");
    // Pushed straight into the list to get round the replacement in addItem. deleteItem has to
    // remove each item with the path, not just the first: three items become one.
    master->getPendingPlaylist()->items.push_back({"B again", WebDav::Path("/personal/b/playlist.jspf"), "7"});
    master->deleteItem(WebDav::Path("/personal/b/playlist.jspf"));
    EXPECT_EQ(master->getPendingPlaylist()->items.size(), 1u);
}

TEST_F(PlaylistUpdatersTest, SaveUploadsUpdatesAndDeletesOneFolder) {
    const auto p = watchPlaylist("a", "A", "1", 2);
    server_->putFile("/personal/a/T0.sbc", std::string(11, 's'));
    server_->putFile("/personal/a/T1.sbc", std::string(11, 's'));
    // A neighbour folder that must survive the deletion at the end of the test.
    server_->putFile("/personal/b/keep.sbc", "b");
    auto updater = RemotePlaylistUpdater::createPtr(p);
    auto saved = updater->save(api());
    ASSERT_FALSE(saved.isError());
    // The value tells whether anything was written, separately from the error state. The second
    // save below finds the playlist in sync and returns false.
    EXPECT_TRUE(*saved.value());
    EXPECT_EQ(updater->getSyncStatus(), SyncStatus::IN_SYNC);
    EXPECT_EQ(filesBelow(*server_, "/personal/a")["playlist.jspf"],
              text(JSPF::PersonalPlaylistSerializer::serialize(p)));
    EXPECT_FALSE(*updater->save(api()).value());
    // Read back: the same playlist, nothing written.
    auto reader = RemotePlaylistUpdater::createPtr(p->getPath());
    const size_t mark = server_->requests().size();
    ASSERT_FALSE(reader->reload(api()).isError());
    EXPECT_TRUE(writesSince(*server_, mark).empty());
    // reload() fills the pending side as well as the saved one; with only the saved side set the
    // status would be TO_DELETE.
    EXPECT_EQ(reader->getSyncStatus(), SyncStatus::IN_SYNC);
    EXPECT_EQ(reader->getSavedHash(), updater->getSavedHash());
    // The reader never uploaded anything itself. What it read from the server is enough for it to
    // delete the folder.
    reader->setPendingPlaylist(nullptr);
    ASSERT_TRUE(*reader->save(api()).value());
    EXPECT_TRUE(filesBelow(*server_, "/personal/a").empty());
    // Folders are listed with a trailing slash and empty content, so the missing "a/" shows that
    // the folder itself is gone, not only its files.
    EXPECT_EQ(filesBelow(*server_, "/personal"), (Files{{"b/", ""}, {"b/keep.sbc", "b"}}));
}

// reload() also writes: it brings the folder in line with its playlist file. If that file yields
// no usable track the folder is emptied, audio included; otherwise only what the playlist does not
// mention is removed.
TEST_F(PlaylistUpdatersTest, ReloadRepairsOrDeletesOnlyItsFolder) {
    struct Case {
        const char* name;
        std::string playlistFile;  // "" for none
        // What is left below /personal/a after the reload.
        Files expected;
        bool saved;
    };
    const auto p = watchPlaylist("a", "A", "1", 3);
    const std::string full = text(JSPF::PersonalPlaylistSerializer::serialize(p));
    std::vector<Case> cases = {
        {"missing file", "", {}, false},
        {"empty file", "\n", {}, false},
        {"not JSON", "garbage", {}, false},
        {"no usable track", R"({"playlist":{"track":[{"location":["nothere.sbc"]}]}})", {}, false},
        {"hostile locations",
         R"({"playlist":{"track":[{"location":["../b/keep.sbc"]},{"location":["/personal/b/keep.sbc"]}]}})",
         {},
         false},
        {"good file", full, {{"playlist.jspf", full}, {"T0.sbc", "sss"}, {"T1.sbc", "sss"}, {"T2.sbc", "sss"}}, true},
    };
    // Each case starts from the same files, so the outcomes differ only through playlist.jspf. A
    // location counts only if it names a file present in the playlist's own folder: nothere.sbc
    // does not exist, and the paths into /personal/b lead outside although keep.sbc is there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeBelow(*server_, "/personal");
        for (const char* f : {"T0.sbc", "T1.sbc", "T2.sbc"}) server_->putFile(std::string("/personal/a/") + f, "sss");
        // Neither this subfolder nor the stray file is named by a playlist, so they have to go
        // even in the case with the good file.
        server_->putFile("/personal/a/junk/x.sbc", "j");
        server_->putFile("/personal/a/stray.txt", "j");
        server_->putFile("/personal/b/keep.sbc", "b");
        if (!c.playlistFile.empty()) server_->putFile("/personal/a/playlist.jspf", c.playlistFile);
        auto updater = RemotePlaylistUpdater::createPtr(p->getPath());
        // A missing or unreadable playlist file is an outcome, not an error. The updater then has
        // no saved playlist but no longer counts as unread.
        ASSERT_FALSE(updater->reload(api()).isError());
        EXPECT_EQ(updater->getSavedPlaylist() != nullptr, c.saved);
        EXPECT_FALSE(updater->isUnread());
        EXPECT_EQ(filesBelow(*server_, "/personal/a"), c.expected);
        EXPECT_EQ(filesBelow(*server_, "/personal/b"), (Files{{"keep.sbc", "b"}}));
    }
}

TEST_F(PlaylistUpdatersTest, UpdatersOutsideAPlaylistFolderTouchNothing) {
    server_->putFile("/personal/playlist.jspf", "{}");
    server_->putFile("/personal/a/T0.sbc", "s");
    const Files before = filesBelow(*server_, "/personal");
    const size_t mark = server_->requests().size();
    // A playlist folder is a direct child of /personal. These paths are the personal folder
    // itself, its own playlist file, the root, a file one level too deep and one in another tree.
    for (const char* path :
         {"/personal/playlist.jspf", "/personal", "/", "/personal/a/b/playlist.jspf", "/other/playlist.jspf"}) {
        auto updater = RemotePlaylistUpdater::createPtr(WebDav::Path(path));
        ASSERT_FALSE(updater->reload(api()).isError()) << path;
        // A saved playlist with nothing pending forces TO_DELETE, so save() has a real reason to
        // delete. It must still succeed without sending a write.
        updater->setSavedPlaylist(remotePlaylist("X", identity("x"), path, {}), "h");
        updater->setPendingPlaylist(nullptr);
        EXPECT_EQ(updater->getSyncStatus(), SyncStatus::TO_DELETE);
        ASSERT_FALSE(updater->save(api()).isError()) << path;
    }
    // The request log is checked as well as the files, since a write that puts back the same
    // content would not show in the comparison below.
    EXPECT_TRUE(writesSince(*server_, mark).empty());
    EXPECT_EQ(filesBelow(*server_, "/personal"), before);
}

TEST_F(PlaylistUpdatersTest, MasterAndAllTracksWriteOnlyOnChange) {
    auto master = MasterPlaylistUpdater::createPtr();
    ASSERT_FALSE(master->reload(api()).isError());  // no file: no master
    EXPECT_EQ(master->getSavedPlaylist(), nullptr);
    // Without a saved master even an empty list differs from the server's state, so the file gets
    // created.
    ASSERT_TRUE(*master->synchronize(api()).value());  // written even when empty
    EXPECT_EQ(filesBelow(*server_, "/personal")["playlists.jspf"], masterText({}));
    auto reread = MasterPlaylistUpdater::createPtr();
    ASSERT_FALSE(reread->reload(api()).isError());
    // After a reload the pending list equals the saved one and nothing is sent. The item added
    // next makes them differ, and the same call then writes.
    EXPECT_FALSE(*reread->synchronize(api()).value());
    reread->addItem({"A", WebDav::Path("/personal/a/playlist.jspf"), "CHANGED"});
    EXPECT_TRUE(*reread->synchronize(api()).value());

    // A track in two playlists is listed once; with another title twice.
    const auto shared = remoteTrack(meta("S", 5), "HS", "/personal/a/HS.sbc");
    // Same title and hash as the first track, only in another folder. The path does not make it a
    // different track, and the expected list holds just the copy from playlist A.
    const auto sameAgain = remoteTrack(meta("S", 5), "HS", "/personal/b/HS.sbc");
    const auto retitled = remoteTrack(meta("S2", 5), "HS", "/personal/c/HS.sbc");
    RemotePlaylistsCollection playlists;
    playlists.insertPlaylist(remotePlaylist("A", identity("1"), "/personal/a/playlist.jspf", {{"x", shared}}));
    playlists.insertPlaylist(remotePlaylist("B", identity("2"), "/personal/b/playlist.jspf", {{"x", sameAgain}}));
    auto all = AllTracksPlaylistUpdater::createPtr();
    ASSERT_FALSE(all->update(api(), playlists).isError());
    const auto once = JSPF::AllTracksPlaylistSerializer::serialize({shared}, WebDav::Path("/personal"));
    EXPECT_EQ(filesBelow(*server_, "/personal")["playlist.jspf"], text(once));
    // The hash is still "HS", but the title differs, so this becomes a second entry.
    playlists.insertPlaylist(remotePlaylist("C", identity("3"), "/personal/c/playlist.jspf", {{"x", retitled}}));
    const size_t mark = server_->requests().size();
    ASSERT_FALSE(all->update(api(), playlists).isError());
    ASSERT_FALSE(all->update(api(), playlists).isError());
    // Two updates, one write: the first sends the longer list, the second finds it unchanged.
    EXPECT_EQ(writesSince(*server_, mark).size(), 1u);
    EXPECT_EQ(filesBelow(*server_, "/personal")["playlist.jspf"],
              text(JSPF::AllTracksPlaylistSerializer::serialize({shared, retitled}, WebDav::Path("/personal"))));
}
