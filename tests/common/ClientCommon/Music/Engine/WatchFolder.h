#pragma once
// The real WebDAV server for the engine's tests, with the watch's music
// folder prepared on its disk and read back file by file.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/JSPF.h"
#include "common/ClientCommon/WebDAV/API.h"
#include "common/ClientCommon/WebDAV/Connection.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/dav/DavServerSuite.h"

namespace enginetest {

// One WebDAV client over a base URL (TLS with the server's key for https).
class DavClient {
public:
    DavClient(const std::string& baseURL, const std::string& pskHex);
    const WebDav::API& api() const { return *api_; }

private:
    std::shared_ptr<WebDav::Connection> connection_;
    std::shared_ptr<WebDav::Session> session_;
    std::unique_ptr<WebDav::API> api_;
};

// The engine's suites on the shared server: each test starts with no
// "/personal" folder and a client over TLS with the server's key.
class PersonalFolderSuite : public testsupport::dav::DavServerSuite {
protected:
    void setUpWithServer() override;
    const WebDav::API& api() { return client_->api(); }

    std::unique_ptr<DavClient> client_;
};

// Everything below the server's root folder PATH ("/personal"): relative
// path to content, folders as "NAME/" with empty content.
std::map<std::string, std::string> filesBelow(const testsupport::dav::DavServer& server, const std::string& path);
// Empties the server's folder PATH (the folder itself goes too).
void removeBelow(const testsupport::dav::DavServer& server, const std::string& path);
std::string text(const Music::JSPF::SerializedDataPtr& data);
// The methods Apache saw after the first SKIP requests, e.g. "PUT /personal/playlists.jspf".
std::vector<std::string> writesSince(const testsupport::dav::DavServer& server, size_t skip);

// What the watch holds, read back through the engine's own reader (over TLS
// with the server's key) and from the server's disk.
struct WatchState {
    Music::RemotePlaylistsCollection playlists;
    std::map<std::string, std::string> files;  // below /personal, as filesBelow gives them
    Music::RemotePlaylistPtr byName(const std::string& name) const;
};
WatchState readWatch(const testsupport::dav::DavServer& server);
// The paths of PLAYLIST's track files on the watch, in the playlist's order.
std::vector<std::string> trackPaths(const Music::RemotePlaylistPtr& playlist);
// A watch path below "/personal/" as filesBelow names it.
std::string relativeToPersonal(const std::string& watchPath);
// Waits (a generous while, or until PROCESS ends) until the server saw a PUT of
// a track file after its first SKIP requests; whether it did.
bool awaitTrackUpload(const testsupport::dav::DavServer& server, size_t skip, testsupport::dav::ChildProcess& process);

// A watch playlist of COUNT tracks in folder /personal/FOLDER, named NAME,
// with identity ID (none when empty); the tracks' files are "T<i>.sbc".
Music::RemotePlaylistPtr watchPlaylist(const std::string& folder, const std::string& name, const std::string& id,
                                       int count);
// Puts the playlist file and track files of PLAYLIST on the server.
void putPlaylist(const testsupport::dav::DavServer& server, const Music::RemotePlaylistPtr& playlist);
// The master file listing PLAYLISTS, as the engine writes it.
std::string masterText(const std::vector<Music::RemotePlaylistPtr>& playlists);
// The all-tracks file of PLAYLISTS, as the engine writes it.
std::string allTracksText(const std::vector<Music::RemotePlaylistPtr>& playlists);

}  // namespace enginetest
