/*
 * Runs the playlist store against real files: what it saves, how it reads an earlier XML form,
 * what becomes of a file it cannot read, and how two stores share one path. Changes are made
 * through one KXInternalPlaylistStore and then checked through a fresh one on the same path, so
 * the result comes from the disk and not from the first one's memory. A store has to call
 * readPlaylists() before its list shows what the file holds.
 */
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/base/Paths.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Begins with a digit, which XML does not allow at the start of an element name; the test of the
// earlier form depends on that.
constexpr const char* kMachineId = "4e1f0a2b3c4d5e6f708192a3b4c5d6e7";

// Identity comes from the machine, UUID and the word database, while NAME goes into the
// description and the track. So playlist("u1", "one") and playlist("u1", "one again") are the same
// playlist to the store. The three parts must be set before buildUniqueIdentifier() joins them.
Music::LocalPlaylistInfo playlist(const std::string& uuid, const std::string& name) {
    Music::LocalPlaylistInfo info;
    info.description.name = name;
    info.description.sourceType = Music::INTERNAL_SOURCE;
    // Larger than 2147483647, the most a signed 32-bit number holds, so a time cut short on the
    // way through the file would show.
    info.description.creationTime = 4102444800LL;
    auto& id = info.description.identity;
    id._sourceDevice = kMachineId;
    id._sourceId = uuid;
    id._sourceLocation = "database";
    id.buildUniqueIdentifier();
    Music::LocalTrackInfo track;
    track.sourceInfo.filePath = "/music/" + name + ".mp3";
    track.metadata.title = name;
    track.metadata.duration = 200;
    info.tracksInfo.push_back(track);
    return info;
}

std::vector<std::string> names(const std::vector<Music::LocalPlaylistInfo>& list) {
    std::vector<std::string> out;
    for (const auto& info : list) out.push_back(info.description.name);
    return out;
}

// Paths of whatever lies in DIR besides the database and its lock file, such as a temporary file
// left by a save or a file moved aside.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename() != "playlists.db" && entry.path().filename() != "playlists.db.lock")
            out.push_back(entry.path().string());
    return out;
}

TEST(KXInternalPlaylistStoreTest, ChangesSurviveANewReaderInTheDefaultFolder) {
    const std::string path = KXInternalPlaylistStore::defaultPlaylistsFilePath();
    EXPECT_EQ(path, platform::Paths::userDataDir() + "/playlists.db");
    KXInternalPlaylistStore& store = KXInternalPlaylistStore::instance();
    store.readPlaylists();
    // Holds just as long as nothing has stored playlists in the default folder before this test.
    EXPECT_TRUE(store.playlists().empty());
    ASSERT_TRUE(store.addPlaylist(playlist("u1", "one")));
    ASSERT_TRUE(store.addPlaylist(playlist("u2", "two")));
    ASSERT_TRUE(store.addPlaylist(playlist("u1", "one again")));  // replaces, goes last
    EXPECT_FALSE(store.removePlaylist(playlist("nope", "x")));

    KXInternalPlaylistStore reader(path);
    reader.readPlaylists();
    // The list went from one, two to two, one again: the second u1 took the first one's place in
    // the set but not its position.
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"two", "one again"}));
    EXPECT_EQ(reader.playlists().back().description.creationTime, 4102444800LL);
    // The name is empty here and two in the file, so the removal has to go by identity.
    ASSERT_TRUE(reader.removePlaylist(playlist("u2", "")));
    // The removal went through the other store, so this one must read the file again to see it.
    store.readPlaylists();
    EXPECT_EQ(names(store.playlists()), (std::vector<std::string>{"one again"}));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits, so the file
    // must be readable and writable by its owner and nothing more.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(leftovers(platform::Paths::userDataDir()).empty());
}

TEST(KXInternalPlaylistStoreTest, EarlierFormWithDigitNamesIsReadAndKeptOnTheNextSave) {
    const std::string dir = testsupport::makeTempDir("old");
    const std::string path = dir + "/playlists.db";
    // Serves as the element name in the file below, and at the end as the identifier expected from
    // the three identity parts: machine, u9 and database.
    const std::string id = std::string(kMachineId) + ":u9:database";
    testsupport::writeFile(path, "<?xml version=\"1.0\"?>\n<playlists>\n\t<" + id +
                                     "><description><name>Mine</name><identity><sourceDevice>" + kMachineId +
                                     "</sourceDevice><sourceId>u9</sourceId><sourceLocation>database"
                                     "</sourceLocation></identity><creationTime>5</creationTime></description>"
                                     "<tracks/></" + id + ">\n</playlists>\n");
    KXInternalPlaylistStore store(path);
    store.readPlaylists();
    ASSERT_EQ(names(store.playlists()), (std::vector<std::string>{"Mine"}));
    // This save writes the file anew, so Mine has to be carried over from the earlier form along
    // with the added playlist.
    ASSERT_TRUE(store.addPlaylist(playlist("u10", "New")));

    KXInternalPlaylistStore reader(path);
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"Mine", "New"}));
    EXPECT_EQ(reader.playlists().front().description.identity._uniqueIdentifier, id);
}

TEST(KXInternalPlaylistStoreTest, UnreadableFileIsMovedAsideNotOverwritten) {
    // An empty file, one cut off inside a tag, and two control bytes. The empty one counts as
    // unreadable too, not as an empty list.
    for (const std::string& bytes : {std::string(), std::string("<playlists><playlist><descr"), std::string("\x01\x02")}) {
        const std::string dir = testsupport::makeTempDir("bad");
        const std::string path = dir + "/playlists.db";
        testsupport::writeFile(path, bytes);
        KXInternalPlaylistStore store(path);
        store.readPlaylists();
        EXPECT_TRUE(store.playlists().empty());
        ASSERT_TRUE(store.addPlaylist(playlist("u1", "after")));
        const std::vector<std::string> aside = leftovers(dir);
        // One file exactly: the original bytes under a new name, and no temporary file beside it.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(aside[0].find("playlists.db.unreadable-"), std::string::npos);
        EXPECT_EQ(testsupport::readFile(aside[0]), bytes);
        KXInternalPlaylistStore reader(path);
        reader.readPlaylists();
        EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"after"}));
    }
}

TEST(KXInternalPlaylistStoreTest, AChangeKeepsWhatAnotherProgramStoredMeanwhile) {
    const std::string path = testsupport::makeTempDir("two") + "/playlists.db";
    KXInternalPlaylistStore client(path);
    KXInternalPlaylistStore tool(path);  // as a second program would
    client.readPlaylists();
    tool.readPlaylists();
    ASSERT_TRUE(tool.addPlaylist(playlist("t1", "from the tool")));
    // The client read the file before the tool's playlist was in it. Saving its own list alone
    // would drop t1, so the add has to start from what the file holds now.
    ASSERT_TRUE(client.addPlaylist(playlist("c1", "from the client")));
    ASSERT_TRUE(tool.removePlaylist(playlist("nothing", "")) == false);
    KXInternalPlaylistStore reader(path);
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"from the tool", "from the client"}));
}

}  // namespace
