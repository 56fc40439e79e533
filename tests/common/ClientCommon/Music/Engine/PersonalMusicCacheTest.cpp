// The personal music cache against the real WebDAV server over TLS with the
// pre-shared key (and over our fault proxy for the failures): what reload
// and save leave on the server's disk, file by file.

#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"

#include <gtest/gtest.h>

#include "common/ClientCommon/Music/Engine/Utils.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"

using namespace Music;
using namespace enginetest;
using testsupport::dav::DavServer;
using Files = std::map<std::string, std::string>;

namespace {

class PersonalMusicCacheTest : public PersonalFolderSuite {
protected:
    void setUpWithServer() override {
        removeBelow(*server_, "/y");
        PersonalFolderSuite::setUpWithServer();
    }
    Files files() { return filesBelow(*server_, "/personal"); }
    // A watch with two playlists as the engine leaves it.
    std::vector<RemotePlaylistPtr> cleanWatch() {
        std::vector<RemotePlaylistPtr> playlists = {watchPlaylist("a", "Alpha", "1", 2),
                                                    watchPlaylist("b", "B\xc3\xa9ta", "2", 1)};
        for (const auto& p : playlists) putPlaylist(*server_, p);
        server_->putFile("/personal/playlists.jspf", masterText(playlists));
        server_->putFile("/personal/playlist.jspf", allTracksText(playlists));
        return playlists;
    }
};

}  // namespace

TEST_F(PersonalMusicCacheTest, CleanWatchIsReadAndLeftAsItIs) {
    const auto playlists = cleanWatch();
    const Files before = files();
    const size_t mark = server_->requests().size();
    auto cache = PersonalMusicCache::createPtr();
    EXPECT_FALSE(cache->isLoaded());
    EXPECT_TRUE(cache->getSavedPlaylists().empty());
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    EXPECT_TRUE(cache->isLoaded());
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(writesSince(*server_, mark).empty());
    const auto saved = cache->getSavedPlaylists();
    ASSERT_EQ(saved.size(), 2u);
    const auto alpha = cache->getSavedPlaylist(identity("1").uniqueIdentifier_);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->getName(), "Alpha");
    EXPECT_EQ(alpha->getDataSize(), 22u);
    EXPECT_EQ(JSPF::PersonalPlaylistSerializer::serialize(alpha)->data,
              JSPF::PersonalPlaylistSerializer::serialize(playlists[0])->data);
}

TEST_F(PersonalMusicCacheTest, EmptyAndMissingMusicFolder) {
    server_->makeFolder("/personal");
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    EXPECT_TRUE(cache->isLoaded());
    // An empty watch gets an empty master file and an empty all-tracks file.
    EXPECT_EQ(files(), (Files{{"playlists.jspf", masterText({})}, {"playlist.jspf", allTracksText({})}}));

    removeBelow(*server_, "/personal");
    const size_t mark = server_->requests().size();
    auto fresh = PersonalMusicCache::createPtr();
    ASSERT_FALSE(fresh->reloadPlaylists(api()).isError());
    EXPECT_TRUE(fresh->isLoaded());
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(writesSince(*server_, mark).empty());
}

// The device's worker keeps its cache between runs while it is busy: a
// music folder gone since the last read takes its playlists with it, pending
// ones included, and nothing is written.
TEST_F(PersonalMusicCacheTest, AMusicFolderGoneSinceTheLastReadTakesItsPlaylists) {
    cleanWatch();
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    ASSERT_EQ(cache->getSavedPlaylists().size(), 2u);

    removeBelow(*server_, "/personal");
    const size_t mark = server_->requests().size();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    EXPECT_TRUE(cache->isLoaded());
    EXPECT_TRUE(cache->getSavedPlaylists().empty());
    EXPECT_TRUE(cache->getPendingPlaylists().empty());
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(writesSince(*server_, mark).empty());
}

TEST_F(PersonalMusicCacheTest, StrayFilesUnknownFoldersMissingAndCorruptPlaylists) {
    const auto playlists = cleanWatch();
    server_->putFile("/personal/junk.txt", "junk");
    server_->putFile("/personal/playlists.jspf.bak", "old");
    // A folder the master does not list, with a good playlist file: adopted.
    const auto unknown = watchPlaylist("c", "Gamma", "3", 1);
    putPlaylist(*server_, unknown);
    // Listed in the master but its playlist file is gone: the folder goes.
    const auto gone = watchPlaylist("d", "Delta", "4", 1);
    putPlaylist(*server_, gone);
    removeBelow(*server_, "/personal/d/playlist.jspf");
    // A corrupt playlist file: the folder goes.
    server_->putFile("/personal/e/playlist.jspf", "{\"playlist\":{\"title\":\"trunc");
    server_->putFile("/personal/e/T0.sbc", "sss");
    // Three tracks, one file missing, and a stray file and folder inside.
    const auto partial = watchPlaylist("f", "Phi", "6", 3);
    putPlaylist(*server_, partial);
    removeBelow(*server_, "/personal/f/T1.sbc");
    server_->putFile("/personal/f/stray.sbc", "x");
    server_->putFile("/personal/f/sub/deeper.sbc", "x");
    server_->putFile("/personal/playlists.jspf", masterText({playlists[0], playlists[1], gone, partial}));

    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());

    const auto phi = cache->getSavedPlaylist(identity("6").uniqueIdentifier_);
    ASSERT_NE(phi, nullptr);
    ASSERT_EQ(phi->getContent().getItems().size(), 3u);
    EXPECT_EQ(phi->getContent().getItems()[1]->track, nullptr);
    EXPECT_EQ(phi->getContent().getTracks().size(), 2u);
    const auto gamma = cache->getSavedPlaylist(identity("3").uniqueIdentifier_);
    ASSERT_NE(gamma, nullptr);
    const std::vector<RemotePlaylistPtr> kept = {cache->getSavedPlaylist(identity("1").uniqueIdentifier_),
                                                 cache->getSavedPlaylist(identity("2").uniqueIdentifier_), phi, gamma};
    Files expected = {
        {"a/", ""},
        {"a/playlist.jspf", text(JSPF::PersonalPlaylistSerializer::serialize(playlists[0]))},
        {"a/T0.sbc", std::string(11, 's')},
        {"a/T1.sbc", std::string(11, 's')},
        {"b/", ""},
        {"b/playlist.jspf", text(JSPF::PersonalPlaylistSerializer::serialize(playlists[1]))},
        {"b/T0.sbc", std::string(11, 's')},
        {"c/", ""},
        {"c/playlist.jspf", text(JSPF::PersonalPlaylistSerializer::serialize(unknown))},
        {"c/T0.sbc", std::string(11, 's')},
        {"f/", ""},
        {"f/playlist.jspf", text(JSPF::PersonalPlaylistSerializer::serialize(phi))},
        {"f/T0.sbc", std::string(11, 's')},
        {"f/T2.sbc", std::string(11, 's')},
        {"playlists.jspf", masterText({playlists[0], playlists[1], phi, gamma})},
        {"playlist.jspf", allTracksText(kept)},
    };
    EXPECT_EQ(files(), expected);
    // The rewritten file lists two tracks; the third entry keeps only its source path.
    const std::string phiText = files()["f/playlist.jspf"];
    EXPECT_NE(phiText.find("\"numTracks\":2"), std::string::npos);
    EXPECT_NE(phiText.find("{\"sourcepath\":\"/Music/Phi/1.mp3\"}"), std::string::npos);
}

// Entries whose names are not plain are left alone, files as well as folders.
TEST_F(PersonalMusicCacheTest, StrayFilesWithNamesThatAreNotPlainAreLeftAlone) {
    cleanWatch();
    server_->putFile("/personal/junk.txt", "junk");
    server_->putFile("/personal/50%.txt", "odd");
    server_->putFile("/personal/back\\slash", "odd");
    server_->putFile("/personal/odd%/inside.sbc", "odd");
    const Files before = files();
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    Files expected = before;
    expected.erase("junk.txt");
    EXPECT_EQ(files(), expected);
}

// A playlist folder whose name is not UTF-8 is no plain name: the writers
// would put U+FFFD in its place and so name another folder. It is left alone,
// and the master entry naming it goes, once.
TEST_F(PersonalMusicCacheTest, APlaylistFolderWhoseNameIsNotUTF8IsLeftAlone) {
    const auto playlists = cleanWatch();
    const auto odd = watchPlaylist("R\xe9", "Rho", "3", 1);
    putPlaylist(*server_, odd);
    std::string master = masterText({playlists[0], playlists[1], odd});
    const size_t at = master.find("R\\ufffd/");
    ASSERT_NE(at, std::string::npos) << master;
    master.replace(at, 7, "R\xe9");
    server_->putFile("/personal/playlists.jspf", master);
    const Files before = files();
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    EXPECT_EQ(cache->getSavedPlaylists().size(), 2u);
    Files now = files(), expected = before;
    EXPECT_EQ(now["playlists.jspf"], masterText(playlists));
    now.erase("playlists.jspf");
    expected.erase("playlists.jspf");
    EXPECT_EQ(now, expected);
    const size_t mark = server_->requests().size();
    ASSERT_FALSE(PersonalMusicCache::createPtr()->reloadPlaylists(api()).isError());
    EXPECT_TRUE(writesSince(*server_, mark).empty());
}

// A folder where a track file should be is no track: the playlist loses the
// track and the folder goes as a stray.
TEST_F(PersonalMusicCacheTest, AFolderInPlaceOfATrackFileIsNoTrack) {
    cleanWatch();
    removeBelow(*server_, "/personal/a/T1.sbc");
    server_->putFile("/personal/a/T1.sbc/inner.sbc", "x");
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    const auto alpha = cache->getSavedPlaylist(identity("1").uniqueIdentifier_);
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->getContent().getTracks().size(), 1u);
    EXPECT_EQ(alpha->getContent().getTracks()[0]->getPath(), WebDav::Path("/personal/a/T0.sbc"));
    const Files now = files();
    EXPECT_EQ(now.count("a/T1.sbc/"), 0u);
    EXPECT_EQ(now.count("a/T1.sbc/inner.sbc"), 0u);
    EXPECT_NE(now.at("a/playlist.jspf").find("\"numTracks\":1"), std::string::npos);
}

// A folder in the place of the master or all-tracks file reads as no file (the
// server answers 404 to a GET of a folder): it goes, and the file is written
// in its place.
TEST_F(PersonalMusicCacheTest, FoldersInThePlaceOfTheMasterAndAllTracksFilesGo) {
    const auto playlists = cleanWatch();
    const Files clean = files();
    for (const char* file : {"/personal/playlists.jspf", "/personal/playlist.jspf"}) {
        removeBelow(*server_, file);
        server_->putFile(std::string(file) + "/inside.sbc", "x");
    }
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    EXPECT_EQ(cache->getSavedPlaylists().size(), 2u);
    // The master is written anew: the same entries, in the order of the listing.
    Files now = files(), expected = clean;
    const auto base = Utils::Personal::getRootPath();
    const auto master = JSPF::MasterPlaylistParser::parse(now["playlists.jspf"], base);
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(master->isEqual(JSPF::MasterPlaylistParser::parse(expected["playlists.jspf"], base)));
    now.erase("playlists.jspf");
    expected.erase("playlists.jspf");
    EXPECT_EQ(now, expected);
}

TEST_F(PersonalMusicCacheTest, MasterEntriesThatLeaveTheirFolderDeleteNothing) {
    const auto playlists = cleanWatch();
    server_->putFile("/y/playlist.jspf", "outside");
    server_->putFile("/y/keep.sbc", "outside");
    const std::string hostile = R"({"playlist":{"creator":"Korvex","title":"Personal music master playlist","track":[)"
                                R"({"identifier":"1","location":["./playlist.jspf"],"title":"dot"},)"
                                R"({"identifier":"2","location":["x/../../y/playlist.jspf"],"title":"up"},)"
                                R"({"identifier":"3","location":["/y/playlist.jspf"],"title":"abs"},)"
                                R"({"identifier":"4","location":["%2e%2e/y/playlist.jspf"],"title":"enc"},)"
                                R"({"identifier":"5","location":["a/playlist.jspf"],"title":"Alpha"},)"
                                R"({"identifier":"5","location":["a/playlist.jspf"],"title":"Alpha twice"}]}})";
    server_->putFile("/personal/playlists.jspf", hostile);
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    EXPECT_EQ(cache->getSavedPlaylists().size(), 2u);
    EXPECT_EQ(filesBelow(*server_, "/y"), (Files{{"playlist.jspf", "outside"}, {"keep.sbc", "outside"}}));
    Files now = files();
    EXPECT_EQ(now["playlists.jspf"], masterText(playlists));
    EXPECT_EQ(now.count("a/T1.sbc"), 1u);
    EXPECT_EQ(now.count("b/T0.sbc"), 1u);
}

TEST_F(PersonalMusicCacheTest, ListingFailuresFailTheReloadAndWriteNothing) {
    cleanWatch();
    const Files before = files();
    struct Case {
        const char* status;
        const char* times;  // the client tries a status of 500 three times
        WebDav::Error::CODE code;
    } cases[] = {{"403", "1", WebDav::Error::HTTP_STATUS_ERROR}, {"500", "3", WebDav::Error::CONNECTION_ERROR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto proxy = server_->startFaultProxy(server_->httpPort(),
                                              {"--methods", "PROPFIND", "--times", c.times, "--answer", c.status});
        ASSERT_NE(proxy, nullptr);
        DavClient client(proxy->url(), "");
        const size_t mark = server_->requests().size();
        auto cache = PersonalMusicCache::createPtr();
        const auto result = cache->reloadPlaylists(client.api());
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.error()->code(), c.code);
        EXPECT_FALSE(cache->isLoaded());
        EXPECT_TRUE(writesSince(*server_, mark).empty());
        EXPECT_EQ(files(), before);
        // The next pass reads the watch as it is.
        ASSERT_FALSE(cache->reloadPlaylists(client.api()).isError());
        EXPECT_EQ(cache->getSavedPlaylists().size(), 2u);
        EXPECT_EQ(files(), before);
    }
}

TEST_F(PersonalMusicCacheTest, UnreadablePlaylistFileKeepsItsFolder) {
    const auto playlists = cleanWatch();
    const Files before = files();
    for (const char* status : {"403", "429"}) {
        SCOPED_TRACE(status);
        auto proxy = server_->startFaultProxy(
            server_->httpPort(),
            {"--methods", "GET", "--path-contains", "/personal/a/", "--times", "1", "--answer", status});
        ASSERT_NE(proxy, nullptr);
        DavClient client(proxy->url(), "");
        auto cache = PersonalMusicCache::createPtr();
        ASSERT_FALSE(cache->reloadPlaylists(client.api()).isError());
        EXPECT_EQ(files(), before);
        EXPECT_EQ(cache->getSavedPlaylists().size(), 1u);
        EXPECT_TRUE(
            cache->getInternalData().playlistUpdaters.at(WebDav::Path("/personal/a/playlist.jspf"))->isUnread());
        // A later save keeps the master entry and the all-tracks file.
        ASSERT_FALSE(cache->saveChanges(client.api()).isError());
        EXPECT_EQ(files(), before);
    }
    // A transient failure (500) interrupts the reload instead.
    auto proxy = server_->startFaultProxy(server_->httpPort(), {"--methods", "GET", "--path-contains", "/personal/a/",
                                                                "--times", "3", "--answer", "500"});
    DavClient client(proxy->url(), "");
    auto cache = PersonalMusicCache::createPtr();
    const auto result = cache->reloadPlaylists(client.api());
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.error()->code(), WebDav::Error::CONNECTION_ERROR);
    EXPECT_FALSE(cache->isLoaded());
    EXPECT_EQ(files(), before);
}

TEST_F(PersonalMusicCacheTest, PlaylistsWithoutIdentityEachKeepTheirPlace) {
    const auto first = watchPlaylist("n1", "No id one", "", 1);
    const auto second = watchPlaylist("n2", "No id two", "", 2);
    for (const auto& p : {first, second}) putPlaylist(*server_, p);
    server_->putFile("/personal/playlists.jspf", masterText({first, second}));
    server_->putFile("/personal/playlist.jspf", allTracksText({first}));  // stale: lacks the second
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    const auto saved = cache->getSavedPlaylists();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_NE(saved.getPlaylistWithId("/personal/n1/playlist.jspf"), nullptr);
    EXPECT_NE(saved.getPlaylistWithId("/personal/n2/playlist.jspf"), nullptr);
    EXPECT_EQ(files()["playlist.jspf"], allTracksText({first, second}));
    // Removing one deletes its folder only.
    cache->removePlaylist(WebDav::Path("/personal/n1/playlist.jspf"));
    ASSERT_FALSE(cache->saveChanges(api()).isError());
    const Files now = files();
    EXPECT_EQ(now.count("n1/"), 0u);
    EXPECT_EQ(now.count("n2/T1.sbc"), 1u);
    EXPECT_EQ(now.at("playlists.jspf"), masterText({second}));
    EXPECT_EQ(now.at("playlist.jspf"), allTracksText({second}));
}

TEST_F(PersonalMusicCacheTest, InsertUploadThenRemove) {
    const auto playlists = cleanWatch();
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
    const auto added = watchPlaylist("new", "New one", "9", 1);
    server_->putFile("/personal/new/T0.sbc", std::string(11, 's'));
    cache->insertPlaylist(added);
    cache->insertPlaylist(remotePlaylist("bad", identity("10"), "/personal/playlist.jspf", {}));  // refused
    EXPECT_EQ(cache->getPendingPlaylist(identity("9").uniqueIdentifier_), added);
    EXPECT_EQ(cache->getSavedPlaylist(identity("9").uniqueIdentifier_), nullptr);
    const size_t mark = server_->requests().size();
    ASSERT_FALSE(cache->saveChanges(api()).isError());
    const auto writes = writesSince(*server_, mark);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], "PUT /personal/playlists.jspf");  // the master first
    EXPECT_EQ(writes[1], "PUT /personal/playlist.jspf");
    EXPECT_EQ(writes[2], "PUT /personal/new/playlist.jspf");
    EXPECT_EQ(cache->getSavedPlaylist(identity("9").uniqueIdentifier_), added);
    Files now = files();
    EXPECT_EQ(now["new/playlist.jspf"], text(JSPF::PersonalPlaylistSerializer::serialize(added)));
    EXPECT_EQ(now["playlists.jspf"], masterText({playlists[0], playlists[1], added}));
    // Nothing changed: nothing sent.
    const size_t again = server_->requests().size();
    ASSERT_FALSE(cache->saveChanges(api()).isError());
    EXPECT_TRUE(writesSince(*server_, again).empty());
    cache->removePlaylist(added->getPath());
    ASSERT_FALSE(cache->saveChanges(api()).isError());
    now = files();
    EXPECT_EQ(now.count("new/"), 0u);
    EXPECT_EQ(now["playlists.jspf"], masterText(playlists));
    EXPECT_EQ(now["playlist.jspf"], allTracksText(playlists));
}

// A master whose entries name no usable playlist, or whose identifier is
// wrong, is rewritten as the engine writes it, once.
TEST_F(PersonalMusicCacheTest, MasterNotAsWrittenIsRewrittenOnce) {
    struct Case {
        const char* name;
        std::string from;
        std::string to;
    };
    const std::string entries = "\"track\":[";
    const std::vector<Case> cases = {
        {"an entry in /personal itself", entries,
         entries + R"({"identifier":"0","location":["./playlist.jspf"],"title":"dot"},)"},
        {"an entry in another folder", entries,
         entries + R"({"identifier":"0","location":["../other/playlist.jspf"],"title":"up"},)"},
        {"a wrong identifier", "{\"playlist\":{\"identifier\":\"", "{\"playlist\":{\"identifier\":\"0123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeBelow(*server_, "/personal");
        const auto playlists = cleanWatch();
        std::string master = masterText(playlists);
        const size_t at = master.find(c.from);
        ASSERT_NE(at, std::string::npos);
        master.replace(at, c.from.size(), c.to);
        server_->putFile("/personal/playlists.jspf", master);
        auto cache = PersonalMusicCache::createPtr();
        ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
        EXPECT_EQ(files()["playlists.jspf"], masterText(playlists));
        const size_t mark = server_->requests().size();
        ASSERT_FALSE(PersonalMusicCache::createPtr()->reloadPlaylists(api()).isError());
        EXPECT_TRUE(writesSince(*server_, mark).empty());
    }
}

// A playlist file whose identifier holds a byte that is not UTF-8: the master
// is written once (with U+FFFD in its place), then never again.
TEST_F(PersonalMusicCacheTest, BadByteInAPlaylistIdentifierWritesTheMasterOnce) {
    const auto playlists = cleanWatch();
    const std::string good = JSPF::PersonalPlaylistSerializer::serialize(playlists[0])->hash;
    const std::string bad =
        "AB\xE9"
        "CD";
    auto spoil = [&](std::string text) {
        const size_t at = text.find(good);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) text.replace(at, good.size(), bad);
        return text;
    };
    server_->putFile("/personal/a/playlist.jspf", spoil(files()["a/playlist.jspf"]));
    server_->putFile("/personal/playlists.jspf", spoil(masterText(playlists)));
    ASSERT_FALSE(PersonalMusicCache::createPtr()->reloadPlaylists(api()).isError());
    EXPECT_NE(files()["playlists.jspf"].find("\"AB\\ufffdCD\""), std::string::npos) << files()["playlists.jspf"];
    for (int round = 0; round < 2; ++round) {
        const size_t mark = server_->requests().size();
        auto cache = PersonalMusicCache::createPtr();
        ASSERT_FALSE(cache->reloadPlaylists(api()).isError());
        ASSERT_FALSE(cache->saveChanges(api()).isError());
        EXPECT_TRUE(writesSince(*server_, mark).empty()) << round;
    }
}

// A watch without a master file, one of whose playlist files cannot be read
// for a moment: no master is written until every playlist was read, and the
// first master lists the playlists in the order the watch lists them.
TEST_F(PersonalMusicCacheTest, FirstMasterKeepsTheWatchOrderThroughAnUnreadPlaylist) {
    const auto playlists = cleanWatch();
    const auto third = watchPlaylist("c", "Gamma", "3", 1);
    putPlaylist(*server_, third);
    removeBelow(*server_, "/personal/playlists.jspf");
    removeBelow(*server_, "/personal/playlist.jspf");
    const auto listed = api().getFolderContent(WebDav::Path("/personal"), false);
    ASSERT_FALSE(listed.isError());
    std::vector<RemotePlaylistPtr> inOrder;
    for (const auto& entry : (*listed.value())->children)
        for (const auto& p : {playlists[0], playlists[1], third})
            if (entry && entry->path == p->getPath().getParent()) inOrder.push_back(p);
    ASSERT_EQ(inOrder.size(), 3u);
    const std::string first = inOrder[0]->getPath().getParent().toString() + "/";
    auto proxy = server_->startFaultProxy(
        server_->httpPort(), {"--methods", "GET", "--path-contains", first, "--times", "1", "--answer", "403"});
    ASSERT_NE(proxy, nullptr);
    DavClient client(proxy->url(), "");
    auto cache = PersonalMusicCache::createPtr();
    ASSERT_FALSE(cache->reloadPlaylists(client.api()).isError());
    EXPECT_EQ(files().count("playlists.jspf"), 0u) << "no master without the unread playlist";
    ASSERT_FALSE(PersonalMusicCache::createPtr()->reloadPlaylists(api()).isError());
    EXPECT_EQ(files()["playlists.jspf"], masterText(inOrder));
}
