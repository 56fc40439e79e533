/*
 * Runs KXInternalPlaylistStore against real files: a test puts bytes or playlists in place, reads
 * them through one store object, then checks the result through a second object on the same path.
 * The second reader matters because a store object keeps the list of its last read, so only a
 * fresh read shows what reached the disk. The tests separate two outcomes of a bad file: damage,
 * where the file is set aside and the store goes on, and refusal, where nothing is touched and
 * changes fail. They also cover mending of repeated ids and saves made by two store objects on one
 * file.
 */
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistEditor.h"
#include "platform/base/Paths.h"
#include "tests/support/TestEnvironment.h"

namespace {

// First part of each id built here: the tests spell expected ids as this value, a colon, the
// source id, then ":database".
constexpr const char* kMachineId = "4e1f0a2b3c4d5e6f708192a3b4c5d6e7";

// Makes a record with one track. The id depends on uuid and not on name, so two calls with the
// same uuid give two records with one id, which the tests use both for replacing a playlist and
// for building files with repeated ids.
Music::LocalPlaylistInfo playlist(const std::string& uuid, const std::string& name) {
    Music::LocalPlaylistInfo info;
    info.description.name = name;
    info.description.sourceType = Music::INTERNAL_SOURCE;
    // Above 2147483647, the largest signed 32-bit value, so a time narrowed on its way to or from
    // the file would come back changed.
    info.description.creationTime = 4102444800LL;
    auto& id = info.description.identity;
    id.sourceDevice_ = kMachineId;
    id.sourceId_ = uuid;
    id.sourceLocation_ = "database";
    // Has to follow the three assignments above, since the identifier is put together from them;
    // "u1" gives kMachineId + ":u1:database".
    id.buildUniqueIdentifier();
    Music::LocalTrackInfo track;
    track.sourceInfo.filePath = "/music/" + name + ".mp3";
    track.metadata.title = name;
    track.metadata.duration = 200;
    info.tracksInfo.push_back(track);
    return info;
}

// Keeps the order of the list, so comparing against its result checks the order of the records as
// well as which ones are there.
std::vector<std::string> names(const std::vector<Music::LocalPlaylistInfo>& list) {
    std::vector<std::string> out;
    for (const auto& info : list) out.push_back(info.description.name);
    return out;
}

// Returns full paths of all entries in dir except the store and its lock file, so a temporary file
// left by a save shows up as well as a copy set aside. Directory order is unspecified, which is
// why callers index the result only after checking that it holds one entry.
std::vector<std::string> leftovers(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename() != "playlists.db" && entry.path().filename() != "playlists.db.lock")
            out.push_back(entry.path().string());
    return out;
}

// Uses the shared instance and the default path, so it needs a user data folder that holds no
// store yet: the first read must give an empty list.
TEST(KXInternalPlaylistStoreTest, ChangesSurviveANewReaderInTheDefaultFolder) {
    const std::string path = KXInternalPlaylistStore::defaultPlaylistsFilePath();
    EXPECT_EQ(path, platform::Paths::userDataDir() + "/playlists.db");
    KXInternalPlaylistStore& store = KXInternalPlaylistStore::instance();
    store.readPlaylists();
    EXPECT_TRUE(store.playlists().empty());
    ASSERT_TRUE(store.addPlaylist(playlist("u1", "one")));
    ASSERT_TRUE(store.addPlaylist(playlist("u2", "two")));
    ASSERT_TRUE(store.addPlaylist(playlist("u1", "one again")));  // replaces, goes last
    // Removing an id the store does not hold reports false, and the reader below still finds both
    // records.
    EXPECT_FALSE(store.removePlaylist(playlist("nope", "x")));

    KXInternalPlaylistStore reader(path);
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"two", "one again"}));
    EXPECT_EQ(reader.playlists().back().description.creationTime, 4102444800LL);
    // The name is left empty on purpose: the record to remove is found by its id alone.
    ASSERT_TRUE(reader.removePlaylist(playlist("u2", "")));
    // The shared instance still holds its own earlier list and has to read again to see what the
    // other object removed.
    store.readPlaylists();
    EXPECT_EQ(names(store.playlists()), (std::vector<std::string>{"one again"}));

    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask keeps the setuid, setgid and sticky bits besides the nine permission bits, so the
    // mode must be exactly read and write for the owner.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(leftovers(platform::Paths::userDataDir()).empty());
}

// In the earlier form a record's element is named after its id. That name starts with the digit 4
// here, which XML does not allow in an element name, so a strict parser would reject the file; the
// store has to read it all the same.
TEST(KXInternalPlaylistStoreTest, EarlierFormWithDigitNamesIsReadAndKeptOnTheNextSave) {
    const std::string dir = testsupport::makeTempDir("old");
    const std::string path = dir + "/playlists.db";
    const std::string id = std::string(kMachineId) + ":u9:database";
    testsupport::writeFile(path, "<?xml version=\"1.0\"?>\n<playlists>\n\t<" + id +
                                     "><description><name>Mine</name><identity><sourceDevice>" + kMachineId +
                                     "</sourceDevice><sourceId>u9</sourceId><sourceLocation>database"
                                     "</sourceLocation></identity><creationTime>5</creationTime></description>"
                                     "<tracks/></" +
                                     id + ">\n</playlists>\n");
    KXInternalPlaylistStore store(path);
    store.readPlaylists();
    ASSERT_EQ(names(store.playlists()), (std::vector<std::string>{"Mine"}));
    // Saves the file again with both records in it, so the old one has to pass through the store's
    // own writer to be found below.
    ASSERT_TRUE(store.addPlaylist(playlist("u10", "New")));

    KXInternalPlaylistStore reader(path);
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"Mine", "New"}));
    // The id must be unchanged by the new form, or anything that refers to the playlist by id
    // would lose it.
    EXPECT_EQ(reader.playlists().front().description.identity.uniqueIdentifier_, id);
}

// The cases are an empty file, a cut record, a cut XML declaration, a block of zero bytes, and
// zero bytes followed by text. The last one gives its length, 6, because a std::string built from
// a plain literal would stop at the first zero byte and be empty.
TEST(KXInternalPlaylistStoreTest, UnreadableFileIsMovedAsideNotOverwritten) {
    // A file of zero bytes (what a crash leaves of blocks that never reached the disk) is damage too.
    for (const std::string& bytes : {std::string(), std::string("<playlists><playlist><descr"), std::string("<?xml"),
                                     std::string(4096, '\0'), std::string("\0\0idid", 6)}) {
        // A new folder for each case, so that the count of leftovers below concerns this case
        // alone.
        const std::string dir = testsupport::makeTempDir("bad");
        const std::string path = dir + "/playlists.db";
        testsupport::writeFile(path, bytes);
        KXInternalPlaylistStore store(path);
        store.readPlaylists();
        EXPECT_TRUE(store.playlists().empty());
        // The add must succeed after the damage: it goes into a new store at the same path, not
        // into the damaged bytes.
        ASSERT_TRUE(store.addPlaylist(playlist("u1", "after")));
        const std::vector<std::string> aside = leftovers(dir);
        // Fatal on failure because aside[0] is read next.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(aside[0].find("playlists.db.unreadable-"), std::string::npos);
        // The copy must match byte for byte, so whatever was in the damaged file can still be
        // looked at later.
        EXPECT_EQ(testsupport::readFile(aside[0]), bytes);
        KXInternalPlaylistStore reader(path);
        reader.readPlaylists();
        EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"after"}));
    }
}

// A store damaged again never takes the place of one set aside earlier,
// whatever their names: the earlier copies stay as they were.
TEST(KXInternalPlaylistStoreTest, ASecondDamagedStoreKeepsTheFirstCopy) {
    const std::string dir = testsupport::makeTempDir("again");
    const std::string path = dir + "/playlists.db";
    // Each name the set-aside may take in the coming minute is taken.
    const long long now = static_cast<long long>(std::time(nullptr));
    std::vector<std::string> earlier;
    // Both ends are included, which makes 61 files. A run that is slow to reach the read still
    // meets a name that is taken.
    for (long long second = now; second <= now + 60; ++second) {
        earlier.push_back(path + ".unreadable-" + std::to_string(second));
        testsupport::writeFile(earlier.back(), "earlier copy");
    }
    const std::string cut = "<playlists><playlist><descr";
    testsupport::writeFile(path, cut);
    KXInternalPlaylistStore store(path);
    store.readPlaylists();
    // A file that starts as a store and breaks off counts as damage, not as a wrong path, so the
    // store stays usable.
    EXPECT_FALSE(store.refusal());
    const std::string aside = store.setAsidePath();
    ASSERT_FALSE(aside.empty());
    // The store must have found a name outside the prepared ones. Checking the contents of the
    // earlier copies alone would not show which file received the damaged bytes.
    EXPECT_TRUE(std::find(earlier.begin(), earlier.end(), aside) == earlier.end()) << aside;
    EXPECT_EQ(testsupport::readFile(aside), cut);
    for (const auto& copy : earlier) EXPECT_EQ(testsupport::readFile(copy), "earlier copy") << copy;
}

// A damaged store is set aside, said with its new place, and its records
// that are whole come back in a new store at once.
TEST(KXInternalPlaylistStoreTest, TheWholeRecordsOfATruncatedStoreComeBack) {
    const std::string dir = testsupport::makeTempDir("cut");
    const std::string path = dir + "/playlists.db";
    const std::string whole =
        Music::PlaylistStoreFile::serialize({playlist("u1", "one"), playlist("u2", "two"), playlist("u3", "three")});
    // The first "u3" in the text lies inside the third record. Cutting 40 characters after it
    // leaves records one and two complete and the third begun but not closed.
    const std::size_t third = whole.find("u3");
    ASSERT_NE(third, std::string::npos);
    const std::string cut = whole.substr(0, third + 40);
    testsupport::writeFile(path, cut);

    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    // Installed before the read, since the message is logged while readPlaylists runs; the sink
    // stays in place until the end of the test.
    KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
    KXInternalPlaylistStore store(path);
    store.readPlaylists();
    EXPECT_FALSE(store.refusal());
    // The third record is dropped as a whole: a playlist with only part of its fields is not
    // brought back.
    EXPECT_EQ(names(store.playlists()), (std::vector<std::string>{"one", "two"}));
    const std::vector<std::string> aside = leftovers(dir);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(store.setAsidePath(), aside[0]);
    // The program's log names the place it went.
    std::string log;
    for (const auto& record : recorder->records()) log += record.text + "\n";
    EXPECT_NE(log.find("kept as " + aside[0]), std::string::npos) << log;
    EXPECT_EQ(testsupport::readFile(aside[0]), cut);
    KXInternalPlaylistStore reader(path);
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"one", "two"}));
    // Nothing to set aside on the second read, although no add or edit was made in between: the
    // first read itself saved the recovered records as a complete file.
    EXPECT_TRUE(reader.setAsidePath().empty());
}

// A store that is a symbolic link (into a synced folder) stays one: every
// save replaces the file it leads to, and a damaged one is set aside there.
TEST(KXInternalPlaylistStoreTest, ASymbolicLinkStaysALink) {
    const std::string synced = testsupport::makeTempDir("synced");
    const std::string target = synced + "/playlists.db";
    const std::string path = testsupport::makeTempDir("linked") + "/playlists.db";
    // The link points at a file that does not exist yet, so the first save has to create the
    // target through the link.
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    KXInternalPlaylistStore store(path);
    store.readPlaylists();
    ASSERT_TRUE(store.addPlaylist(playlist("u1", "one")));
    // The second save meets an existing target. Renaming a new file over path itself would turn
    // the link into a regular file, which the check below would catch.
    ASSERT_TRUE(store.addPlaylist(playlist("u2", "two")));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    // Opens the target by its own path, so the records are proved to be in the synced folder and
    // not merely reachable through the link.
    KXInternalPlaylistStore reader(target);
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"one", "two"}));

    testsupport::writeFile(target, std::string(512, '\0'));
    store.readPlaylists();
    EXPECT_FALSE(store.refusal());
    ASSERT_FALSE(store.setAsidePath().empty());
    // The copy belongs beside the real file; next to the link it would land in the other folder.
    EXPECT_EQ(std::filesystem::path(store.setAsidePath()).parent_path(), std::filesystem::path(synced));
    ASSERT_TRUE(store.addPlaylist(playlist("u3", "three")));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    reader.readPlaylists();
    // The 512 zero bytes held no record to recover, so only the playlist added afterwards is
    // there.
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"three"}));
}

// A path given by mistake is refused and left as it is: a folder, a FIFO,
// a file that is not a store (another XML file among them).
TEST(KXInternalPlaylistStoreTest, APathThatIsNoStoreIsRefusedAndLeftAlone) {
    const std::string dir = testsupport::makeTempDir("notstore");
    const std::string folder = dir + "/Music";
    std::filesystem::create_directory(folder);
    // A file inside the folder, so that moving or emptying the folder would be noticed at the end.
    testsupport::writeFile(folder + "/song.mp3", "audio");
    const std::string fifo = dir + "/fifo";
    // Nothing ever writes to this FIFO. A plain blocking open for reading would wait for a writer
    // forever, so the test ends only if the store avoids that.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string binary = dir + "/binary";
    testsupport::writeFile(binary, "\x01\x02");
    const std::string library = dir + "/Library.xml";
    testsupport::writeFile(library, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    for (const std::string& path : {folder, fifo, binary, library}) {
        SCOPED_TRACE(path);
        // Inode and mode are taken before and after: an equal inode shows that the entry was not
        // replaced by a new file under the same name.
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        KXInternalPlaylistStore store(path);
        store.readPlaylists();
        // Fatal on failure because the refusal is dereferenced on the next line.
        ASSERT_TRUE(store.refusal());
        EXPECT_NE(store.refusal()->message.find(path), std::string::npos);
        EXPECT_TRUE(store.playlists().empty());
        // A refused store must report failure from its changes, so a caller is not told that a
        // playlist was kept when nothing was written.
        EXPECT_FALSE(store.addPlaylist(playlist("u1", "lost")));
        EXPECT_FALSE(
            store.editPlaylist("x", [](Music::LocalPlaylistInfo*) { return KXInternalPlaylistStore::Change::None; }));
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(testsupport::readFile(folder + "/song.mp3"), "audio");
    EXPECT_EQ(testsupport::readFile(binary), "\x01\x02");
    // A set-aside copy would stand beside the original in dir, so its absence shows that none of
    // the four paths was moved or copied.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".unreadable-"), std::string::npos) << entry.path();
}

// The program's own store is ours whatever it holds: a file there that is
// no store is set aside as damage, and the store goes on, never refused.
TEST(KXInternalPlaylistStoreTest, TheProgramsOwnStoreIsSetAsideWhateverItHolds) {
    for (const std::string& bytes : {std::string("\x01\x02"), std::string("dear diary\n"),
                                     std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>")}) {
        SCOPED_TRACE(bytes);
        const std::string dir = testsupport::makeTempDir("own");
        const std::string path = dir + "/playlists.db";
        testsupport::writeFile(path, bytes);
        // The owner argument decides the outcome. The bytes 01 02 and the plist text are refused
        // in the test above, where the store is built from the path alone; with Owner::Program
        // they are set aside instead.
        KXInternalPlaylistStore store(path, KXInternalPlaylistStore::Owner::Program);
        store.readPlaylists();
        EXPECT_FALSE(store.refusal());
        ASSERT_FALSE(store.setAsidePath().empty());
        EXPECT_EQ(testsupport::readFile(store.setAsidePath()), bytes);
        ASSERT_TRUE(store.addPlaylist(playlist("u1", "after")));
        // Opened without the owner argument: the new file must pass as an ordinary store for
        // anyone who names its path.
        KXInternalPlaylistStore reader(path);
        reader.readPlaylists();
        EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"after"}));
    }
}

// An edit names one record: the others that share its id stay as they are,
// and what this version does not know of a record survives every save.
TEST(KXInternalPlaylistStoreTest, AnEditTouchesItsOwnRecordAndKeepsWhatItDoesNotKnow) {
    const std::string path = testsupport::makeTempDir("own") + "/playlists.db";
    const std::string id = std::string(kMachineId) + ":u1:database";
    std::string text = Music::PlaylistStoreFile::serialize({playlist("u1", "first"), playlist("u1", "second")});
    const std::string close = "</playlist>";
    // Goes in before the first "</playlist>", so inside the first record. The closing tag of the
    // whole list does not match, because its name continues with an s.
    text.insert(text.find(close), "<colour shade=\"dark\">red</colour>");
    testsupport::writeFile(path, text);

    KXInternalPlaylistStore store(path);
    store.readPlaylists();
    KXInternalPlaylistEditor editor(store);
    // Both records were written with this id. Loading leaves it to the first one, so the rename
    // must reach "first" and leave "second" alone.
    ASSERT_TRUE(editor.renamePlaylist(id, "renamed"));
    const std::string saved = testsupport::readFile(path);
    EXPECT_NE(saved.find("<colour shade=\"dark\">red</colour>"), std::string::npos) << saved;
    KXInternalPlaylistStore reader(path);
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"renamed", "second"}));
    // The same id still leads to the renamed record only; deleting by a match on the id as it was
    // in the file would take "second" away too.
    ASSERT_TRUE(editor.deletePlaylist(id));
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"second"}));
}

// A store that holds one id more than once (ignoring letter case) keeps it
// for the first record and gives each later one an id of its own, the same
// in every program that reads the file, saved at once and said in the log;
// each record is then edited as itself and none is dropped.
TEST(KXInternalPlaylistStoreTest, RepeatedIdsAreGivenNewOnesOnLoad) {
    // The second file gets the same text before either is read, so equal results show that new ids
    // follow from the contents and not from chance or time.
    const std::string dir = testsupport::makeTempDir("repeated");
    const std::string path = dir + "/playlists.db";
    const std::string text =
        Music::PlaylistStoreFile::serialize({playlist("u1", "first"), playlist("u1", "second"), playlist("U1", "third"),
                                             playlist("u1-2", "taken"), playlist("u2", "other")});
    testsupport::writeFile(path, text);
    testsupport::writeFile(dir + "/copy.db", text);
    const std::string base = std::string(kMachineId) + ":";
    // Traced through the list: "second" repeats u1 and cannot take u1-2, which the fourth record
    // holds, so it gets u1-3. "third" has U1, equal to u1 when case is ignored; 2 and 3 are then
    // used up, so it gets U1-4 with its own capital kept. Ids held by later records must therefore
    // be known before the first new one is given.
    const std::vector<std::string> expected = {base + "u1:database", base + "u1-3:database", base + "U1-4:database",
                                               base + "u1-2:database", base + "u2:database"};
    auto idsOf = [](const std::vector<Music::LocalPlaylistInfo>& list) {
        std::vector<std::string> out;
        for (const auto& info : list) out.push_back(info.description.identity.uniqueIdentifier_);
        return out;
    };

    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
    KXInternalPlaylistStore store(path);
    store.readPlaylists();
    EXPECT_FALSE(store.refusal());
    EXPECT_EQ(names(store.playlists()), (std::vector<std::string>{"first", "second", "third", "taken", "other"}));
    EXPECT_EQ(idsOf(store.playlists()), expected);
    // Two of the five records repeat an earlier id. The check is fatal because element 1 is read
    // next.
    ASSERT_EQ(store.newIds().size(), 2u);
    EXPECT_EQ(store.newIds()[1].repeatedId, base + "U1:database");
    EXPECT_EQ(store.newIds()[1].newId, base + "U1-4:database");
    EXPECT_EQ(store.newIds()[1].name, "third");
    std::string log;
    for (const auto& record : recorder->records()) log += record.text + "\n";
    EXPECT_NE(log.find("\"second\" now has id " + base + "u1-3:database"), std::string::npos) << log;

    // Saved: the next read finds nothing to mend; a copy of the old file gets the same ids.
    KXInternalPlaylistStore reader(path);
    reader.readPlaylists();
    EXPECT_EQ(idsOf(reader.playlists()), expected);
    EXPECT_TRUE(reader.newIds().empty());
    KXInternalPlaylistStore copy(dir + "/copy.db");
    copy.readPlaylists();
    EXPECT_EQ(idsOf(copy.playlists()), expected);

    KXInternalPlaylistEditor editor(store);
    // The new id works in the editor straight away, with no second read of the store.
    ASSERT_TRUE(editor.renamePlaylist(expected[2], "third, renamed"));
    // Removes the record that kept the original id; those that had shared it must stay, as the
    // list below shows.
    ASSERT_TRUE(editor.deletePlaylist(expected[0]));
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"second", "third, renamed", "taken", "other"}));
}

TEST(KXInternalPlaylistStoreTest, AChangeKeepsWhatAnotherProgramStoredMeanwhile) {
    const std::string path = testsupport::makeTempDir("two") + "/playlists.db";
    KXInternalPlaylistStore client(path);
    KXInternalPlaylistStore tool(path);  // as a second program would
    // Both objects read the file while it holds nothing, so each goes on with a list that is out
    // of date once the other saves.
    client.readPlaylists();
    tool.readPlaylists();
    ASSERT_TRUE(tool.addPlaylist(playlist("t1", "from the tool")));
    // The client's own list does not have the tool's playlist. Writing that list out as it stands
    // would lose it, so the change has to be applied to what the file holds now.
    ASSERT_TRUE(client.addPlaylist(playlist("c1", "from the client")));
    // A removal that finds nothing must also leave the client's new record in the file.
    ASSERT_TRUE(tool.removePlaylist(playlist("nothing", "")) == false);
    KXInternalPlaylistStore reader(path);
    reader.readPlaylists();
    EXPECT_EQ(names(reader.playlists()), (std::vector<std::string>{"from the tool", "from the client"}));
}

}  // namespace
