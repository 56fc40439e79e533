/*
 * Prepares the watch's music folder on a test WebDAV server and reads it back, both straight from
 * the server's disk and through the engine's own client. A test builds a playlist in memory, puts
 * its files on the server and makes the expected master and all-tracks texts with the engine's
 * serializers. After the code under test has run, the folder is read back as playlists and as a
 * map of files. Other helpers look through the server's request log from a count the caller noted
 * earlier, so requests from the preparation don't get in the way.
 */
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace enginetest {

// Built in order: the connection makes the session, and the session's sender serves the API. All
// three are kept as members, and api_ is declared last, so it is destroyed before the session it
// sends through.
DavClient::DavClient(const std::string& baseURL, const std::string& pskHex) {
    // rfind with position 0 tests only the start of the text. For a plain http URL the key is
    // replaced by an empty one and TLS is off, so a caller may pass the key either way.
    const bool tls = baseURL.rfind("https://", 0) == 0;
    connection_ = WebDav::Connection::createPtr(WebDav::ConnectionParams{baseURL, tls ? pskHex : "", tls},
                                                KXWebDavAPI::createPtr());
    session_ = connection_->createTransferSession();
    api_ = std::make_unique<WebDav::API>(session_->getSender());
}

// The server is shared between tests, so what an earlier test left in /personal is removed before
// the new client exists.
void PersonalFolderSuite::setUpWithServer() {
    removeBelow(*server_, "/personal");
    client_ = std::make_unique<DavClient>(server_->httpsURL(), server_->pskHex());
}

std::map<std::string, std::string> filesBelow(const testsupport::dav::DavServer& server, const std::string& path) {
    std::map<std::string, std::string> files;
    const fs::path top = server.diskPath(path);
    std::error_code ec;
    // A missing folder gives an empty map, the same answer as for an empty folder.
    if (!fs::exists(top, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::recursive_directory_iterator(); ++it) {
        // Keys are relative to PATH: for /personal, the file /personal/a/playlist.jspf gives the
        // entries "a/" and "a/playlist.jspf". Listing folders too lets a comparison notice an
        // empty folder left behind.
        const std::string rel = fs::relative(it->path(), top).string();
        if (it->is_directory())
            files[rel + "/"] = "";
        else
            files[rel] = testsupport::readFile(it->path().string());
    }
    return files;
}

void removeBelow(const testsupport::dav::DavServer& server, const std::string& path) {
    std::error_code ec;
    // The error code overload doesn't throw, and removing a folder that isn't there is no error,
    // so this can run before anything was created.
    fs::remove_all(server.diskPath(path), ec);
}

// The data must not be null; it is dereferenced unchecked.
std::string text(const Music::JSPF::SerializedDataPtr& data) {
    return std::string(data->data.begin(), data->data.end());
}

// SKIP is the size of the request log noted before the step under test. The order of the log is
// kept, so a test can check the sequence of writes; a SKIP at or past the end gives an empty list.
std::vector<std::string> writesSince(const testsupport::dav::DavServer& server, size_t skip) {
    std::vector<std::string> writes;
    const auto requests = server.requests();
    for (size_t i = skip; i < requests.size(); ++i) {
        const auto& r = requests[i];
        if (r.method == "PUT" || r.method == "DELETE" || r.method == "MKCOL")
            writes.push_back(r.method + " " + r.target);
    }
    return writes;
}

Music::RemotePlaylistPtr watchPlaylist(const std::string& folder, const std::string& name, const std::string& id,
                                       int count) {
    std::vector<Entry> entries;
    for (int i = 0; i < count; ++i) {
        const std::string file = "T" + std::to_string(i) + ".sbc";
        entries.push_back({"/Music/" + name + "/" + std::to_string(i) + ".mp3",
                           remoteTrack(meta(name + " track " + std::to_string(i), 60 + i),
                                       "HASH" + folder + std::to_string(i), "/personal/" + folder + "/" + file, 11)});
    }
    return remotePlaylist(name, id.empty() ? Music::PlaylistIdentity{} : identity(id),
                          "/personal/" + folder + "/playlist.jspf", entries);
}

void putPlaylist(const testsupport::dav::DavServer& server, const Music::RemotePlaylistPtr& playlist) {
    server.putFile(playlist->getPath().toString(), text(Music::JSPF::PersonalPlaylistSerializer::serialize(playlist)));
    // The content is 11 bytes long because watchPlaylist gives each track the size 11; change both
    // together, or the files no longer match their records.
    for (const auto& track : playlist->getContent().getTracks())
        server.putFile(track->getPath().toString(), std::string(11, 's'));
}

std::string masterText(const std::vector<Music::RemotePlaylistPtr>& playlists) {
    auto master = std::make_shared<Music::MasterPlaylist>();
    // The master file stores a hash beside each playlist, taken from the same serializer that
    // putPlaylist uses for the playlist's file.
    for (const auto& p : playlists)
        master->items.emplace_back(p, Music::JSPF::PersonalPlaylistSerializer::serialize(p)->hash);
    return text(Music::JSPF::MasterPlaylistSerializer::serialize(master, WebDav::Path("/personal")));
}

std::string allTracksText(const std::vector<Music::RemotePlaylistPtr>& playlists) {
    Music::RemotePlaylistsCollection collection;
    for (const auto& p : playlists) collection.insertPlaylist(p);
    std::vector<Music::RemoteTrackPtr> tracks;
    // Tracks are gathered in the collection's order, not in the order of the argument.
    for (const auto& [id, p] : collection)
        for (const auto& t : p->getContent().getTracks()) tracks.push_back(t);
    return text(Music::JSPF::AllTracksPlaylistSerializer::serialize(tracks, WebDav::Path("/personal")));
}

Music::RemotePlaylistPtr WatchState::byName(const std::string& name) const {
    for (const auto& [id, playlist] : playlists)
        if (playlist->getName() == name) return playlist;
    return nullptr;
}

WatchState readWatch(const testsupport::dav::DavServer& server) {
    WatchState state;
    DavClient client(server.httpsURL(), server.pskHex());
    auto cache = Music::PersonalMusicCache::createPtr();
    // A failed reload is recorded as a test failure but doesn't stop the function; the caller
    // still gets a state.
    EXPECT_FALSE(cache->reloadPlaylists(client.api()).isError());
    state.playlists = cache->getSavedPlaylists();
    // Read after the reload, so whatever the reload changes on the server shows up here.
    state.files = filesBelow(server, "/personal");
    return state;
}

std::vector<std::string> trackPaths(const Music::RemotePlaylistPtr& playlist) {
    std::vector<std::string> paths;
    // Entries without a track are skipped, so a position in the result may differ from the
    // position in the playlist.
    for (const auto& item : playlist->getContent().getItems())
        if (item->track) paths.push_back(item->track->getPath().toString());
    return paths;
}

// Cuts ten characters without checking them, so the path must begin with "/personal/":
// /personal/a/T0.sbc becomes a/T0.sbc.
std::string relativeToPersonal(const std::string& watchPath) {
    return watchPath.substr(std::string("/personal/").size());
}

bool awaitTrackUpload(const testsupport::dav::DavServer& server, size_t skip, testsupport::dav::ChildProcess& process) {
    // At most 1200 looks with 100 ms between them, about two minutes. The wait ends early once the
    // process is gone, so a tool that fails at the start doesn't hold up the test.
    for (int i = 0; i < 1200 && process.running(); ++i) {
        const auto requests = server.requests();
        for (size_t at = skip; at < requests.size(); ++at)
            if (requests[at].method == "PUT" && requests[at].target.find(".sbc") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace enginetest
