#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>

#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "platform/base/ThreadSanitizer.h"
#include "tests/common/ClientCommon/Music/FileRewriter.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/EntryReasonCases.h"
#include "tests/support/PlaylistEntryForms.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"

namespace fs = std::filesystem;
using testsupport::runTool;

namespace {

// Music folders with M3U files in three encodings, a symbolic-link loop, a
// FIFO named like a playlist, and a library XML.
struct Tree {
    std::string root = testsupport::makeTempDir("tool");
    std::string music = root + "/Music";
    std::string store = root + "/playlists.db";
    std::string library = root + "/Library.xml";

    Tree() {
        fs::create_directories(music + "/Albums/Caf\xC3\xA9");
        testsupport::writeFile(music + "/Albums/Caf\xC3\xA9/one.mp3", "not audio");
        testsupport::writeFile(music + "/utf8.m3u",
                               "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,Art - One\r\nAlbums/Caf\xC3\xA9/one.mp3\r\n");
        testsupport::writeFile(music + "/Albums/cp1251.M3U8",
                               "#EXTM3U\n#EXTINF:12,\xC8\xE2\xE0\xED - Two\n../gone.mp3\n");
        testsupport::writeFile(music + "/not-a-list.m3u", "one.mp3\n");
        fs::create_directory_symlink("..", music + "/Albums/loop");
        ::mkfifo((music + "/fifo.m3u").c_str(), 0600);
        testsupport::writeFile(
            library,
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Library Persistent ID</key><string>L</string>"
            "<key>Tracks</key><dict><key>7</key><dict><key>Persistent ID</key><string>P7</string><key>Name</key>"
            "<string>Lib Song</string><key>Total Time</key><integer>185999</integer><key>Track Type</key>"
            "<string>File</string><key>Location</key><string>file://" +
                music +
                "/Albums/Caf%C3%A9/one.mp3</string>"
                "</dict></dict><key>Playlists</key><array><dict><key>Name</key><string>Favourites</string>"
                "<key>Playlist Persistent ID</key><string>00000000000000FA</string><key>Playlist Items</key><array>"
                "<dict><key>Track ID</key><integer>7</integer></dict></array></dict></array></dict></plist>");
    }
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(MusicLibraryToolTest, ScanPrintsEveryPlaylistWithItsTracks) {
    Tree tree;
    auto made = runTool("music-library", {"--store", tree.store, "make", "Mine", tree.music + "/Albums"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The Cyrillic list names no file that is there: the user's locale reads it.
    ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
    auto run = runTool("music-library",
                       {"--folder", tree.music, "--library-xml", tree.library, "--store", tree.store, "scan"});
    ::unsetenv("LC_ALL");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& out = run.out;
    EXPECT_TRUE(has(out, "playlist \"utf8\"\n  source: m3u\n")) << out;
    EXPECT_TRUE(has(out, "title \"One\", artist \"Art\", 0 s, error: cannot be decoded")) << out;
    EXPECT_TRUE(has(out, "playlist \"cp1251\"")) << out;
    EXPECT_TRUE(has(
        out,
        tree.music +
            "/gone.mp3\n     title \"Two\", artist \"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\", 12 s, error: file missing"))
        << out;
    EXPECT_TRUE(has(out, "playlist \"Favourites\"\n  source: library\n")) << out;
    EXPECT_TRUE(has(out, ":00000000000000FA:\n")) << out;
    EXPECT_TRUE(has(out, "title \"Lib Song\", artist \"\", 185 s")) << out;
    EXPECT_TRUE(has(out, "playlist \"Mine\"\n  source: user-made\n")) << out;
    EXPECT_TRUE(has(out, "4 playlists, scan took ")) << out;
    EXPECT_TRUE(has(run.err, "not-a-list.m3u: no #EXTM3U header")) << run.err;
    EXPECT_FALSE(has(out, "fifo")) << out;
}

// Lists as other players write them, scanned by a person with a Western
// locale: Windows paths find their files (one that finds none is said with
// what was tried), a Latin-1 list whose files are elsewhere reads Western,
// and a UTF-8 list with a byte-order mark and one stray byte keeps every
// entry.
TEST(MusicLibraryToolTest, OtherPlayersListsFindTheirFilesAndReadAsWritten) {
    Tree tree;
    fs::create_directory(tree.music + "/Lists");
    const std::string one = tree.music + "/Albums/Caf\xC3\xA9/one.mp3";
    testsupport::writeFile(tree.music + "/Lists/windows.m3u",
                           "#EXTM3U\r\n#EXTINF:3,Art - One\r\n..\\Albums\\Caf\xE9\\one.mp3\r\n"
                           "#EXTINF:4,Art - Gone\r\nD:\\Music\\Gone.mp3\r\n");
    testsupport::writeFile(tree.music + "/Lists/piaf.m3u",
                           "#EXTM3U\n#EXTINF:187,\xC9"
                           "dith Piaf - La Vie en rose\nE:\\Chansons\\La Vie en rose.mp3\n");
    testsupport::writeFile(tree.music + "/Lists/marked.m3u8",
                           "\xEF\xBB\xBF#EXTM3U\n#EXTINF:5,Art - Cr\xE8me br\xFBl\xE9"
                           "e\n../Albums/Caf\xC3\xA9/one.mp3\n"
                           "#EXTINF:6,Art - Two\n../Albums/two.mp3\n");
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    auto run = runTool("music-library", {"--folder", tree.music + "/Lists", "scan"});
    ::unsetenv("LC_ALL");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string& out = run.out;
    EXPECT_TRUE(has(out, "playlist \"windows\"\n  source: m3u\n")) << out;
    EXPECT_TRUE(has(out, "  1. " + one + "\n     title \"One\", artist \"Art\", 3 s, error: cannot be decoded")) << out;
    EXPECT_TRUE(has(run.err, tree.music +
                                 "/Lists/windows.m3u: line 5: \"D:\\\\Music\\\\Gone.mp3\" names no file; tried \"" +
                                 tree.music + "/Lists/D:\\\\Music\\\\Gone.mp3\" and \"/Music/Gone.mp3\""))
        << run.err;
    EXPECT_TRUE(has(out,
                    "title \"La Vie en rose\", artist \"\xC3\x89"
                    "dith Piaf\", 187 s, error: file missing"))
        << out;
    EXPECT_TRUE(has(out, "playlist \"marked\"\n  source: m3u\n")) << out;
    EXPECT_TRUE(has(out, "  1. " + one +
                             "\n     title \"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                             "e\", artist \"Art\", 5 s"))
        << out;
    EXPECT_TRUE(has(out, "  2. " + tree.music + "/Albums/two.mp3\n     title \"Two\"")) << out;
    EXPECT_FALSE(has(run.err, "not text")) << run.err;
}

// A store not made yet is an empty store; one whose folder is missing, or
// that is not a file, fails the scan, its path said once.
TEST(MusicLibraryToolTest, ScanTakesAStoreNotMadeYetAsEmpty) {
    Tree tree;
    const struct {
        std::string store;
        int status;
        const char* says;  // on standard error; "" for nothing
    } cases[] = {
        {tree.root + "/new.db", 0, ""},
        {tree.root + "/no-folder/new.db", 1, "the folder "},
        {tree.root + "/a-folder.db", 1, "not a regular file"},
    };
    fs::create_directory(tree.root + "/a-folder.db");
    for (const auto& c : cases) {
        auto run = runTool("music-library", {"--folder", tree.music, "--store", c.store, "scan"});
        EXPECT_EQ(run.status, c.status) << c.store << "\n" << run.err;
        EXPECT_TRUE(has(run.out, "2 playlists, scan took ")) << run.out;
        if (*c.says == '\0') {
            EXPECT_FALSE(has(run.err, c.store)) << run.err;
        } else {
            EXPECT_TRUE(has(run.err, c.says)) << run.err;
            const auto first = run.err.find(c.store);
            ASSERT_NE(first, std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(c.store, first + c.store.size()), std::string::npos) << run.err;
        }
        EXPECT_FALSE(fs::exists(c.store) && c.status == 0) << "a scan made the store " << c.store;
    }
}

// A second scan of the unchanged tree reads no track file again.
TEST(MusicLibraryToolTest, RescanReadsOnlyChangedFiles) {
    Tree tree;
    auto run = runTool("music-library", {"--folder", tree.music, "--library-xml", tree.library, "--rescan", "scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "second scan: 3 playlists, 0 of ")) << run.out;
}

TEST(MusicLibraryToolTest, EditsThroughTheStore) {
    Tree tree;
    auto made = runTool("music-library", {"--store", tree.store, "make", "Run"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string id = made.out.substr(0, made.out.find('\n'));
    const std::string track = tree.music + "/Albums/Caf\xC3\xA9/one.mp3";
    EXPECT_EQ(runTool("music-library", {"--store", tree.store, "add", id, track, tree.root + "/x.txt"}).out,
              "1 tracks added\n");
    EXPECT_EQ(runTool("music-library", {"--store", tree.store, "rename", id, "Walk"}).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat(tree.store.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto scan = runTool("music-library", {"--store", tree.store, "scan"});
    EXPECT_TRUE(has(scan.out, "playlist \"Walk\"\n  source: user-made\n  id: " + id + "\n  tracks: 1\n")) << scan.out;

    // A failure ends with 1, a wrong command line with 2.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* reason;
    } failures[] = {
        {{"move", id, track, "2"}, 1, "position 2 is beyond the 1 tracks"},
        {{"remove", id, "/nope.mp3"}, 1, "no track \"/nope.mp3\""},
        {{"delete", "nope"}, 1, "no playlist with the id \"nope\""},
        {{"rename", id}, 2, "rename needs PLAYLIST-ID and NAME"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"--folder", tree.music, "delete", id}, 2, "--folder, --library-xml and --rescan belong to scan"},
        {{"--rescan", "delete", id}, 2, "--folder, --library-xml and --rescan belong to scan"},
        {{"scan", "extra"}, 2, "scan takes no arguments"},
    };
    for (const auto& f : failures) {
        std::vector<std::string> args = {"--store", tree.store};
        args.insert(args.end(), f.args.begin(), f.args.end());
        auto run = runTool("music-library", args);
        EXPECT_EQ(run.status, f.status) << f.reason;
        EXPECT_TRUE(has(run.err, f.reason)) << run.err;
    }
    EXPECT_EQ(runTool("music-library", {"--store", tree.store, "remove", id, track}).status, 0);
    EXPECT_EQ(runTool("music-library", {"--store", tree.store, "delete", id}).status, 0);
    EXPECT_TRUE(has(runTool("music-library", {"--store", tree.store, "scan"}).out, "0 playlists"));
    auto help = runTool("music-library", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "usage: music-library"));
    auto missing = runTool("music-library", {"--library-xml", tree.root + "/none.xml", "scan"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(has(missing.err, "Failed to load a dictionary")) << missing.err;
}

// A tagged track that #EXTINF names otherwise, in an M3U file and in a
// user-made playlist: the scan shows its tags, as the music window does.
TEST(MusicLibraryToolTest, ScanShowsTheTagsAsTheWindowDoes) {
    Tree tree;
    const std::string track = tree.root + "/tagged.mp3";
    ASSERT_TRUE(audiotest::makeTone(track, 2, 44100, 2, "",
                                    {"-metadata", "title=Tag Title", "-metadata", "artist=Tag Artist"}));
    fs::create_directory(tree.root + "/lists");
    testsupport::writeFile(tree.root + "/lists/tagged.m3u",
                           "#EXTM3U\n#EXTINF:99,Ext Artist - Ext Title\n" + track + "\n");
    ASSERT_EQ(runTool("music-library", {"--store", tree.store, "make", "Mine", track}).status, 0);
    auto run = runTool("music-library", {"--folder", tree.root + "/lists", "--store", tree.store, "scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string shown = track + "\n     title \"Tag Title\", artist \"Tag Artist\", 2 s, error: none\n";
    const auto first = run.out.find(shown);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(shown, first + 1), std::string::npos) << "the user-made playlist's track\n" << run.out;
    EXPECT_FALSE(has(run.out, "Ext Title")) << run.out;
}

// Relative paths, and one folder named twice: kept absolute and normalised,
// each track once, so that the client and a scan from elsewhere find them.
TEST(MusicLibraryToolTest, PathsAreKeptAbsoluteAndOnce) {
    Tree tree;
    const std::string here = fs::relative(tree.music, fs::current_path()).string();
    auto made =
        runTool("music-library", {"--store", tree.store, "make", "Mine", here + "/Albums", here + "/Albums/../Albums"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string id = made.out.substr(0, made.out.find('\n'));
    const std::string track = tree.music + "/Albums/Caf\xC3\xA9/one.mp3";
    auto added = runTool("music-library", {"--store", tree.store, "add", id, here + "/./Albums/Caf\xC3\xA9//one.mp3"});
    EXPECT_EQ(added.out, "0 tracks added\n") << added.err;
    auto scan = runTool("music-library", {"--folder", here, "--store", tree.store, "scan"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_TRUE(
        has(scan.out, "playlist \"Mine\"\n  source: user-made\n  id: " + id + "\n  tracks: 1\n  1. " + track + "\n"))
        << scan.out;
    EXPECT_TRUE(has(scan.out, "playlist \"utf8\"\n  source: m3u\n  id: ")) << scan.out;
    EXPECT_TRUE(has(scan.out, "\n  1. " + track + "\n     title \"One\"")) << scan.out;
    EXPECT_FALSE(has(scan.err, "not an absolute path")) << scan.err;
}

// What the tool cannot do is said, with exit status 1 when nothing was done.
TEST(MusicLibraryToolTest, SaysWhatItPassesOverAndRefuses) {
    Tree tree;
    const std::string longName(1025, 'n');
    fs::create_directory(tree.root + "/huge");
    testsupport::writeFile(tree.root + "/huge/big.m3u", "#EXTM3U\n");
    fs::resize_file(tree.root + "/huge/big.m3u", 40u << 20);  // a line of 40 MiB: a hole, on no disk
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;  // on standard error
    } cases[] = {
        {{"--folder", tree.music + "/utf8.m3u", "scan"}, 1, tree.music + "/utf8.m3u: not a folder"},
        {{"--folder", tree.root + "/none", "scan"}, 1, tree.root + "/none: No such file or directory"},
        {{"--folder", tree.root + "/huge", "scan"},
         0,
         tree.root + "/huge/big.m3u: 1 entry left out (1 on lines longer than 64 KiB)"},
        {{"make", "Lost", tree.root + "/gone.mp3"}, 1, tree.root + "/gone.mp3: No such file or directory"},
        {{"make", longName}, 1, "a playlist name takes at most 1024 bytes"},
        {{"make", "Half", tree.root + "/gone.mp3", tree.music + "/Albums"}, 0, tree.root + "/gone.mp3: No such file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--store", tree.store};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = runTool("music-library", args);
        EXPECT_EQ(run.status, c.status) << c.says << "\n" << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << run.err;
    }
    auto scan = runTool("music-library", {"--store", tree.store, "scan"});
    EXPECT_TRUE(has(scan.out, "playlist \"Half\"\n  source: user-made\n")) << scan.out;
    EXPECT_TRUE(has(scan.out, "1 playlists, ")) << "no playlist made without its tracks\n" << scan.out;
    const std::string id =
        scan.out.substr(scan.out.find("id: ") + 4, scan.out.find("\n  tracks") - scan.out.find("id: ") - 4);
    auto rename = runTool("music-library", {"--store", tree.store, "rename", id, longName});
    EXPECT_EQ(rename.status, 1);
    EXPECT_TRUE(has(rename.err, "a playlist name takes at most 1024 bytes")) << rename.err;
}

// Lists as other programs write them find every file they name: names with
// a colon, a list with classic Mac line ends, names in the other Unicode
// form (an NFC list of files copied from a Mac), and a name that begins
// like a web address.
TEST(MusicLibraryToolTest, ScanFindsEveryFileWhateverTheNamesAndLineEnds) {
    Tree tree;
    const std::string folder = tree.root + "/Colons";
    fs::create_directory(folder);
    const std::string names[] = {"Re:Zero", "Prelude: Also sprach", "Symphony No. 5: I. Allegro", "http: live",
                                 "Cafe\xCC\x81 Noir"};  // the last in NFD
    for (const std::string& name : names) testsupport::writeFile(folder + "/" + name + ".mp3", "not audio");
    const std::string entries[] = {"Re:Zero.mp3", "Prelude: Also sprach.mp3",
                                   "file://" + folder + "/Symphony%20No.%205:%20I.%20Allegro.mp3", "http: live.mp3",
                                   folder + "/Caf\xC3\xA9 Noir.mp3"};
    for (const char* end : {"\n", "\r\n", "\r"}) {
        std::string bytes = std::string("#EXTM3U") + end;
        for (const std::string& entry : entries) bytes += "#EXTINF:1,Artist - Song" + std::string(end) + entry + end;
        testsupport::writeFile(folder + "/" + (end[0] == '\n' ? "lf" : end[1] ? "crlf" : "cr") + ".m3u", bytes);
    }
    auto run = runTool("music-library", {"--folder", folder, "scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* list : {"lf", "crlf", "cr"})
        EXPECT_TRUE(has(run.out, "playlist \"" + std::string(list) + "\"\n  source: m3u\n  id: ")) << run.out;
    std::size_t found = 0;
    for (const std::string& name : names)
        for (std::size_t at = 0;
             (at = run.out.find(
                  folder + "/" + name + ".mp3\n     title \"Song\", artist \"Artist\", 1 s, error: cannot be decoded",
                  at)) != std::string::npos;
             ++at)
            ++found;
    EXPECT_EQ(found, 3 * std::size(names)) << run.out;
    EXPECT_FALSE(has(run.out, "file missing")) << run.out;
}

// The paths of the tracks scan printed for the playlist NAME, each with the
// error it showed.
std::vector<std::pair<std::string, std::string>> printedTracks(const std::string& out, const std::string& name) {
    std::vector<std::pair<std::string, std::string>> tracks;
    const auto start = out.find("playlist \"" + name + "\"\n");
    if (start == std::string::npos) return tracks;
    const auto end = out.find("\nplaylist \"", start + 1);
    for (std::size_t at = start;;) {
        const std::string mark = "\n  " + std::to_string(tracks.size() + 1) + ". ";
        at = out.find(mark, at);
        if (at == std::string::npos || at > end) return tracks;
        at += mark.size();
        const auto lineEnd = out.find('\n', at);
        const auto errorAt = out.find(", error: ", lineEnd);
        tracks.emplace_back(out.substr(at, lineEnd - at),
                            out.substr(errorAt + 9, out.find('\n', errorAt) - errorAt - 9));
    }
}

// An M3U entry or a library location that names a file is that file, shown
// good, in every form and whatever the name holds ("#", "?", "%" as they
// stand in a file URL); the decoys a cut name would find are never taken.
TEST(MusicLibraryToolTest, ScanTakesTheFileAnEntryNames) {
    const std::string root = testsupport::makeTempDir("names");
    ASSERT_TRUE(audiotest::makeTone(root + "/tone.mp3", 1, 44100, 2, ""));
    const std::string tone = testsupport::readFile(root + "/tone.mp3");
    const std::vector<testsupport::NamedFile> files = testsupport::makeNamedFiles(root + "/Music", tone);
    std::string tracks, playlists;
    int id = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string list = "#EXTM3U\n", items;
        for (const auto& entry : files[i].entries) {
            list += "#EXTINF:1,Artist - " + entry.form + "\n" + entry.text + "\n";
            if (!entry.url) continue;
            const std::string n = std::to_string(++id);
            tracks += "<key>" + n + "</key><dict><key>Track ID</key><integer>" + n +
                      "</integer><key>Persistent ID</key><string>P" + n +
                      "</string><key>Track Type</key><string>File</string><key>Location</key><string>" +
                      testsupport::xmlEscaped(entry.text) + "</string></dict>";
            items += "<dict><key>Track ID</key><integer>" + n + "</integer></dict>";
        }
        testsupport::writeFile(files[i].folder + "/names-" + std::to_string(i) + ".m3u", list);
        playlists += "<dict><key>Name</key><string>xml-" + std::to_string(i) +
                     "</string><key>Playlist Persistent ID</key><string>X" + std::to_string(i) +
                     "</string><key>Playlist Items</key><array>" + items + "</array></dict>";
    }
    testsupport::writeFile(root + "/Library.xml",
                           "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Library Persistent ID</key>"
                           "<string>L</string><key>Tracks</key><dict>" +
                               tracks + "</dict><key>Playlists</key><array>" + playlists + "</array></dict></plist>");
    auto run = runTool("music-library", {"--folder", root + "/Music", "--library-xml", root + "/Library.xml", "scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        std::size_t urls = 0;
        for (const auto& entry : files[i].entries) urls += entry.url ? 1 : 0;
        const struct {
            std::string playlist;
            std::size_t entries;
        } roads[] = {{"names-" + std::to_string(i), files[i].entries.size()}, {"xml-" + std::to_string(i), urls}};
        for (const auto& road : roads) {
            const auto shown = printedTracks(run.out, road.playlist);
            ASSERT_EQ(shown.size(), road.entries) << road.playlist << "\n" << run.out;
            for (const auto& [path, error] : shown) {
                EXPECT_EQ(path, files[i].path) << road.playlist;
                EXPECT_EQ(error, "none") << road.playlist;
                EXPECT_TRUE(testsupport::readFile(path) == tone) << road.playlist << ": " << path;
            }
        }
    }
    EXPECT_FALSE(has(run.err, "names no file")) << run.err;
}

// A list in the Windows code page of the user's locale (beyond Western and
// Cyrillic) finds its files, and reads right where its files are elsewhere.
TEST(MusicLibraryToolTest, ListsInTheLocalesCodePageFindTheirFiles) {
    Tree tree;
    const std::string folder = tree.root + "/Lists";
    fs::create_directory(folder);
    const std::string dvorak = "Dvo\xC5\x99\xC3\xA1k";  // in UTF-8 on disk
    testsupport::writeFile(folder + "/" + dvorak + ".mp3", "not audio");
    testsupport::writeFile(folder + "/polish.m3u", "#EXTM3U\n#EXTINF:3,Artist - Largo\nDvo\xF8\xE1k.mp3\n");
    testsupport::writeFile(folder + "/greek.m3u",
                           "#EXTM3U\n#EXTINF:4,\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 - x\nelsewhere.mp3\n");
    const struct {
        const char* locale;
        std::string says;
    } cases[] = {
        {"pl_PL.UTF-8",
         folder + "/" + dvorak + ".mp3\n     title \"Largo\", artist \"Artist\", 3 s, error: cannot be decoded"},
        {"el_GR.UTF-8",
         "title \"x\", artist \"\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1\", 4 s"},
    };
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        auto run = runTool("music-library", {"--folder", folder, "scan"});
        ::unsetenv("LC_ALL");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.out, c.says)) << c.locale << "\n" << run.out;
    }
}

// scan prints the playlists in the music window's order: user-made ones
// first, newest first, then every other by name as a person reads it
// (numbers by their value, letter case folded), whatever their source.
TEST(MusicLibraryToolTest, ScanListsPlaylistsInTheWindowsOrder) {
    Tree tree;
    const std::string folder = tree.root + "/Ordered";
    fs::create_directory(folder);
    for (const char* name : {"1 First", "10 Best", "2 Good", "banana", "Apple"})
        testsupport::writeFile(folder + "/" + name + ".m3u", "#EXTM3U\nx.mp3\n");
    ASSERT_EQ(runTool("music-library", {"--store", tree.store, "make", "Older"}).status, 0);
    ASSERT_EQ(runTool("music-library", {"--store", tree.store, "make", "Newer"}).status, 0);
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    auto run =
        runTool("music-library", {"--folder", folder, "--library-xml", tree.library, "--store", tree.store, "scan"});
    ::unsetenv("LC_ALL");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> order;
    for (std::size_t at = 0; (at = run.out.find("playlist \"", at)) != std::string::npos;) {
        at += 10;
        order.push_back(run.out.substr(at, run.out.find('"', at) - at));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Newer", "Older", "1 First", "2 Good", "10 Best", "Apple", "banana",
                                               "Favourites"}))
        << run.out;
}

// Control bytes in file names never reach the terminal: every message
// shows them escaped.
TEST(MusicLibraryToolTest, ControlBytesInNamesAreEscaped) {
    Tree tree;
    const std::string name = tree.music + "/bad\x1B[2J\x07name";
    const std::string escaped = tree.music + "/bad\\x1B[2J\\x07name";
    testsupport::writeFile(name + ".m3u", "#EXTM3U\n" + name + ".mp3\n");
    testsupport::writeFile(name + "2.m3u", "no header\n");
    auto scan = runTool("music-library", {"--folder", tree.music, "scan"});
    auto make = runTool("music-library", {"--store", tree.store, "make", "bad\x1B[2J\x07name", name + ".mp3"});
    for (const std::string* text : {&scan.out, &scan.err, &make.out, &make.err}) {
        EXPECT_EQ(text->find('\x1B'), std::string::npos) << *text;
        EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    }
    EXPECT_TRUE(has(scan.out, "playlist \"bad\\x1B[2J\\x07name\"\n")) << scan.out;
    EXPECT_TRUE(has(scan.out, "  1. " + escaped + ".mp3\n")) << scan.out;
    EXPECT_TRUE(has(scan.err, escaped + "2.m3u: no #EXTM3U header")) << scan.err;
    EXPECT_TRUE(has(make.err, escaped + ".mp3: No such file or directory")) << make.err;
}

// A long list of long paths, printed whole and said to be whole: in linear
// time (a quadratic print takes minutes, beyond this test's time limit).
TEST(MusicLibraryLongPlaylistTest, TwoHundredThousandLongEntries) {
    const std::string root = testsupport::makeTempDir("long");
    const std::string folder = root + "/" + std::string(230, 'd') + "/" + std::string(230, 'e');
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < 200000; ++i)
        text += "#EXTINF:-1,Artist - Title " + std::to_string(i) + "\n" + folder + "/" + std::to_string(i) + ".mp3\n";
    fs::create_directory(root + "/lists");
    testsupport::writeFile(root + "/lists/long.m3u", text);
    text = {};
    auto run = runTool("music-library", {"--folder", root + "/lists", "scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "  tracks: 200000\n")) << run.out.substr(0, 500);
    EXPECT_TRUE(has(run.out, "  200000. " + folder + "/199999.mp3\n     title \"Title 199999\""))
        << run.out.substr(run.out.size() - 500);
    EXPECT_FALSE(has(run.err, "left out")) << run.err;
#ifdef VELMORA_THREAD_SANITIZER
    // The race checker slows every access of the tool 5 to 15 times.
    GTEST_SKIP() << "the processor time is not bounded in a build with ThreadSanitizer (it slows the tool many times)";
#else
    // Linear: some seconds of processor time; a print quadratic in the
    // length takes minutes.
    EXPECT_LT(run.processorSeconds, 90) << "the scan's processor time grows faster than the playlist";
#endif
}

// A list beyond what is read of a file keeps its first entries and says
// exactly how many it left out.
TEST(MusicLibraryLongPlaylistTest, AListBeyondTheLimitSaysHowManyEntriesItLeftOut) {
    const std::string root = testsupport::makeTempDir("beyond");
    fs::create_directory(root + "/lists");
    const std::string list = root + "/lists/beyond.m3u";
    testsupport::writeFile(list, "#EXTM3U\n" + root + "/a.mp3\n" + root + "/b.mp3\n");
    fs::resize_file(list, 200u << 20);  // a hole, on no disk: one line of NUL bytes
    {
        std::ofstream out(list, std::ios::binary | std::ios::app);
        out << "\n" << root << "/c.mp3\n#EXTINF:1,x\n" << root << "/d.mp3\n";
    }
    auto run = runTool("music-library", {"--folder", root + "/lists", "scan"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "  tracks: 2\n  1. " + root + "/a.mp3\n")) << run.out;
    EXPECT_TRUE(has(run.err, list + ": 3 entries left out (3 beyond the first 128 MiB of the file)\n")) << run.err;
}

// An M3U list that another program keeps saving, in each of the ways
// programs save, while `scan` reads it: the scan prints a version written,
// whole, or says on standard error that the list "changed while it was
// read", prints no copy of it and exits 1.
TEST(MusicLibraryToolTest, AListSavedWhileScannedIsPrintedWholeOrSaidToHaveChanged) {
    const std::string folder = testsupport::makeTempDir("saved");
    const std::string path = folder + "/Saved.m3u";
    std::vector<std::string> versions;
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < 300; ++i) {
        text += "#EXTINF:10,A - T" + std::to_string(i) + "\n" + folder + "/track " + std::to_string(i) + ".mp3\n";
        if (i == 49 || i == 149 || i == 299) versions.push_back(text);
    }
    for (const testsupport::SaveCase& way : testsupport::saveWays()) {
        SCOPED_TRACE(way.name);
        testsupport::writeFile(path, versions.front());
        testsupport::FileRewriter writer(path, versions, way.way, false);
        for (int run = 0; run < 3; ++run) {
            auto scan = runTool("music-library", {"--folder", folder, "scan"});
            if (has(scan.err, path + ": changed while it was read")) {
                EXPECT_EQ(scan.status, 1);
                EXPECT_TRUE(scan.out.starts_with("0 playlists")) << scan.out.substr(0, 300);
                continue;
            }
            EXPECT_EQ(scan.status, 0) << scan.err;
            const bool whole = std::any_of(versions.begin(), versions.end(), [&](const std::string& version) {
                const std::size_t count = std::count(version.begin(), version.end(), '\n') / 2;
                return has(scan.out, "  tracks: " + std::to_string(count) + "\n") &&
                       has(scan.out, "  " + std::to_string(count) + ". " + folder + "/track " +
                                         std::to_string(count - 1) + ".mp3\n");
            });
            EXPECT_TRUE(whole) << scan.out.substr(0, 300) << scan.err;
        }
    }
}

}  // namespace

namespace {

// The text after "error: " of the first entry of the playlist LIST in a
// scan's output; "" when the scan shows no such playlist.
std::string entryError(const std::string& out, const std::string& list) {
    const size_t at = out.find("playlist \"" + list + "\"\n");
    if (at == std::string::npos) return "";
    const size_t error = out.find("error: ", at);
    if (error == std::string::npos) return "";
    return out.substr(error + 7, out.find('\n', error) - error - 7);
}

// A regular file at ROOT/NAME/NAME/.../FILE, of PATHBYTES bytes in all, made
// through folder descriptors (the path is longer than the system takes);
// answers the path's folders, deepest last, for the cleaning.
std::vector<std::string> makeDeepFile(const std::string& root, std::size_t pathBytes, const std::string& file) {
    std::vector<std::string> names;
    // The bytes the folders take with their "/"; never one alone left, a "/" without a name.
    for (std::size_t left = pathBytes - root.size() - 1 - file.size(); left > 0;) {
        std::size_t name = std::min<std::size_t>(200, left - 1);
        if (left - (name + 1) == 1) --name;
        names.push_back(std::string(name, 'd'));
        left -= name + 1;
    }
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& name : names) {
        EXPECT_EQ(::mkdirat(fd, name.c_str(), 0700), 0) << std::strerror(errno);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    const int out = ::openat(fd, file.c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_EQ(::write(out, "not audio", 9), 9);
    ::close(out);
    ::close(fd);
    return names;
}

// Removes what makeDeepFile made below ROOT.
void removeDeepFile(const std::string& root, const std::vector<std::string>& names, const std::string& file) {
    std::vector<int> fds = {::open(root.c_str(), O_RDONLY | O_DIRECTORY)};
    for (const std::string& name : names) fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    ::unlinkat(fds.back(), file.c_str(), 0);
    for (std::size_t i = names.size(); i > 0; --i) {
        ::close(fds[i]);
        ::unlinkat(fds[i - 1], names[i - 1].c_str(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
}

}  // namespace

// Every entry that names no file that can be sent says what it names, the
// same words the window's row shows (its table runs the same cases), and a
// list in UTF-16 without a byte-order mark is read.
TEST(MusicLibraryToolTest, EachEntrySaysWhatItNames) {
    const std::string folder = testsupport::makeTempDir("reasons") + "/Music";
    fs::create_directories(folder);
    ASSERT_TRUE(audiotest::makeTone(folder + "/" + testsupport::kEntryReasonAudio, 1, 44100, 2, ""));
    const auto cases = testsupport::makeEntryReasonCases(folder);
    const auto scan = runTool("music-library", {"--folder", folder, "scan"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    for (const auto& c : cases) EXPECT_EQ(entryError(scan.out, c.list), c.toolText) << c.list << "\n" << scan.err;
}

// make names each file it leaves out (a link to nothing, a loop of links, a
// FIFO, a folder too deep for the system's paths) and how many, and writes
// the others.
TEST(MusicLibraryToolTest, MakeSaysEachFileItLeavesOut) {
    Tree tree;
    const std::string folder = tree.root + "/Adding";
    fs::create_directories(folder);
    testsupport::writeFile(folder + "/good.mp3", "not audio");
    fs::create_symlink("nowhere.mp3", folder + "/dangling.mp3");
    fs::create_symlink("loop.mp3", folder + "/loop.mp3");
    ::mkfifo((folder + "/pipe.mp3").c_str(), 0600);
    const auto deep = makeDeepFile(folder, 5252, "deep.mp3");
    const std::string deepest = [&] {
        std::string path = folder;
        for (const auto& name : deep)
            if ((path += "/" + name).size() > 4095) return path;
        return path;
    }();

    const auto made = runTool("music-library", {"--store", tree.store, "make", "Added", folder});
    EXPECT_EQ(made.status, 0) << made.err;
    for (const std::string& says : {
             folder + "/dangling.mp3: left out: is a symbolic link to a missing file: nowhere.mp3\n",
             folder + "/loop.mp3: left out: is a loop of symbolic links\n",
             folder + "/pipe.mp3: left out: is not a regular file (a FIFO)\n",
             deepest + ": left out: has a path too long (" + std::to_string(deepest.size()) +
                 " bytes; the system allows at most 4095)\n",
             std::string("music-library: 4 paths left out (named above)\n"),
         })
        EXPECT_TRUE(has(made.err, says)) << says << "\n" << made.err;

    const auto stored = Music::PlaylistStoreFile::parse(testsupport::readFile(tree.store));
    ASSERT_TRUE(stored) << stored.error().message;
    ASSERT_EQ(stored->size(), 1u);
    std::vector<std::string> paths;
    for (const auto& track : stored->front().tracksInfo) paths.push_back(track.sourceInfo.filePath);
    EXPECT_EQ(paths, std::vector<std::string>{folder + "/good.mp3"});
    removeDeepFile(folder, deep, "deep.mp3");
}
