// Watch addresses, the music folder's names, the path checks for text from
// the watch, playlist comparison and validation.

#include "common/ClientCommon/Music/Engine/Utils.h"

#include <gtest/gtest.h>

#include "common/ClientCommon/Music/Engine/MergedPlaylist.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

using namespace Music;
using namespace enginetest;

// The flag picks scheme and port together: https with 443, http with 8080. An IPv6 address gets
// brackets unless it already has them, and the "%" before a zone name becomes "%25", as a URL
// needs: fe80::1%eth0 gives [fe80::1%25eth0].
TEST(UtilsConnectionTest, ConnectionStrings) {
    EXPECT_EQ(Utils::Connection::makeConnectionString("192.168.1.20", true), "https://192.168.1.20:443");
    EXPECT_EQ(Utils::Connection::makeConnectionString("192.168.1.20", false), "http://192.168.1.20:8080");
    EXPECT_EQ(Utils::Connection::makeConnectionString("watch.local", true), "https://watch.local:443");
    EXPECT_EQ(Utils::Connection::makeConnectionString("fd00::20", true), "https://[fd00::20]:443");
    EXPECT_EQ(Utils::Connection::makeConnectionString("[fd00::20]", false), "http://[fd00::20]:8080");
    EXPECT_EQ(Utils::Connection::makeConnectionString("fe80::1%eth0", true), "https://[fe80::1%25eth0]:443");

    // A tracker that was never located gives no address to connect to.
    struct Case {
        std::string version, address;
        bool secure;
        std::string expected;
    };
    // The overload for a tracker's record needs both a version and an address. With either one
    // empty the answer is an empty string, not a URL without a host.
    for (const Case& c : std::vector<Case>{{"KX-7", "10.0.0.7", true, "https://10.0.0.7:443"},
                                           {"KX-7", "10.0.0.7", false, "http://10.0.0.7:8080"},
                                           {"KX-7", "fd00::7", true, "https://[fd00::7]:443"},
                                           {"KX-7", "", true, ""},
                                           {"", "10.0.0.7", true, ""}}) {
        Site::TrackerInfo::Data data;
        data.version = c.version;
        data.ipAddress = c.address;
        EXPECT_EQ(Utils::Connection::makeConnectionString(Site::TrackerInfo(data), c.secure), c.expected)
            << c.version << " " << c.address;
    }
}

// The all-tracks file and each playlist's own file share the name playlist.jspf, and only the
// folder tells them apart: /personal/playlist.jspf lists all tracks, /personal/a/playlist.jspf is
// one playlist. The master file has the plural name playlists.jspf.
TEST(UtilsPersonalTest, NamesAndPaths) {
    EXPECT_EQ(Utils::Personal::getRootPath().toString(), "/personal");
    EXPECT_EQ(Utils::Personal::getMasterPlaylistPath().toString(), "/personal/playlists.jspf");
    EXPECT_EQ(Utils::Personal::getAllTtacksPlaylistFileName(), "playlist.jspf");
    EXPECT_EQ(Utils::Personal::getPlaylistFileName(), "playlist.jspf");
    EXPECT_EQ(Utils::Personal::getMasterPlaylistFileName(), "playlists.jspf");
    EXPECT_EQ(Utils::Personal::getTrackFileExtention(), "sbc");
    const std::string name = Utils::Personal::generateUniqueFilename();
    EXPECT_EQ(name.size(), 36u);
    // Compares the name with a lower-cased copy of itself, so a single capital letter fails the
    // test. The name is random, so only its length and letter case can be checked.
    EXPECT_EQ(name, [&] {
        std::string l = name;
        for (char& c : l) c = static_cast<char>(std::tolower(c));
        return l;
    }());
}

TEST(UtilsPersonalTest, OnlyPlainNamesFromTheWatch) {
    // An accepted location is exactly one folder name, a slash and playlist.jspf. Dot folders,
    // percent escapes, a leading slash, a URL, a deeper path, a backslash and a 300-character
    // folder are refused. Names must be valid UTF-8: the bytes c3 a9 pass, a lone e9 or a c3
    // without its second byte does not. The text with a NUL inside is built with its length, 18,
    // because a plain C string would end after "ab".
    struct Case {
        std::string location;
        const char* playlistFile;  // "" when refused
    } cases[] = {
        {"abc/playlist.jspf", "/personal/abc/playlist.jspf"},
        {"My List 1/playlist.jspf", "/personal/My List 1/playlist.jspf"},
        {"./playlist.jspf", ""},
        {"../playlist.jspf", ""},
        {"x/../../y/playlist.jspf", ""},
        {"%2e%2e/playlist.jspf", ""},
        {"/abc/playlist.jspf", ""},
        {"/personal/abc/playlist.jspf", ""},
        {"https://evil.example/abc/playlist.jspf", ""},
        {"abc/other.jspf", ""},
        {"abc/def/playlist.jspf", ""},
        {"playlist.jspf", ""},
        {"/playlist.jspf", ""},
        {"", ""},
        {std::string("ab\0c/playlist.jspf", 18), ""},
        {"a\\b/playlist.jspf", ""},
        {std::string(300, 'n') + "/playlist.jspf", ""},
        {"Caf\xc3\xa9/playlist.jspf", "/personal/Caf\xc3\xa9/playlist.jspf"},
        {"Caf\xe9/playlist.jspf", ""},
        {"Caf\xc3/playlist.jspf", ""},
    };
    for (const Case& c : cases) {
        const auto path = Utils::Personal::playlistFilePathForLocation(c.location);
        // A refused location gives an empty result, which is turned into "" here so that one
        // column of the table covers both outcomes.
        EXPECT_EQ(path ? path->toString() : "", c.playlistFile) << c.location;
        if (path) {
            // Ties the two checks together: a path made from an accepted location must also pass
            // the test for playlist file paths.
            EXPECT_TRUE(Utils::Personal::isPlaylistFilePath(*path));
        }
    }
    // A track's location is a bare file name placed in its playlist's folder, so even sub/ABC.sbc
    // is refused. As above, the name with a NUL is built with its length, 6, so that the bytes
    // after the NUL reach the check.
    const WebDav::Path folder("/personal/f");
    struct TrackCase {
        std::string location;
        const char* file;
    } tracks[] = {
        {"ABC.sbc", "/personal/f/ABC.sbc"},
        {"../g/ABC.sbc", ""},
        {"./ABC.sbc", ""},
        {"..", ""},
        {".", ""},
        {"/personal/g/ABC.sbc", ""},
        {"%2e%2e", ""},
        {"sub/ABC.sbc", ""},
        {std::string("A\0.sbc", 6), ""},
        {"file:///etc/passwd", ""},
        {"Caf\xc3\xa9.sbc", "/personal/f/Caf\xc3\xa9.sbc"},
        {"Caf\xe9.sbc", ""},
    };
    for (const TrackCase& c : tracks) {
        const auto path = Utils::Personal::trackFilePathForLocation(c.location, folder);
        EXPECT_EQ(path ? path->toString() : "", c.file) << c.location;
    }
    // The name is fine here, but the folder is not: /personal is the root and not a playlist's
    // folder, so no track path comes out of it.
    EXPECT_FALSE(Utils::Personal::trackFilePathForLocation("A.sbc", WebDav::Path("/personal")));
    // A playlist file sits exactly one folder below /personal. /personal/playlist.jspf is too
    // high, /personal/f/g/playlist.jspf too deep, and /personal/f/other.jspf has the wrong name.
    for (const char* p : {"/personal", "/personal/playlist.jspf", "/", "", "/other/f/playlist.jspf",
                          "/personal/f/g/playlist.jspf", "/personal/f/other.jspf"})
        EXPECT_FALSE(Utils::Personal::isPlaylistFilePath(WebDav::Path(p))) << p;
    EXPECT_FALSE(Utils::Personal::isPlaylistFolderPath(WebDav::Path("/personal")));
    EXPECT_TRUE(Utils::Personal::isPlaylistFolderPath(WebDav::Path("/personal/f")));
}

// Identity decides, not name or kind: "L" and "R" with id 1 are the same playlist, while two
// playlists named "R" with ids 1 and 2 would not be.
TEST(UtilsPlaylistsTest, SamePlaylistById) {
    const auto local = localPlaylist("L", identity("1"), {});
    const auto remote = remotePlaylist("R", identity("1"), "/personal/a/playlist.jspf", {});
    const auto other = remotePlaylist("R", identity("2"), "/personal/b/playlist.jspf", {});
    EXPECT_TRUE(Utils::Playlists::isSamePlaylist(local, remote));
    EXPECT_FALSE(Utils::Playlists::isSamePlaylist(local, other));
    // A null playlist matches nothing, not even a playlist whose name, identity and path are all
    // empty.
    EXPECT_FALSE(Utils::Playlists::isSamePlaylist(LocalPlaylistPtr(), remotePlaylist("", {}, "", {})));
    // Made from the watch's side alone, with no local playlist, so the match with the local one
    // below must come from the remote playlist's identity.
    const auto merged = MergedPlaylist::create(nullptr, remote);
    EXPECT_TRUE(Utils::Playlists::isSamePlaylist(merged, local));
    EXPECT_FALSE(Utils::Playlists::isSamePlaylist(merged, other));
    EXPECT_FALSE(Utils::Playlists::isSamePlaylist(MergedPlaylistPtr(), local));
}

TEST(UtilsPlaylistsTest, ValidateDropsMissingFiles) {
    const auto a = remoteTrack(meta("a", 10), "HA", "/personal/f/a.sbc", 100);
    // The last argument marks the track's file as missing on the watch; this is the track that
    // validation has to drop.
    const auto gone = remoteTrack(meta("b", 20), "HB", "/personal/f/b.sbc", 200, false);
    const auto c = remoteTrack(meta("c", 30), "HC", "/personal/f/c.sbc", 300);
    const auto playlist =
        remotePlaylist("P", identity("1"), "/personal/f/playlist.jspf", {{"1", a}, {"2", gone}, {"3", c}});
    const auto valid = Utils::Playlists::validatePlaylist(playlist);
    ASSERT_NE(valid, nullptr);
    // When something is dropped the answer is a new playlist object, not the one passed in.
    EXPECT_NE(valid, playlist);
    // The missing track's entry stays in its place with its identity and a null track, so the list
    // keeps its length and order. The size counts only the tracks that are left: 100 + 300 = 400,
    // without the 200 of the missing one.
    ASSERT_EQ(valid->getContent().getItems().size(), 3u);
    EXPECT_EQ(valid->getContent().getItems()[1]->track, nullptr);
    EXPECT_EQ(valid->getContent().getItems()[1]->identity.getKey(), "0:2");
    EXPECT_EQ(valid->getDataSize(), 400u);
    EXPECT_EQ(valid->getPath(), playlist->getPath());
    EXPECT_EQ(valid->getId(), playlist->getId());

    // An entry that already has no track is nothing to drop. One real track remains, so the same
    // object comes back rather than a copy.
    const auto whole = remotePlaylist("W", identity("2"), "/personal/g/playlist.jspf", {{"1", a}, {"2", nullptr}});
    EXPECT_EQ(Utils::Playlists::validatePlaylist(whole), whole);
    // A playlist left without a single track gives null, whether its only file is missing or it
    // had no entries to begin with. Null input gives null too.
    EXPECT_EQ(Utils::Playlists::validatePlaylist(
                  remotePlaylist("N", identity("3"), "/personal/h/playlist.jspf", {{"2", gone}})),
              nullptr);
    EXPECT_EQ(Utils::Playlists::validatePlaylist(remotePlaylist("E", identity("4"), "/personal/i/playlist.jspf", {})),
              nullptr);
    EXPECT_EQ(Utils::Playlists::validatePlaylist(nullptr), nullptr);
}
