#include "common/ClientCommon/Music/Library/M3UPlaylist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tests/common/ClientCommon/Music/FileRewriter.h"
#include "tests/support/PlaylistEntryForms.h"
#include "tests/support/TestEnvironment.h"

namespace m3u = Music::M3UPlaylist;
using namespace std::string_literals;

namespace {

constexpr const char* kMachineId = "1d2c3b4a5f6e7d8c9b0a1f2e3d4c5b6a";

struct Track {
    std::string path;
    std::string title;
    std::string artist;
    uint32_t duration;
};

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Track> tracks;
};

// Lists are read under a Western locale unless a test says otherwise (the
// locale decides an encoding the files leave open).
class M3UPlaylistTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("m3u");
        ::setenv("LC_ALL", "en_US.UTF-8", 1);
    }
    void TearDown() override { ::unsetenv("LC_ALL"); }

    // The playlist file "NAME.m3u" holding BYTES, parsed.
    platform::Expected<m3u::Result> load(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name + ".m3u";
        testsupport::writeFile(path, bytes);
        return m3u::load(path, kMachineId);
    }

    std::string dir_;
};

TEST_F(M3UPlaylistTest, ReadsEntriesInEveryEncodingAndForm) {
    const Case cases[] = {
        {"extinf",
         "#EXTM3U\n#EXTINF:215,Some Artist - Some Title\nMusic/song.mp3\n",
         {{"@/Music/song.mp3", "Some Title", "Some Artist", 215}}},
        {"crlf", "#EXTM3U\r\n#EXTINF:10,A - B\r\nx.mp3\r\n", {{"@/x.mp3", "B", "A", 10}}},
        {"title only", "#EXTM3U\n#EXTINF:215,Title Only\nx.mp3", {{"@/x.mp3", "Title Only", "", 215}}},
        {"third part ignored",
         "#EXTM3U\n#EXTINF:215,Artist - Title, Live\nx.mp3",
         {{"@/x.mp3", "Title", "Artist", 215}}},
        {"other separators",
         "#EXTM3U\n#EXTINF:1,A -B\nx.mp3\n#EXTINF:2,C- D\ny.mp3",
         {{"@/x.mp3", "B", "A", 1}, {"@/y.mp3", "D", "C", 2}}},
        {"unparsable duration", "#EXTM3U\n#EXTINF:abc,Name\nx.mp3", {{"@/x.mp3", "Name", "", 0}}},
        {"unknown length", "#EXTM3U\n#EXTINF:-1,Name\nx.mp3", {{"@/x.mp3", "Name", "", 0}}},
        {"negative", "#EXTM3U\n#EXTINF:-215,Name\nx.mp3", {{"@/x.mp3", "Name", "", 0}}},
        {"beyond 32 bits", "#EXTM3U\n#EXTINF:4294967296,Name\nx.mp3", {{"@/x.mp3", "Name", "", 0}}},
        {"fraction", "#EXTM3U\n#EXTINF:215.9,Name\nx.mp3", {{"@/x.mp3", "Name", "", 215}}},
        {"no extinf", "#EXTM3U\nsub/Track One.flac", {{"@/sub/Track One.flac", "Track One", "", 0}}},
        {"empty line drops info", "#EXTM3U\n#EXTINF:10,A - B\n\nx.mp3", {{"@/x.mp3", "x", "", 0}}},
        {"comment keeps info", "#EXTM3U\n#EXTINF:10,A - B\n# comment\nx.mp3", {{"@/x.mp3", "B", "A", 10}}},
        {"dot dot", "#EXTM3U\n../up/./a.mp3\n/abs/../b.mp3", {{"^/up/a.mp3", "a", "", 0}, {"/b.mp3", "b", "", 0}}},
        {"file url",
         "#EXTM3U\nfile:///m/a%20b+c.mp3\nfile://elsewhere/x.mp3",
         {{"/m/a b+c.mp3", "a b+c", "", 0}, {"file://elsewhere/x.mp3", "x", "", 0}}},
        {"file url of a name that is not utf-8",
         "#EXTM3U\nfile:///m/a%91b.mp3",
         {{"/m/a\x91"
           "b.mp3",
           "a\xEF\xBF\xBD"
           "b",
           "", 0}}},
        {"other schemes kept as text",
         "#EXTM3U\nhttp://radio.example/stream.mp3\nsmb://host/a.mp3",
         {{"http://radio.example/stream.mp3", "stream", "", 0}, {"smb://host/a.mp3", "a", "", 0}}},
        {"utf-8 bom",
         "\xEF\xBB\xBF#EXTM3U\nCaf\xC3\xA9/\xC3\x89t\xC3\xA9.mp3",
         {{"@/Caf\xC3\xA9/\xC3\x89t\xC3\xA9.mp3", "\xC3\x89t\xC3\xA9", "", 0}}},
        {"utf-16le bom", "\xFF\xFE#\0E\0X\0T\0M\0003\0U\0\n\0a\0.\0m\0p\0003\0"s, {{"@/a.mp3", "a", "", 0}}},
        {"windows-1252", "#EXTM3U\n#EXTINF:5,Caf\xE9\x98\nx.mp3", {{"@/x.mp3", "Caf\xC3\xA9\xCB\x9C", "", 5}}},
        {"latin-1", "#EXTM3U\n#EXTINF:5,Caf\xE9\x81\nx.mp3", {{"@/x.mp3", "Caf\xC3\xA9\xC2\x81", "", 5}}},
        {"utf-8 bom and a stray byte",
         "\xEF\xBB\xBF#EXTM3U\n#EXTINF:5,Cr\xE8me\nCaf\xC3\xA9/x.mp3\ny.mp3",
         {{"@/Caf\xC3\xA9/x.mp3", "Cr\xC3\xA8me", "", 5}, {"@/y.mp3", "y", "", 0}}},
        {"nul in entry", "#EXTM3U\na\0b.mp3\nc.mp3"s, {{"@/c.mp3", "c", "", 0}}},
        {"megabyte line",
         "#EXTM3U\n" + std::string(1 << 20, 'x') + "\n#EXTINF:1,A - B\n" + std::string(1 << 20, 'y') + "\nz.mp3",
         {{"@/z.mp3", "z", "", 0}}},
    };
    for (const Case& c : cases) {
        auto info = load("list", c.bytes);
        ASSERT_TRUE(info) << c.name << ": " << info.error().message;
        ASSERT_EQ(info->tracksInfo.size(), c.tracks.size()) << c.name;
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            const Music::LocalTrackInfo& got = info->tracksInfo[i];
            const Track& want = c.tracks[i];
            std::string wantPath = want.path;
            if (wantPath.rfind("@", 0) == 0) wantPath = dir_ + wantPath.substr(1);
            if (wantPath.rfind("^", 0) == 0) wantPath = dir_.substr(0, dir_.rfind('/')) + wantPath.substr(1);
            EXPECT_EQ(got.sourceInfo.filePath, wantPath) << c.name;
            EXPECT_EQ(got.metadata.title, want.title) << c.name;
            EXPECT_EQ(got.metadata.artist, want.artist) << c.name;
            EXPECT_EQ(got.metadata.album, "") << c.name;
            EXPECT_EQ(got.metadata.duration, want.duration) << c.name;
            EXPECT_EQ(got.sourceInfo.sourceId, "") << c.name;
        }
    }
}

// Lists in the single-byte encodings of Western and Eastern Europe find the
// files they name: the files on disk choose the encoding; a stray byte does
// not garble the valid UTF-8 lines; names on disk in Latin-1 bytes match.
TEST_F(M3UPlaylistTest, TheFilesOnDiskChooseTheEncoding) {
    const std::string cafe = "Caf\xC3\xA9", ete = "\xC3\x89t\xC3\xA9",
                      evening = "\xD0\x92\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80";
    const std::string summer = "l\xE2\x80\x99\xC3\xA9t\xC3\xA9", latin1Name = "\xC9t\xE9 latin.mp3";
    ASSERT_EQ(::mkdir((dir_ + "/" + cafe).c_str(), 0700), 0);
    for (const std::string& name : {cafe + "/" + ete + ".mp3", evening + ".mp3", summer + ".mp3", latin1Name})
        testsupport::writeFile(dir_ + "/" + name, "audio");
    struct DiskCase {
        const char* name;
        const char* file;
        std::string bytes;
        std::vector<Track> tracks;
    };
    const DiskCase cases[] = {
        {"latin-1",
         "latin.m3u",
         "#EXTM3U\n#EXTINF:5,Caf\xE9 cr\xE8me\nCaf\xE9/\xC9t\xE9.mp3\n",
         {{"@/" + cafe + "/" + ete + ".mp3", cafe + " cr\xC3\xA8me", "", 5}}},
        {"windows-1252",
         "western.m3u",
         "#EXTM3U\n#EXTINF:5,Artiste - L\x92\xE9t\xE9\nl\x92\xE9t\xE9.mp3\n",
         {{"@/" + summer + ".mp3", "L\xE2\x80\x99\xC3\xA9t\xC3\xA9", "Artiste", 5}}},
        {"windows-1251",
         "cyrillic.m3u",
         "#EXTM3U\n\xC2\xE5\xF7\xE5\xF0.mp3\n",
         {{"@/" + evening + ".mp3", evening, "", 0}}},
        {"utf-8 with a stray byte",
         "stray.m3u8",
         "#EXTM3U\n#EXTINF:5,Caf\xC3\xA9 cr\xC3\xA8me\nCaf\xC3\xA9/\xC3\x89t\xC3\xA9.mp3\n#EXTINF:1,stray \xE9\nnone.mp3\n",
         {{"@/" + cafe + "/" + ete + ".mp3", cafe + " cr\xC3\xA8me", "", 5}, {"@/none.mp3", "stray \xC3\xA9", "", 1}}},
        {"utf-8 bom with a stray byte",
         "marked.m3u8",
         "\xEF\xBB\xBF#EXTM3U\n#EXTINF:5,Caf\xC3\xA9 cr\xC3\xA8me\nCaf\xC3\xA9/\xC3\x89t\xC3\xA9.mp3\n\xC9t\xE9 latin.mp3\n",
         {{"@/" + cafe + "/" + ete + ".mp3", cafe + " cr\xC3\xA8me", "", 5},
          {"@/" + latin1Name, ete + " latin", "", 0}}},
        {"latin-1 names on disk",
         "names.m3u",
         "#EXTM3U\nCaf\xE9/\xC9t\xE9.mp3\n\xC9t\xE9 latin.mp3\n",
         {{"@/" + cafe + "/" + ete + ".mp3", ete, "", 0}, {"@/" + latin1Name, ete + " latin", "", 0}}},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/" + c.file;
        testsupport::writeFile(path, c.bytes);
        auto info = m3u::load(path, kMachineId);
        ASSERT_TRUE(info) << info.error().message;
        ASSERT_EQ(info->tracksInfo.size(), c.tracks.size());
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            const Music::LocalTrackInfo& got = info->tracksInfo[i];
            EXPECT_EQ(got.sourceInfo.filePath, dir_ + c.tracks[i].path.substr(1));
            EXPECT_EQ(got.metadata.title, c.tracks[i].title);
            EXPECT_EQ(got.metadata.artist, c.tracks[i].artist);
            EXPECT_EQ(got.metadata.duration, c.tracks[i].duration);
        }
    }
}

// When no file decides, the user's locale does: a Latin-1 list whose files
// are elsewhere reads Western under a Western locale, Cyrillic under a
// Cyrillic one.
TEST_F(M3UPlaylistTest, TheLocaleDecidesWhatTheFilesLeaveOpen) {
    const std::string edith =
        "#EXTM3U\n#EXTINF:5,\xC9"
        "dith Piaf - La Vie en rose\nPiaf/\xC9"
        "dith.mp3\n";
    const std::string ivan = "#EXTM3U\n#EXTINF:5,\xC8\xE2\xE0\xED - \xCF\xE5\xF1\xED\xFF\nx.mp3";
    const struct {
        const char* locale;
        std::string bytes;
        std::string artist;
    } cases[] = {
        {"en_US.UTF-8", edith,
         "\xC3\x89"
         "dith Piaf"},
        {"fr_FR.UTF-8", edith,
         "\xC3\x89"
         "dith Piaf"},
        {"ru_RU.UTF-8", edith,
         "\xD0\x99"
         "dith Piaf"},
        {"ru_RU.UTF-8", ivan, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
        {"bg_BG.UTF-8", ivan, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
        {"de_DE.UTF-8", ivan, "\xC3\x88\xC3\xA2\xC3\xA0\xC3\xAD"},
    };
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        auto info = load("tie", c.bytes);
        ASSERT_TRUE(info) << c.locale;
        ASSERT_EQ(info->tracksInfo.size(), 1u) << c.locale;
        EXPECT_EQ(info->tracksInfo[0].metadata.artist, c.artist) << c.locale;
    }
}

// An entry written on Windows names its file through "\" and a drive letter;
// one that names none is said with every path tried.
TEST_F(M3UPlaylistTest, WindowsPathsFindTheirFiles) {
    const std::string cafe = "Caf\xC3\xA9", ete = "\xC3\x89t\xC3\xA9";
    ASSERT_EQ(::mkdir((dir_ + "/Music").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ + "/Music/" + cafe).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((dir_ + "/Lists").c_str(), 0700), 0);
    testsupport::writeFile(dir_ + "/Music/" + cafe + "/" + ete + ".mp3", "audio");
    testsupport::writeFile(dir_ + "/Lists/a\\b.mp3", "audio");  // a name that holds a backslash
    const std::string found = dir_ + "/Music/" + cafe + "/" + ete + ".mp3";
    const struct {
        const char* name;
        std::string entry;
        std::string path;  // "" for the entry as written, in Lists
        bool noted;
    } cases[] = {
        {"relative", "..\\Music\\" + cafe + "\\" + ete + ".mp3", found, false},
        {"latin-1", "..\\Music\\Caf\xE9\\\xC9t\xE9.mp3", found, false},
        {"drive letter", "C:" + dir_ + "/Music\\" + cafe + "\\" + ete + ".mp3", found, false},
        {"found as written", "a\\b.mp3", dir_ + "/Lists/a\\b.mp3", false},
        {"missing", "..\\Music\\none.mp3", "", true},
        {"url", "http://host/a\\b.mp3", "http://host/a\\b.mp3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/Lists/list.m3u";
        testsupport::writeFile(path, "#EXTM3U\n#EXTINF:1,x\n" + c.entry + "\n");
        auto info = m3u::load(path, kMachineId);
        ASSERT_TRUE(info);
        ASSERT_EQ(info->tracksInfo.size(), 1u);
        EXPECT_EQ(info->tracksInfo[0].sourceInfo.filePath, c.path.empty() ? dir_ + "/Lists/" + c.entry : c.path);
        if (!c.noted) {
            EXPECT_TRUE(info->notes.empty()) << info->notes.front();
            continue;
        }
        ASSERT_EQ(info->notes.size(), 1u);
        EXPECT_EQ(info->notes[0], path + ": line 3: \"" + c.entry + "\" names no file; tried \"" + dir_ + "/Lists/" +
                                      c.entry + "\" and \"" + dir_ + "/Music/none.mp3\"");
    }
    // Notes are bounded; the rest are counted.
    std::string many = "#EXTM3U\n";
    for (int i = 0; i < 30; ++i) many += "C:\\Music\\" + std::to_string(i) + ".mp3\n";
    auto info = load("many", many);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->notes.size(), m3u::Limits().maxNotes + 1);
    EXPECT_EQ(info->notes.back(), dir_ + "/many.m3u: 10 more entries name no file");
}

TEST_F(M3UPlaylistTest, RecordIsIdentifiedByThePlaylistFile) {
    auto info = load("My Mix", "  \n#EXTM3U\nx.mp3\n");
    ASSERT_TRUE(info);
    const std::string path = dir_ + "/My Mix.m3u";
    EXPECT_EQ(info->description.name, "My Mix");
    EXPECT_EQ(info->description.sourceType, Music::FILE_SOURCE);
    EXPECT_EQ(info->description.creationTime, -1);
    EXPECT_EQ(info->description.identity.uniqueIdentifier_, std::string(kMachineId) + "::" + path);
}

TEST_F(M3UPlaylistTest, RefusesWhatIsNoPlaylist) {
    const struct {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"no header", "x.mp3\n#EXTM3U\n", m3u::kNoHeader},
        {"empty", "", m3u::kNoHeader},
        {"binary", "\x00\x01\x02\x03"s, m3u::kNoHeader},
        {"broken utf-16", "\xFE\xFF\xD8\x00"s, m3u::kNotText},
    };
    for (const auto& c : cases) {
        auto info = load("bad", c.bytes);
        ASSERT_FALSE(info) << c.name;
        EXPECT_EQ(info.error().code, c.code) << c.name;
    }
    const std::string fifo = dir_ + "/fifo.m3u";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(m3u::load(fifo, kMachineId).error().code, m3u::kUnreadable);
    EXPECT_EQ(m3u::load(dir_, kMachineId).error().code, m3u::kUnreadable);
    EXPECT_EQ(m3u::load(dir_ + "/missing.m3u", kMachineId).error().code, m3u::kUnreadable);
}

// Every form of entry names its file whatever ends the list's lines: "\n",
// "\r\n", "\r" alone (classic Mac OS) or "\r\r\n" (a Windows program's
// "\r\n" written in text mode), and keeps its "#EXTINF" text. Text before a colon is a scheme
// only when the reader knows it; an entry of a known scheme that names no
// file is tried as a path.
TEST_F(M3UPlaylistTest, EveryEntryFormFindsItsFileWhateverEndsTheLines) {
    ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0700), 0);
    const std::string names[] = {"Re:Zero.mp3",
                                 "Prelude: Also sprach.mp3",
                                 "Symphony No. 5: I. Allegro.mp3",
                                 "Zz9:x.mp3",
                                 "http: live.mp3",
                                 "file:intro.mp3",
                                 "sub/a b.mp3",
                                 "plain.mp3"};
    for (const std::string& name : names) testsupport::writeFile(dir_ + "/" + name, "audio");
    const struct {
        const char* form;
        std::string entry;
        std::string path;  // "" for the entry as written
    } entries[] = {
        {"relative", "sub/a b.mp3", dir_ + "/sub/a b.mp3"},
        {"absolute", dir_ + "/plain.mp3", dir_ + "/plain.mp3"},
        {"file url", "file://" + dir_ + "/sub/a%20b.mp3", dir_ + "/sub/a b.mp3"},
        {"colon in a name", "Re:Zero.mp3", dir_ + "/Re:Zero.mp3"},
        {"colon and space", "Prelude: Also sprach.mp3", dir_ + "/Prelude: Also sprach.mp3"},
        {"a title's colon", "Symphony No. 5: I. Allegro.mp3", dir_ + "/Symphony No. 5: I. Allegro.mp3"},
        {"unknown scheme", "Zz9:x.mp3", dir_ + "/Zz9:x.mp3"},
        {"known scheme naming a file", "http: live.mp3", dir_ + "/http: live.mp3"},
        {"file url naming no file", "file:intro.mp3", dir_ + "/file:intro.mp3"},
        {"stream", "http://radio.example/stream.mp3", "http://radio.example/stream.mp3"},
    };
    for (const std::string end : {"\n", "\r\n", "\r", "\r\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(end));
        std::string bytes = "#EXTM3U"s + end;
        int n = 0;
        for (const auto& e : entries)
            bytes += "#EXTINF:" + std::to_string(++n) + ",Artist - " + e.form + end + e.entry + end;
        auto info = load("forms", bytes);
        ASSERT_TRUE(info) << info.error().message;
        ASSERT_EQ(info->tracksInfo.size(), std::size(entries));
        for (std::size_t i = 0; i < std::size(entries); ++i) {
            SCOPED_TRACE(entries[i].form);
            EXPECT_EQ(info->tracksInfo[i].sourceInfo.filePath, entries[i].path);
            EXPECT_EQ(info->tracksInfo[i].metadata.title, entries[i].form);
            EXPECT_EQ(info->tracksInfo[i].metadata.duration, i + 1);
        }
        EXPECT_TRUE(info->notes.empty()) << info->notes.front();
    }
}

// An entry that names a file is that file, whatever its form and whatever
// its name holds: "#", "?" and "%" that a program left unescaped in a file
// URL are part of the name when the whole text names a file, and a decoy
// named by a prefix of the name (what a cut at a query or fragment reads)
// is never taken.
TEST_F(M3UPlaylistTest, AnEntryThatNamesAFileIsThatFile) {
    for (const testsupport::NamedFile& file : testsupport::makeNamedFiles(dir_, "the file")) {
        SCOPED_TRACE(file.name);
        std::string bytes = "#EXTM3U\n";
        for (const auto& entry : file.entries) bytes += "#EXTINF:1,Artist - " + entry.form + "\n" + entry.text + "\n";
        const std::string list = file.folder + "/list.m3u";
        testsupport::writeFile(list, bytes);
        auto info = m3u::load(list, kMachineId);
        ASSERT_TRUE(info) << info.error().message;
        ASSERT_EQ(info->tracksInfo.size(), file.entries.size());
        for (std::size_t i = 0; i < file.entries.size(); ++i) {
            SCOPED_TRACE(file.entries[i].form + ": " + file.entries[i].text);
            const std::string& path = info->tracksInfo[i].sourceInfo.filePath;
            EXPECT_EQ(path, file.path);
            EXPECT_EQ(testsupport::readFile(path), "the file");
            EXPECT_EQ(info->tracksInfo[i].metadata.title, file.entries[i].form);
        }
        EXPECT_TRUE(info->notes.empty()) << info->notes.front();
    }
}

// A list written in one Unicode form finds files named in the other: NFC
// entries find NFD names (music copied from a Mac), NFD entries NFC names,
// as paths, relative or absolute, and as file URLs.
TEST_F(M3UPlaylistTest, NamesFindTheirFilesInEitherUnicodeForm) {
    const std::string composed = "Caf\xC3\xA9 \xC3\x89t\xC3\xA9";       // "Café Été", NFC
    const std::string decomposed = "Cafe\xCC\x81 E\xCC\x81te\xCC\x81";  // the same, NFD
    const struct {
        const char* name;
        std::string onDisk, written;
    } ways[] = {{"NFC list, NFD name", decomposed, composed}, {"NFD list, NFC name", composed, decomposed}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string folder = dir_ + "/" + (way.onDisk == composed ? "c" : "d");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((folder + "/" + way.onDisk).c_str(), 0700), 0);
        const std::string file = folder + "/" + way.onDisk + "/" + way.onDisk + ".mp3";
        testsupport::writeFile(file, "audio");
        std::string url = "file://";
        for (const char c : folder + "/" + way.written + "/" + way.written + ".mp3") {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            url += static_cast<unsigned char>(c) < 0x80 && c != ' ' ? std::string(1, c) : std::string(escaped);
        }
        const std::string entries[] = {way.written + "/" + way.written + ".mp3",
                                       folder + "/" + way.written + "/" + way.written + ".mp3", url};
        std::string bytes = "#EXTM3U\n";
        for (const std::string& entry : entries) bytes += entry + "\n";
        testsupport::writeFile(folder + "/list.m3u8", bytes);
        auto info = m3u::load(folder + "/list.m3u8", kMachineId);
        ASSERT_TRUE(info) << info.error().message;
        ASSERT_EQ(info->tracksInfo.size(), std::size(entries));
        for (const auto& track : info->tracksInfo) EXPECT_EQ(track.sourceInfo.filePath, file);
    }
}

// A list of any length loads whole, or says exactly how many entries it left
// out and why: beyond the bytes read of the file (the rest counted in any
// of the list's encodings), beyond the memory its tracks may take, on lines
// that are too long or holding a NUL byte. What is kept is the list's
// first entries, in order.
TEST_F(M3UPlaylistTest, AListOfAnyLengthLoadsWholeOrSaysHowManyItLeftOut) {
    auto entries = [](std::size_t count) {
        std::string text = "#EXTM3U\n";
        for (std::size_t i = 0; i < count; ++i)
            text += "#EXTINF:1,A - T" + std::to_string(i) + "\nt" + std::to_string(i) + ".mp3\n";
        return text;
    };
    auto utf16 = [](const std::string& ascii) {
        std::string bytes = "\xFF\xFE";
        for (const char c : ascii) bytes += std::string(1, c) + '\0';
        return bytes;
    };
    m3u::Limits file;
    file.maxFileBytes = 300;
    m3u::Limits memory;
    memory.maxTrackBytes = 10 * (sizeof(Music::LocalTrackInfo) + dir_.size() + 20);
    const struct {
        const char* name;
        std::string bytes;
        m3u::Limits limits;
        std::size_t entries;  // in the list
        std::string why;      // what the note says after the count
    } cases[] = {
        {"none", entries(0), {}, 0, ""},
        {"a few", entries(7), {}, 7, ""},
        {"within the file's bound", entries(10), file, 10, ""},
        {"beyond the file's bound", entries(50), file, 50, " beyond the first 300 bytes of the file)"},
        {"utf-16 beyond the bound", utf16(entries(50)), file, 50, " beyond the first 300 bytes of the file)"},
        {"beyond the tracks' memory", entries(40), memory, 40, " beyond the "},
        {"long lines",
         entries(3) + std::string(70000, 'x') + "\n" + std::string(70000, 'y') + "\n",
         {},
         5,
         " on lines longer than 64 KiB)"},
        {"nul bytes", entries(3) + "a\0.mp3\n"s, {}, 4, " holding a NUL byte)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/list.m3u";
        testsupport::writeFile(path, c.bytes);
        auto info = m3u::load(path, kMachineId, c.limits);
        ASSERT_TRUE(info) << info.error().message;
        const std::size_t kept = info->tracksInfo.size();
        for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(info->tracksInfo[i].metadata.title, "T" + std::to_string(i));
        if (c.why.empty()) {
            EXPECT_EQ(kept, c.entries);
            EXPECT_TRUE(info->notes.empty()) << info->notes.front();
            continue;
        }
        ASSERT_LT(kept, c.entries);
        ASSERT_FALSE(info->notes.empty());
        const std::size_t left = c.entries - kept;
        const std::string note = path + ": " + std::to_string(left) + (left == 1 ? " entry" : " entries") +
                                 " left out (" + std::to_string(left);
        EXPECT_EQ(info->notes.back().substr(0, note.size() + c.why.size()), note + c.why);
    }
    // The default limits hold a long list whole.
    auto info = load("long", entries(200000));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tracksInfo.size(), 200000u);
    EXPECT_TRUE(info->notes.empty());
}

// What a read of a list answers: its tracks, or its error's code.
std::string answerOf(const platform::Expected<m3u::Result>& info) {
    if (!info) return "error " + std::to_string(info.error().code) + ": " + info.error().message;
    std::string answer;
    for (const Music::LocalTrackInfo& track : info->tracksInfo)
        answer += track.sourceInfo.filePath + " | " + track.metadata.title + " | " +
                  std::to_string(track.metadata.duration) + "\n";
    return answer;
}

// A list that another program saves while it is read, in each of the ways
// programs save: no read takes as a list anything but one of the versions
// written, whole; a read that finds no version whole says that the list
// "changed while it was read".
TEST_F(M3UPlaylistTest, AListSavedWhileItIsReadReadsAsAVersionWrittenOrSaysSo) {
    // A list that grows, so that each version adds to the last (a save may
    // append); a cut, within an entry or between two, is none of them.
    std::vector<std::string> versions;
    std::string text = "#EXTM3U\n";
    for (std::size_t i = 0; i < 330; ++i) {
        text += "#EXTINF:" + std::to_string(100 + i) + ",Artist - Title " + std::to_string(i) + "\n/music/track " +
                std::to_string(i) + ".mp3\n";
        if (i == 89 || i == 169 || i == 259 || i == 329) versions.push_back(text);
    }
    const std::string path = dir_ + "/saved.m3u";
    const std::size_t whole = testsupport::expectVersionsWhileSaved(
        path, versions, [&] { return answerOf(m3u::load(path, kMachineId)); },
        [&](const std::string& bytes) { return answerOf(m3u::parse(bytes, path, kMachineId)); },
        "error " + std::to_string(m3u::kChanged) + ": changed while it was read");
    EXPECT_GT(whole, 0u) << "no read found the list at rest";
}

TEST(M3UPlaylistExtensionTest, NamesThatArePlaylists) {
    EXPECT_TRUE(m3u::hasPlaylistExtension("a.m3u"));
    EXPECT_TRUE(m3u::hasPlaylistExtension("a.M3U8"));
    EXPECT_FALSE(m3u::hasPlaylistExtension("a.m3u.txt"));
    EXPECT_FALSE(m3u::hasPlaylistExtension("m3u"));
}

}  // namespace
