/*
 * Checks how library XML becomes playlist records, through lib::parse on text in memory and
 * lib::load on a file on disk. Small builders paste track, playlist and library fragments
 * together, so a test can vary just the piece it is about; they escape nothing, and the caller
 * must pass text that is fit for XML or broken on purpose. Results are judged by the records kept,
 * the notes about what was left out, and the error code when the whole file is refused. Where two
 * reads must agree, a result is first flattened to text, error included, so that one string
 * comparison covers everything.
 */
#include "common/ClientCommon/Music/Library/LibraryXmlPlaylists.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/FileRewriter.h"
#include "tests/support/DamagedLibraries.h"
#include "tests/support/PlaylistEntryForms.h"
#include "tests/support/TestEnvironment.h"

namespace lib = Music::LibraryXmlPlaylists;

namespace {

// Becomes the first part of each playlist's unique identifier, so the records test builds its
// expected identifier from the same constant.
constexpr const char* kMachineId = "7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c2d";

// The id shows up in the dictionary key, Track ID, name and persistent ID, so a record found later
// can be traced to its track: id 1 gives "Song 1" and "P1". EXTRA comes last, after the standard
// keys; a key given again there stands second in the dictionary, which is how track 6 of library()
// turns from a File into a URL track.
std::string track(int id, const std::string& extra, const std::string& location = "file:///Users/u/Music/a%20b.mp3") {
    return "<key>" + std::to_string(id) + "</key><dict><key>Track ID</key><integer>" + std::to_string(id) +
           "</integer><key>Name</key><string>Song " + std::to_string(id) +
           "</string><key>Artist</key><string>Art</string><key>Album</key><string>Alb</string>"
           "<key>Total Time</key><integer>185999</integer><key>Persistent ID</key><string>P" +
           std::to_string(id) + "</string><key>Track Type</key><string>File</string><key>Location</key><string>" +
           location + "</string>" + extra + "</dict>";
}

// ITEMS is read one character at a time, each becoming the Track ID of one item: "1234561" makes
// seven items, the first and last both track 1. Ids of two digits can't be written this way.
std::string playlist(const std::string& name, const std::string& extra, const std::string& items = "1") {
    std::string body = "<dict><key>Name</key><string>" + name + "</string>" + extra;
    // The default ID is added only when EXTRA has none of its own, so a case can supply a wrongly
    // typed ID and have it be the only one in the playlist.
    if (extra.find("Playlist Persistent ID") == std::string::npos)
        body += "<key>Playlist Persistent ID</key><string>ID-" + name + "</string>";
    body += "<key>Playlist Items</key><array>";
    for (char c : items) body += std::string("<dict><key>Track ID</key><integer>") + c + "</integer></dict>";
    return body + "</array></dict>";
}

// Track 1 is the only one a playlist can use. The others each fail in their own way: 2 has video,
// 3 is a movie, 4 is an http stream, 5 is on another host, 6 is of type URL, 7 has an empty
// location and 8 is not a dictionary. The stray string after PLAYLISTS checks that a wrong element
// in that array does no harm.
std::string library(const std::string& playlists) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Library Persistent ID</key><string>L</string>"
           "<key>Tracks</key><dict>" +
           track(1, "") + track(2, "<key>Has Video</key><true/>") + track(3, "<key>Movie</key><true/>") +
           track(4, "", "http://host/stream.mp3") + track(5, "", "file://otherhost/x.mp3") +
           track(6, "<key>Track Type</key><string>URL</string>") + track(7, "", "") +
           "<key>8</key><string>not a dict</string></dict><key>Playlists</key><array>" + playlists +
           "<string>not a playlist</string></array></dict></plist>";
}

// A playlist is refused for what it is (invisible, master, folder, a kind other than the accepted
// ones, no usable ID) or because no usable track remains. Items "234567" name just the unusable
// tracks; "89" names an entry that is not a dictionary and one that does not exist. A kind of 200
// passes as an integer but not as a string, so the type counts as well as the value.
TEST(LibraryXmlPlaylistsTest, AcceptsAndRefusesEachPlaylistKind) {
    const struct {
        const char* name;
        std::string playlist;
        bool accepted;
    } cases[] = {
        {"plain", playlist("Plain", ""), true},
        {"no Visible key", playlist("NoVisible", ""), true},
        {"visible", playlist("Visible", "<key>Visible</key><true/>"), true},
        {"invisible", playlist("Invisible", "<key>Visible</key><false/>"), false},
        {"master", playlist("Master", "<key>Master</key><true/>"), false},
        {"folder", playlist("Folder", "<key>Folder</key><true/>"), false},
        {"kind 200", playlist("K200", "<key>Distinguished Kind</key><integer>200</integer>"), true},
        {"kind 206", playlist("K206", "<key>Distinguished Kind</key><integer>206</integer>"), true},
        {"kind 205", playlist("K205", "<key>Distinguished Kind</key><integer>205</integer>"), false},
        {"kind as text", playlist("KText", "<key>Distinguished Kind</key><string>200</string>"), false},
        {"no id", playlist("NoId", "<key>Playlist Persistent ID</key><integer>5</integer>"), false},
        {"only videos and streams", playlist("Videos", "", "234567"), false},
        {"missing tracks", playlist("Missing", "", "89"), false},
        {"no items",
         "<dict><key>Name</key><string>Empty</string><key>Playlist Persistent ID</key><string>E</string></dict>",
         false},
    };
    for (const auto& c : cases) {
        auto result = lib::parse(library(c.playlist), kMachineId);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->playlists.size(), c.accepted ? 1u : 0u) << c.name;
        // Notes must be empty exactly when the playlist is accepted. This holds both ways: a
        // refusal has to be explained, and the unusable tracks of library() must raise no note
        // while no item refers to them.
        EXPECT_EQ(result->notes.empty(), c.accepted) << c.name;
    }
}

TEST(LibraryXmlPlaylistsTest, RecordsOfAnAcceptedPlaylist) {
    auto result = lib::parse(library(playlist("Mix", "", "1234561")), kMachineId);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->playlists.size(), 1u);
    const Music::LocalPlaylistInfo& info = result->playlists[0];
    // The form is machine ID, colon, the playlist's persistent ID, then a closing colon. "ID-Mix"
    // is the default ID that playlist() makes from the name.
    EXPECT_EQ(info.description.identity.uniqueIdentifier_, std::string(kMachineId) + ":ID-Mix:");
    EXPECT_EQ(info.description.name, "Mix");
    EXPECT_EQ(info.description.sourceType, Music::ITUNES_SOURCE);
    EXPECT_EQ(info.description.creationTime, -1);
    ASSERT_EQ(info.tracksInfo.size(), 2u) << "track 1 twice; videos, streams and other hosts left out";
    const Music::LocalTrackInfo& track = info.tracksInfo[0];
    EXPECT_EQ(track.sourceInfo.filePath, "/Users/u/Music/a b.mp3");
    EXPECT_EQ(track.sourceInfo.sourceId, "P1");
    EXPECT_EQ(track.metadata.title, "Song 1");
    EXPECT_EQ(track.metadata.artist, "Art");
    EXPECT_EQ(track.metadata.album, "Alb");
    // Total Time is in milliseconds and is cut, not rounded: 185999 gives 185 seconds.
    EXPECT_EQ(track.metadata.duration, 185u);
    // One note for each of the items 2 to 6; track 1, though listed twice, raises none.
    EXPECT_EQ(result->notes.size(), 5u);

    // Names hold whatever bytes the file holds: they come out as UTF-8.
    auto latin = lib::parse(library(playlist("Caf\xE9", "")), kMachineId);
    ASSERT_TRUE(latin);
    ASSERT_EQ(latin->playlists.size(), 1u);
    // The byte E9 alone is not valid UTF-8, so it is replaced by U+FFFD, whose UTF-8 bytes are EF
    // BF BD.
    EXPECT_EQ(latin->playlists[0].description.name, "Caf\xEF\xBF\xBD");
}

// A location in another account's home folder is left out with a note,
// however its path is written; one of ours, or beside theirs, stays.
TEST(LibraryXmlPlaylistsTest, LocationsInOtherUsersFoldersAreLeftOut) {
    // One folder is given without a trailing slash and one with it; both must match. The
    // comparison has to go by whole path components after "..", "." and doubled slashes are
    // resolved: /home/alice2 merely begins like /home/alice and stays, while /home/me/../alice is
    // inside it and goes.
    const Music::OtherUsersFolders others({"/home/alice", "/root/"});
    const struct {
        const char* location;
        bool kept;
    } cases[] = {
        {"file:///home/me/Music/a.mp3", true},     {"file:///home/alice2/a.mp3", true},
        {"file:///home/alice/Music/a.mp3", false}, {"file:///home/me/../alice/a.mp3", false},
        {"file:///home//alice/./a.mp3", false},    {"file:///root/a.mp3", false},
    };
    for (const auto& c : cases) {
        // The library is built by hand with a single track, so leaving that track out empties the
        // playlist and the playlist goes too. That is why the number of playlists tells whether
        // the location was kept.
        const std::string xml =
            "<plist><dict><key>Library Persistent ID</key><string>L</string><key>Tracks</key><dict>" +
            track(1, "", c.location) + "</dict><key>Playlists</key><array>" + playlist("Mix", "") +
            "</array></dict></plist>";
        auto result = lib::parse(xml, kMachineId, others);
        ASSERT_TRUE(result) << c.location;
        EXPECT_EQ(result->playlists.size(), c.kept ? 1u : 0u) << c.location;
        if (!c.kept) {
            ASSERT_FALSE(result->notes.empty());
            EXPECT_NE(result->notes[0].find("another user's folder"), std::string::npos) << result->notes[0];
        }
    }
}

// A location that names a file is that file, in every spelling of a file
// URL, escaped or with "#", "?" and "%" as they stand; a decoy that a cut at
// a query or fragment would name is never taken.
TEST(LibraryXmlPlaylistsTest, ALocationThatNamesAFileIsThatFile) {
    const std::string dir = testsupport::makeTempDir("libxml");
    for (const testsupport::NamedFile& file : testsupport::makeNamedFiles(dir, "the file")) {
        SCOPED_TRACE(file.name);
        std::string tracks, items;
        std::vector<const testsupport::PlaylistEntry*> urls;
        for (const auto& entry : file.entries) {
            // A Location holds a URL, so spellings that are plain paths don't belong in this test.
            if (!entry.url) continue;
            // Pushed before the id is taken, so ids start at 1 and urls[i] is track i + 1. As the
            // items follow the same order, found[i] below can be matched with urls[i].
            urls.push_back(&entry);
            tracks += track(static_cast<int>(urls.size()), "", testsupport::xmlEscaped(entry.text));
            items += std::to_string(urls.size());
        }
        // playlist() makes one item per character, so an id of 10 would turn into items 1 and 0.
        ASSERT_LT(urls.size(), 10u) << "one digit per item";
        const std::string xml =
            "<plist><dict><key>Library Persistent ID</key><string>L</string><key>Tracks</key><dict>" + tracks +
            "</dict><key>Playlists</key><array>" + playlist("Mix", "", items) + "</array></dict></plist>";
        auto result = lib::parse(xml, kMachineId);
        ASSERT_TRUE(result) << result.error().message;
        ASSERT_EQ(result->playlists.size(), 1u);
        const auto& found = result->playlists[0].tracksInfo;
        // Must stop the test on a mismatch, as the loop indexes FOUND by the positions in URLS.
        ASSERT_EQ(found.size(), urls.size());
        for (std::size_t i = 0; i < urls.size(); ++i) {
            SCOPED_TRACE(urls[i]->form + ": " + urls[i]->text);
            EXPECT_EQ(found[i].sourceInfo.filePath, file.path);
            // Reading the content shows that the path opens the intended file and not a decoy with
            // a similar name.
            EXPECT_EQ(testsupport::readFile(found[i].sourceInfo.filePath), "the file");
        }
    }
}

// TEXT with WHAT put before the first BEFORE.
std::string insertedBefore(std::string text, const std::string& before, const std::string& what) {
    // BEFORE must occur in TEXT: otherwise find gives npos and insert throws std::out_of_range.
    return text.insert(text.find(before), what);
}

TEST(LibraryXmlPlaylistsTest, BadFilesAreErrors) {
    const std::string dir = testsupport::makeTempDir("libxml");
    const std::string good = library(playlist("Mix", ""));
    std::string deep =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Library Persistent ID</key><string/>"
        "<key>Playlists</key>";
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    // kUnreadable is expected where the text can't be read as a property list, kNotLibrary where
    // it can but has no dictionary at the top or no library ID. The unknown element lands in track
    // 1, because Tracks comes before Playlists and so holds the first Name key.
    const struct {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), lib::kUnreadable},
        {"not a property list", "<html/>", lib::kUnreadable},
        {"deep", deep, lib::kUnreadable},
        {"no library id", "<plist><dict><key>Playlists</key><array/></dict></plist>", lib::kNotLibrary},
        {"unknown element in a track",
         insertedBefore(library(playlist("Mix", "")), "<key>Name</key>", "<key>K</key><blob/>"), lib::kUnreadable},
        {"key without a value", "<plist><dict><key>Library Persistent ID</key></dict></plist>", lib::kUnreadable},
        {"two values", "<plist><dict><key>Library Persistent ID</key><string/></dict><dict/></plist>",
         lib::kUnreadable},
        {"element in a string", library(playlist("Mix<b/>", "")), lib::kUnreadable},
        {"empty", "", lib::kUnreadable},
        {"array at the top", "<plist><array/></plist>", lib::kNotLibrary},
    };
    for (const auto& c : cases) {
        testsupport::writeFile(dir + "/lib.xml", c.bytes);
        auto result = lib::load(dir + "/lib.xml", kMachineId);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().code, c.code) << c.name << ": " << result.error().message;
    }
    // The same path now holds a good library, so the errors above came from the bytes and not from
    // the way the file is loaded.
    testsupport::writeFile(dir + "/lib.xml", good);
    auto loaded = lib::load(dir + "/lib.xml", kMachineId);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->playlists.size(), 1u);
    // Missing and wrongly typed "Tracks" and "Playlists": nothing found, no error.
    auto empty = lib::parse(
        "<plist><dict><key>Library Persistent ID</key><string/><key>Tracks</key><array/>"
        "<key>Playlists</key><dict/></dict></plist>",
        kMachineId);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->playlists.empty());
}

// What a read of a library answers: its playlists with their tracks, or its
// error.
std::string answerOf(const platform::Expected<lib::Result>& result) {
    // The form "error CODE: MESSAGE" is rebuilt by hand in the test of saving during a read, so
    // the two must change together.
    if (!result) return "error " + std::to_string(result.error().code) + ": " + result.error().message;
    std::string answer;
    for (const Music::LocalPlaylistInfo& info : result->playlists) {
        answer += info.description.identity.uniqueIdentifier_ + " " + info.description.name + ":";
        for (const Music::LocalTrackInfo& track : info.tracksInfo) answer += " " + track.sourceInfo.filePath;
        answer += "\n";
    }
    return answer;
}

// A library that its program saves while it is read, in each of the ways
// programs save: no read takes anything but one of the versions written,
// whole; a read that finds no version whole says that the library "changed
// while it was read".
TEST(LibraryXmlPlaylistsTest, ALibrarySavedWhileItIsReadReadsAsAVersionWrittenOrSaysSo) {
    const std::string dir = testsupport::makeTempDir("libxml");
    const std::string path = dir + "/lib.xml";
    // Versions with more playlists each, named by their version.
    std::vector<std::string> versions;
    for (const int count : {30, 60, 90, 120}) {
        std::string playlists;
        // The number of playlists is part of each name and ID, as in "30-0" or "120-7", so an
        // answer that mixed two versions would match neither of them.
        for (int i = 0; i < count; ++i) playlists += playlist(std::to_string(count) + "-" + std::to_string(i), "");
        versions.push_back(library(playlists));
    }
    // The first callable loads the file from disk, the second parses a version's bytes directly.
    // Both go through answerOf, so a load can be compared with a version as text. The last
    // argument is the one error a read may give here.
    const std::size_t whole = testsupport::expectVersionsWhileSaved(
        path, versions, [&] { return answerOf(lib::load(path, kMachineId)); },
        [&](const std::string& bytes) { return answerOf(lib::parse(bytes, kMachineId)); },
        "error " + std::to_string(lib::kChanged) + ": changed while it was read");
    EXPECT_GT(whole, 0u) << "no read found the library at rest";
}

// What a read keeps of a library: each playlist and each of its tracks'
// records, or the read's error.
std::string recordsOf(const platform::Expected<lib::Result>& result) {
    // Unlike answerOf, this includes the source ID, title and duration, so a damaged value shows
    // even when the path is intact. Notes are left out on purpose: the damaged library has some
    // where the expected one has none.
    if (!result) return "error " + std::to_string(result.error().code) + ": " + result.error().message;
    std::string records;
    for (const Music::LocalPlaylistInfo& info : result->playlists) {
        records += info.description.identity.uniqueIdentifier_ + " " + info.description.name + ":\n";
        for (const Music::LocalTrackInfo& track : info.tracksInfo)
            records += "  " + track.sourceInfo.sourceId + " " + track.sourceInfo.filePath + " \"" +
                       track.metadata.title + "\" " + std::to_string(track.metadata.duration) + " s\n";
    }
    return records;
}

// One damaged record (a Track ID beyond 64 bits, of no number, missing; an
// item naming no track; two tracks with one Track ID; a value that does not
// parse) costs that record, item or value alone, and a note names its line;
// a location written on Windows names the file without its drive. The rest
// reads as the undamaged library does.
TEST(LibraryXmlPlaylistsTest, ADamagedRecordCostsItselfAloneAndIsSaidWithItsLine) {
    const std::string dir = testsupport::makeTempDir("libxml-damaged");
    const std::string path = dir + "/lib.xml";
    testsupport::writeFile(path, testsupport::undamagedLibrary(dir));
    for (const testsupport::DamagedLibrary& c : testsupport::damagedLibraries(dir, "audio")) {
        SCOPED_TRACE(c.name);
        // Both forms are written to the same path in turn, so nothing in the records can differ
        // because of the file's name.
        testsupport::writeFile(path, c.expected);
        const auto expected = lib::load(path, kMachineId);
        ASSERT_TRUE(expected) << expected.error().message;
        EXPECT_TRUE(expected->notes.empty()) << expected->notes.front();
        // Without this, two empty results would compare equal and the case would prove nothing.
        ASSERT_FALSE(expected->playlists.empty());
        testsupport::writeFile(path, c.damaged);
        const auto damaged = lib::load(path, kMachineId);
        EXPECT_EQ(recordsOf(damaged), recordsOf(expected));
        // The comparison above has already failed if the damaged library gave an error; there are
        // then no notes to look at.
        if (!damaged) continue;
        std::string notes;
        for (const std::string& note : damaged->notes) notes += note + "\n";
        for (const long line : c.lines) {
            EXPECT_TRUE(testsupport::namesLine(damaged->notes, line)) << line << "\n" << notes;
        }
        // A case without lines is damage that must be read without a word.
        if (c.lines.empty()) {
            EXPECT_EQ(notes, "");
        }
        for (const std::string& note : damaged->notes) EXPECT_TRUE(note.starts_with(path + ": ")) << note;
    }
}

// A location written on Windows that names no file with its drive or
// without says so, with both paths tried; the track keeps the path as
// written, which names no file.
TEST(LibraryXmlPlaylistsTest, AWindowsLocationThatNamesNoFileSaysWhatWasTried) {
    auto result =
        lib::parse("<plist><dict><key>Library Persistent ID</key><string>L</string><key>Tracks</key><dict>\n" +
                       track(1, "", "file://localhost/C:/Users/u/none.mp3") + "\n</dict><key>Playlists</key><array>" +
                       playlist("Mix", "") + "</array></dict></plist>",
                   kMachineId);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->playlists.size(), 1u);
    // The playlist is still accepted: a location that names no file gets a note but does not cost
    // the track.
    EXPECT_EQ(result->playlists[0].tracksInfo.at(0).sourceInfo.filePath, "/C:/Users/u/none.mp3");
    ASSERT_EQ(result->notes.size(), 1u);
    EXPECT_EQ(result->notes[0],
              "Track 1 (line 2): \"file://localhost/C:/Users/u/none.mp3\" names no file; tried "
              "\"/C:/Users/u/none.mp3\" and \"/Users/u/none.mp3\"");
}

// However many records are damaged, the notes name at most kMaxNotes, then
// how many more.
TEST(LibraryXmlPlaylistsTest, NotesAreBounded) {
    std::string items;
    // A 1 followed by 25 nines has 26 digits, while the largest unsigned 64-bit number has 20.
    for (int i = 0; i < 1000; ++i)
        items += "<dict><key>Track ID</key><integer>1" + std::string(25, '9') + "</integer></dict>";
    // Written out here because playlist() can't make items with long ids. The last item is the
    // usable track 1, which keeps the playlist from being refused as empty.
    auto result = lib::parse(library("<dict><key>Name</key><string>Mix</string><key>Playlist Persistent ID</key>"
                                     "<string>M</string><key>Playlist Items</key><array>" +
                                     items + "<dict><key>Track ID</key><integer>1</integer></dict></array></dict>"),
                             kMachineId);
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->playlists.size(), 1u);
    EXPECT_EQ(result->playlists[0].tracksInfo.size(), 1u);
    // The extra note is the closing line with the count of the rest.
    ASSERT_EQ(result->notes.size(), lib::kMaxNotes + 1);
    // The count is of notes withheld, not of items: 1900 is more than the 1000 damaged items, so
    // one item can account for more than one.
    EXPECT_EQ(result->notes.back(), "1900 more records or values left out or skipped");
}

}  // namespace
