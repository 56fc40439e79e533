// The personal music cache's reload of the watch's music folder, over a
// WebDAV server in memory whose files come from the input. Input: a byte
// naming the request that fails in the second run, a byte choosing how it
// fails, then entries (a byte: even a file, odd a folder; a path, relative
// to /personal unless it begins with "/"; a file's content, two-byte
// length). Properties:
// - nothing is deleted outside a playlist folder: every deletion lies below
//   /personal in an entry with a plain name, and is neither the master nor
//   the all-tracks file (a folder in the place of either may go); nothing
//   outside /personal changes;
// - no playlist names a missing track: after a reload every track of every
//   playlist, in the cache and in the files, is a file on the server;
// - a second reload (a new cache, as at the next start) writes nothing;
// - a reload in which one request fails, followed by a clean reload with the
//   same cache, leaves the server as one clean reload does.

#include <map>
#include <set>

#include "common/ClientCommon/Music/Engine/JSPF.h"
#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "common/ClientCommon/Music/Engine/Utils.h"
#include "fuzz/FuzzSupport.h"

namespace {

using WebDav::Error;
using WebDav::Path;

struct Tree {
    std::map<std::string, std::string> files;
    std::set<std::string> folders{"/"};
    bool operator==(const Tree&) const = default;
};

// A WebDAV server in memory, answering as Apache's mod_dav does: 404 for a
// missing path and for a GET of a folder, 409 for a missing parent, 405 for
// MKCOL on an existing path.
class InMemoryDav final : public WebDav::RequestsSender {
public:
    explicit InMemoryDav(Tree tree) : tree(std::move(tree)) {}

    Tree tree;
    std::vector<std::string> writes;  // "PUT /a", "MKCOL /b", "DELETE /c"
    std::optional<Error> failure;     // the error of request number failAt (counted from 0)
    unsigned failAt = 0;
    unsigned requests = 0;

    KX::Result<std::vector<WebDav::PropertySet>, Error> performPropFindRequest(
        const Path& path, const uint8_t& depth, const uint32_t&, const WebDav::CancellationCallback&) override {
        if (auto e = fails()) return *e;
        const std::string p = path.toString();
        std::vector<WebDav::PropertySet> entries;
        if (tree.folders.count(p)) {
            entries.push_back(folderEntry(p));
            if (depth > 0) {
                for (const auto& folder : tree.folders)
                    if (path.isDirectParentOf(Path(folder))) entries.push_back(folderEntry(folder));
                for (const auto& [file, content] : tree.files)
                    if (path.isDirectParentOf(Path(file))) entries.push_back(fileEntry(file, content.size()));
            }
        } else if (tree.files.count(p)) {
            entries.push_back(fileEntry(p, tree.files[p].size()));
        } else {
            return Error(Error::NOT_FOUND);
        }
        return entries;
    }
    WebDav::Result<WebDav::Bytes> performGetRequest(const Path& path, const WebDav::CancellationCallback&) override {
        if (auto e = fails()) return *e;
        // The test server (Apache, mod_dav_fs, DirectorySlash Off) answers 404 to a GET of a folder.
        if (tree.folders.count(path.toString())) return Error(Error::NOT_FOUND);
        const auto found = tree.files.find(path.toString());
        if (found == tree.files.end()) return Error(Error::NOT_FOUND);
        return WebDav::Bytes(found->second.begin(), found->second.end());
    }
    WebDav::Result<bool> performHeadRequest(const Path& path, const WebDav::CancellationCallback&) override {
        if (auto e = fails()) return *e;
        return tree.files.count(path.toString()) > 0 || tree.folders.count(path.toString()) > 0;
    }
    WebDav::Result<> performPutRequest(const Path& path, const WebDav::Bytes& body,
                                       const WebDav::CancellationCallback&) override {
        if (auto e = fails()) return *e;
        return put(path, std::string(body.begin(), body.end()));
    }
    WebDav::Result<uint64_t> performPutRequest(const Path& path, const std::shared_ptr<KX::InputStream>& stream,
                                               const WebDav::SendingCallback&) override {
        if (auto e = fails()) return *e;
        if (!stream || !stream->open()) return Error(Error::TRANSFER_ERROR);
        std::string body;
        uint8_t buffer[4096];
        for (int64_t n; (n = stream->read(buffer, sizeof buffer)) != 0;) {
            if (n < 0) return Error(Error::TRANSFER_ERROR);
            body.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
        }
        if (auto put = this->put(path, body); put.isError()) return *put.error();
        return body.size();
    }
    WebDav::Result<> performMakeCollectionRequest(const Path& path, const WebDav::CancellationCallback&) override {
        if (auto e = fails()) return *e;
        const std::string p = path.toString();
        if (tree.folders.count(p) || tree.files.count(p)) return Error(Error::HTTP_STATUS_ERROR, 405);
        if (!tree.folders.count(path.getParent().toString())) return Error(Error::HTTP_STATUS_ERROR, 409);
        writes.push_back("MKCOL " + p);
        tree.folders.insert(p);
        return {};
    }
    WebDav::Result<> performDeleteRequest(const Path& path, const WebDav::CancellationCallback&) override {
        if (auto e = fails()) return *e;
        const std::string p = path.toString();
        if (!tree.folders.count(p) && !tree.files.count(p)) return Error(Error::NOT_FOUND);
        writes.push_back("DELETE " + p);
        std::erase_if(tree.files, [&](const auto& f) { return f.first == p || path.isParentOf(Path(f.first)); });
        std::erase_if(tree.folders, [&](const auto& f) { return f == p || path.isParentOf(Path(f)); });
        return {};
    }

private:
    std::optional<Error> fails() {
        return requests++ == failAt && failure ? std::exchange(failure, std::nullopt) : std::nullopt;
    }
    WebDav::Result<> put(const Path& path, const std::string& body) {
        const std::string p = path.toString();
        if (tree.folders.count(p)) return Error(Error::HTTP_STATUS_ERROR, 405);
        if (!tree.folders.count(path.getParent().toString())) return Error(Error::HTTP_STATUS_ERROR, 409);
        writes.push_back("PUT " + p);
        tree.files[p] = body;
        return {};
    }
    static WebDav::PropertySet folderEntry(const std::string& path) {
        WebDav::PropertySet set;
        set.path = Path(path);
        set.common.resourceType = WebDav::ResourceTypeProperty{{}, WebDav::ResourceType::COLLECTION};
        return set;
    }
    static WebDav::PropertySet fileEntry(const std::string& path, size_t length) {
        WebDav::PropertySet set;
        set.path = Path(path);
        set.common.resourceType = WebDav::ResourceTypeProperty{{}, WebDav::ResourceType::OTHER};
        set.common.contentLength = WebDav::ContentLengthProperty{{}, static_cast<int64_t>(length)};
        return set;
    }
};

const Path& personal() {
    static const Path root = Music::Utils::Personal::getRootPath();
    return root;
}

Tree treeOf(fuzz::FuzzInput& input) {
    Tree tree;
    while (input.remaining() > 0) {
        const bool folder = input.byte() & 1;
        std::string name = input.piece(80);
        const std::string content = folder ? std::string() : input.piece(4096);
        if (name.empty() || name[0] != '/') name = "/personal/" + name;
        const Path path(Path::makeValidPath(name));
        if (path.empty() || path.isRoot() || tree.files.count(path.toString()) || tree.folders.count(path.toString()))
            continue;
        // A file in place of the music folder fails every reload, as it should.
        if (!folder && path == personal()) continue;
        bool blocked = false;
        for (const Path& parent : path.getAllParents()) blocked = blocked || tree.files.count(parent.toString());
        if (blocked) continue;
        for (const Path& parent : path.getAllParents()) tree.folders.insert(parent.toString());
        if (folder)
            tree.folders.insert(path.toString());
        else
            tree.files[path.toString()] = content;
    }
    return tree;
}

bool below(const Path& base, const std::string& path) { return base.isParentOf(Path(path)); }

void checkDeletions(const InMemoryDav& server, const Tree& start) {
    for (const auto& write : server.writes) {
        if (write.rfind("DELETE ", 0) != 0) continue;
        const Path path(write.substr(7));
        fuzz::fuzzCheck(personal().isParentOf(path), "a deletion outside /personal");
        Path entry = path;
        while (entry.getParent() != personal()) entry = entry.getParent();
        fuzz::fuzzCheck(Music::Utils::Personal::isPlainName(entry.getFilename()), "a deletion in an entry not plain");
        // A folder in the place of either file goes, to make room for it.
        const bool ownFile = path == Music::Utils::Personal::getMasterPlaylistPath() || path == Music::getFilePath();
        fuzz::fuzzCheck(!ownFile || start.folders.count(path.toString()), "the master or all-tracks file was deleted");
    }
}

std::map<std::string, std::string> outside(const Tree& tree) {
    std::map<std::string, std::string> out;
    for (const auto& [path, content] : tree.files)
        if (!below(personal(), path)) out[path] = content;
    for (const auto& folder : tree.folders)
        if (!below(personal(), folder) && Path(folder) != personal()) out[folder + "/"] = "";
    return out;
}

class ServerFiles final : public Music::JSPF::PersonalPlaylistParser::Delegate {
public:
    explicit ServerFiles(const Tree& tree) : tree_(tree) {}
    std::shared_ptr<const WebDav::ObjectInfo> getFileAtPath(const Path& path) const override {
        const auto found = tree_.files.find(path.toString());
        if (found == tree_.files.end()) return nullptr;
        auto info = std::make_shared<WebDav::ObjectInfo>();
        info->path = path;
        info->contentLength = static_cast<int64_t>(found->second.size());
        return info;
    }

private:
    const Tree& tree_;
};

void checkTracksPresent(const Music::RemotePlaylistPtr& playlist, const Tree& tree) {
    if (!playlist) return;
    for (const auto& track : playlist->getContent().getTracks())
        fuzz::fuzzCheck(track && !track->getPath().empty() && tree.files.count(track->getPath().toString()),
                        "a playlist names a missing track");
}

void checkNoMissingTracks(Music::PersonalMusicCache& cache, const Tree& tree) {
    for (const auto& [id, playlist] : cache.getSavedPlaylists()) checkTracksPresent(playlist, tree);
    const ServerFiles files(tree);
    for (const auto& [path, content] : tree.files) {
        if (!Music::Utils::Personal::isPlaylistFilePath(Path(path))) continue;
        Music::JSPF::PersonalPlaylistParser parser;
        checkTracksPresent(parser.parse(content, Path(path), files).playlist, tree);
    }
}

Error failureOf(uint8_t kind) {
    switch (kind % 7) {
        case 0: return Error(Error::HTTP_STATUS_ERROR, 403);
        case 1: return Error(Error::HTTP_STATUS_ERROR, 500);
        case 2: return Error(Error::HTTP_STATUS_ERROR, 423);
        case 3: return Error(Error::OUT_OF_SPACE, 507);
        case 4: return Error(Error::CONNECTION_ERROR);
        case 5: return Error(Error::COMMUNICATION_ERROR);
        default: return Error(Error::TRANSFER_ERROR);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const unsigned failAt = input.byte();
    const Error failure = failureOf(input.byte());
    const Tree start = treeOf(input);

    // A clean reload.
    auto clean = std::make_shared<InMemoryDav>(start);
    auto cache = Music::PersonalMusicCache::createPtr();
    const auto reloaded = cache->reloadPlaylists(WebDav::API(clean));
    fuzz::fuzzCheck(!reloaded.isError(), "a reload from a server that never fails failed");
    checkDeletions(*clean, start);
    fuzz::fuzzCheck(outside(clean->tree) == outside(start), "a reload changed something outside /personal");
    checkNoMissingTracks(*cache, clean->tree);

    // A second reload, by a new cache, writes nothing, also where the
    // watch's files hold bytes that are not UTF-8.
    auto again = std::make_shared<InMemoryDav>(clean->tree);
    (void)Music::PersonalMusicCache::createPtr()->reloadPlaylists(WebDav::API(again));
    fuzz::fuzzCheck(again->writes.empty(), "a second reload wrote to the watch");

    // One failed request, then a clean reload with the same cache.
    auto flaky = std::make_shared<InMemoryDav>(start);
    flaky->failure = failure;
    flaky->failAt = failAt;
    auto repairing = Music::PersonalMusicCache::createPtr();
    (void)repairing->reloadPlaylists(WebDav::API(flaky));
    flaky->failure.reset();  // a reload with fewer requests never met it
    checkDeletions(*flaky, start);
    fuzz::fuzzCheck(outside(flaky->tree) == outside(start), "a failing reload changed something outside /personal");
    const auto repaired = repairing->reloadPlaylists(WebDav::API(flaky));
    fuzz::fuzzCheck(!repaired.isError(), "a clean reload after a failed one failed");
    checkDeletions(*flaky, start);
    fuzz::fuzzCheck(flaky->tree == clean->tree, "a failed reload and a clean one differ from a clean one");
    return 0;
}
