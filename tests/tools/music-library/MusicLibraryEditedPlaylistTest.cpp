// A playlist the watch holds, edited on this computer, synced again on both
// roads that sync: `music-library sync` and the music context as the music
// window drives it (the follower of the playlists loader, the window's
// Refresh). One table of edits (a track taken out, added, moved; the
// playlist renamed; a track's file replaced by other audio with the same
// tags; a track's file gone) over the three kinds of playlists this computer
// offers (an M3U file in a music folder, a user-made playlist, a playlist of
// the library XML) runs on each road:
// - one sync that names nothing leaves the watch holding what a sync of the
//   edited playlist to an empty watch gives: every file alike, the track
//   files byte for byte, the playlist files as parsed JSON with the folders'
//   random names and the identifiers made from them set aside;
// - a second sync sends nothing and writes nothing on the watch;
// - a playlist some of whose files are missing here stays on the watch as it
//   was, and its row says so.
//
// Against the real WebDAV server (Apache behind stunnel, TLS with the
// pre-shared key) and the web API stand-in, shared by every case, in a
// network namespace of the program's own.

#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Util/JsonReader.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsFollower.h"
#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "platform/base/EventLoop.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/Music/Sources/MusicLiveTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ToolRun;

constexpr const char* kAccess = "edits-access";
constexpr const char* kRefresh = "edits-refresh";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- the table ----

enum class Source { M3U, UserMade, LibraryXml };
const Source kSources[] = {Source::M3U, Source::UserMade, Source::LibraryXml};
const char* sourceName(Source source) {
    switch (source) {
        case Source::M3U: return "an M3U file";
        case Source::UserMade: return "a user-made playlist";
        case Source::LibraryXml: return "a library XML playlist";
    }
    return "?";
}

// A playlist as this computer lists it: its name and its tones, in order.
struct Listing {
    std::string name;
    std::vector<std::string> tones;
};

// The playlist as it goes on the watch first.
const Listing kFirst = {"apple", {"a", "b"}};

struct Edit {
    const char* name;
    Listing after;              // the playlist once edited
    std::string replaced = {};  // a tone whose file then holds other audio (same tags, same length)
    std::string removed = {};   // a tone whose file is gone
    bool waits = false;         // the watch keeps its copy as it is
};

// clang-format off
const Edit kEdits[] = {
    {"a track taken out",                      {"apple", {"a"}}},
    {"a track added",                          {"apple", {"a", "b", "c"}}},
    {"a track moved",                          {"apple", {"b", "a"}}},
    {"renamed",                                {"pear", {"a", "b"}}},
    {"a track's file replaced by other audio", {"apple", {"a", "b"}}, "b"},
    {"a track's file gone",                    {"apple", {"a", "b"}}, "", "b", true},
};
// clang-format on

// An M3U playlist's name is its file's name, and its identity the file's
// path: a renamed file is another playlist (its tick does not follow it), so
// the rename is an edit of the other two kinds alone.
bool applies(Source source, const Edit& edit) { return source != Source::M3U || edit.after.name == kFirst.name; }

// ---- this computer's playlists ----

// A case's own library: copies of the tones (edited in place), a music
// folder, a library XML and a store of user-made playlists, one of which
// holds the playlist; the settings of the roads beside them.
class Library {
public:
    Library(const musiclivetest::LivePeers& peers, Source source) : source_(source) {
        root = testsupport::makeTempDir("edits");
        music = musiclivetest::LivePeers::musicFolderIn(root);
        fs::create_directories(root + "/Tracks");
        for (const char* tone : {"a", "b", "c"}) fs::copy_file(peers.track(tone), track(tone));
        libraryXml = root + "/Library.xml";
        store = root + "/playlists.db";
        writeLibraryXml({});
    }

    std::string track(const std::string& tone) const { return root + "/Tracks/" + tone + ".mp3"; }

    // The playlist made (the first time) or changed to LISTING, in its source's own way.
    void write(const Listing& listing) {
        switch (source_) {
            case Source::M3U: {
                if (current_) fs::remove(music + "/" + current_->name + ".m3u");
                std::string m3u = "#EXTM3U\n";
                for (const auto& t : listing.tones) m3u += "#EXTINF:3,Tone " + t + "\n" + track(t) + "\n";
                testsupport::writeFile(music + "/" + listing.name + ".m3u", m3u);
                break;
            }
            case Source::LibraryXml: writeLibraryXml(listing); break;
            case Source::UserMade: editStore(listing); break;
        }
        current_ = listing;
    }

    // EDIT made on this computer.
    void apply(const Edit& edit) {
        if (!edit.replaced.empty()) {
            // The same title, artist and length; other sound. Written beside
            // and put in place, as an editor saves.
            const std::string other = root + "/other.mp3";
            ASSERT_TRUE(audiotest::makeTone(
                other, kSeconds.at(edit.replaced), 44100, 2, "",
                {"-metadata", "title=Tone " + edit.replaced, "-af", "volume=0.3,aecho=0.8:0.6:40:0.5"}));
            fs::rename(other, track(edit.replaced));
        }
        if (!edit.removed.empty()) fs::remove(track(edit.removed));
        if (edit.after.name != current_->name || edit.after.tones != current_->tones) write(edit.after);
    }

    std::string root, music, libraryXml, store;

private:
    // The tones' lengths as LivePeers makes them.
    inline static const std::map<std::string, double> kSeconds = {{"a", 3}, {"b", 4}, {"c", 5}};

    // Each tone keeps its track id from edit to edit, as the library does.
    void writeLibraryXml(const std::optional<Listing>& listing) {
        std::string tracks, items;
        const std::map<std::string, std::string> ids = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
        for (const auto& [tone, id] : ids)
            tracks += "<key>" + id + "</key><dict><key>Persistent ID</key><string>P" + id +
                      "</string><key>Name</key><string>Tone " + tone +
                      "</string><key>Track Type</key><string>File</string><key>Location</key><string>file://" +
                      track(tone) + "</string></dict>";
        std::string playlists;
        if (listing) {
            for (const auto& t : listing->tones)
                items += "<dict><key>Track ID</key><integer>" + ids.at(t) + "</integer></dict>";
            playlists = "<dict><key>Name</key><string>" + listing->name +
                        "</string><key>Playlist Persistent ID</key><string>00000000000000AA</string>"
                        "<key>Playlist Items</key><array>" +
                        items + "</array></dict>";
        }
        testsupport::writeFile(
            libraryXml,
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Library Persistent ID</key><string>L</string>"
            "<key>Tracks</key><dict>" +
                tracks + "</dict><key>Playlists</key><array>" + playlists + "</array></dict></plist>");
    }

    // Through music-library's own edits: make, rename, remove, add, move.
    void editStore(const Listing& listing) {
        const auto edit = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"--store", store});
            const ToolRun run = testsupport::runTool("music-library", args);
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            return run.out;
        };
        if (!current_) {
            std::vector<std::string> make = {"make", listing.name};
            for (const auto& t : listing.tones) make.push_back(track(t));
            id_ = edit(make);
            id_.erase(id_.find_last_not_of('\n') + 1);
            return;
        }
        if (listing.name != current_->name) edit({"rename", id_, listing.name});
        std::vector<std::string> now = current_->tones;
        for (const auto& t : current_->tones)
            if (std::find(listing.tones.begin(), listing.tones.end(), t) == listing.tones.end()) {
                edit({"remove", id_, track(t)});
                now.erase(std::find(now.begin(), now.end(), t));
            }
        for (const auto& t : listing.tones)
            if (std::find(now.begin(), now.end(), t) == now.end()) {
                edit({"add", id_, track(t)});
                now.push_back(t);
            }
        for (size_t i = 0; i < listing.tones.size(); ++i) {
            if (now[i] == listing.tones[i]) continue;
            edit({"move", id_, track(listing.tones[i]), std::to_string(i)});
            now.erase(std::find(now.begin(), now.end(), listing.tones[i]));
            now.insert(now.begin() + long(i), listing.tones[i]);
        }
    }

    const Source source_;
    std::optional<Listing> current_;
    std::string id_;  // the user-made playlist's
};

// ---- the two roads ----

// What one sync did, as its road shows it.
struct Outcome {
    bool sent = false;                         // a sync ran
    std::map<std::string, std::string> notes;  // each row's extra status text, by playlist name
};

class Road {
public:
    virtual ~Road() = default;
    // One sync of the library, the ticks kept from the road's earlier syncs;
    // TICK ticked first when given.
    virtual Outcome sync(const std::string& tick) = 0;
};

// `music-library sync`, each sync a run of its own over one settings file.
class ToolRoad final : public Road {
public:
    ToolRoad(const musiclivetest::LivePeers& peers, const Library& library, std::string settings)
        : peers_(peers), library_(library), settings_(std::move(settings)) {
        tokens_ = library.root + "/tokens";
        testsupport::writeFile(tokens_, std::string(kAccess) + "\n" + kRefresh + "\n");
        ::chmod(tokens_.c_str(), 0600);
        key_ = library.root + "/watch.key";
        testsupport::writeFile(key_, peers.server->pskHex() + "\n");
        ::chmod(key_.c_str(), 0600);
    }

    Outcome sync(const std::string& tick) override {
        std::vector<std::string> args = {"--folder", library_.music, "--library-xml", library_.libraryXml,
                                         "--store",  library_.store, "sync"};
        args.insert(args.end(),
                    {"--token-file", tokens_, "--site-api", "https://127.0.0.1:" + std::to_string(peers_.site->port()),
                     "--site-ca", peers_.site->caFile(), "--settings", settings_});
        args.insert(args.end(), {"--address", peers_.server->httpsURL(), "--psk-file", key_});
        if (!tick.empty()) args.insert(args.end(), {"--playlist", tick});
        const ToolRun run = testsupport::runTool("music-library", args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        Outcome outcome;
        outcome.sent = has(run.out, "\nsyncing: ");
        EXPECT_NE(outcome.sent, has(run.out, "nothing to sync\n")) << run.out;
        // The last row line of each playlist: row "NAME": STATE (NOTE).
        size_t at = 0;
        while ((at = run.out.find("row \"", at)) != std::string::npos) {
            const size_t nameEnd = run.out.find("\": ", at + 5);
            const size_t lineEnd = run.out.find('\n', at);
            if (nameEnd == std::string::npos || lineEnd == std::string::npos) break;
            const std::string name = run.out.substr(at + 5, nameEnd - at - 5);
            const std::string state = run.out.substr(nameEnd + 3, lineEnd - nameEnd - 3);
            const size_t open = state.find(" (");
            outcome.notes[name] = open == std::string::npos ? "" : state.substr(open + 2, state.size() - open - 3);
            at = lineEnd;
        }
        return outcome;
    }

private:
    const musiclivetest::LivePeers& peers_;
    const Library& library_;
    const std::string settings_;
    std::string tokens_, key_;
};

// The music window without its widgets: one context over the library, its
// follower of the playlists loader, a tick as the row's check box makes it,
// and each later sync the window's Refresh.
class WindowRoad final : public Road, private KXPlaylistsSyncManagerListener {
public:
    WindowRoad(const musiclivetest::LivePeers& peers, const Library& library, std::string settings)
        : peers_(peers), library_(library), settings_(std::move(settings)), store_(library.store) {}

    ~WindowRoad() override {
        if (follower_) follower_->stop();
        if (context_) context_->playlistsSyncManager().unregisterListener(this);
        musiclivetest::closeContext(context_);
    }

    Outcome sync(const std::string& tick) override {
        Outcome outcome;
        if (!context_) {
            auto options = musiclivetest::contextOptions(*peers_.site);
            options.libraryXmlPaths = {library_.libraryXml};
            options.playlistStore = &store_;
            context_ = musictest::makeContext(options, settings_);
            musiclivetest::pointAt(context_->settings(), library_.music, *peers_.server);
            context_->settings().setSearchITunes(true);
            [&] { ASSERT_NO_FATAL_FAILURE(musiclivetest::signIn(context_, kAccess, kRefresh)); }();
            context_->playlistsSyncManager().registerListener(this);
        }
        context_->refreshManager().refreshWithType(KXMusicRefreshTypeFull);
        const auto& local = context_->localPlaylistsManager();
        EXPECT_TRUE(platform::EventLoop::main().runUntil(
            [&] {
                return !context_->refreshManager().isRefreshing() && !local.isScanning() && local.isScanned() &&
                       context_->deviceDataProvider().currentData();
            },
            std::chrono::minutes(3)))
            << "the refresh";
        if (!follower_)
            follower_ = std::make_unique<KXAllPlaylistsFollower>(context_);
        else
            follower_->reload();  // with what the refresh read, whatever its notices still on their way
        if (!tick.empty())
            for (const auto& [id, playlist] : local.playlists())
                if (playlist->getName() == tick)
                    context_->playlistsSelection().selectPlaylist(id, KXPlaylistSelectionTriggerUser);
        const int before = syncs_;
        EXPECT_TRUE(platform::EventLoop::main().runUntil(
            [&] {
                if (!follower_->isSettled() || context_->playlistsSyncManager().isSyncing() || local.isScanning())
                    return false;
                const auto params = follower_->loader().currentResult()->syncParams();
                return params.toUpload.empty() && params.toDelete.empty();
            },
            std::chrono::minutes(3)))
            << "the sync's end";
        outcome.sent = syncs_ > before;
        const auto result = follower_->loader().currentResult();
        for (const auto& playlist : result->allPlaylists()) {
            const auto item = result->itemForPlaylistWithId(playlist->playlistId());
            const auto note =
                item ? KXPlaylistItem::makeTextForExtraStatus(item->determineExtraStatus()) : std::nullopt;
            outcome.notes[playlist->name()] = note ? *note : "";
        }
        return outcome;
    }

private:
    void playlistsSyncManagerDidStartSync(KXPlaylistsSyncManager&) override { ++syncs_; }

    const musiclivetest::LivePeers& peers_;
    const Library& library_;
    const std::string settings_;
    KXInternalPlaylistStore store_;
    std::shared_ptr<KXMusicContext> context_;
    std::unique_ptr<KXAllPlaylistsFollower> follower_;
    int syncs_ = 0;
};

// ---- the watch ----

// The watch's files with what differs from one sync to another set aside:
// each playlist's folder (a random name) is named by its playlist's title;
// the playlist files are parsed, their identifiers (hashes of texts that
// name those folders) left out.
std::map<std::string, std::string> comparable(const testsupport::dav::DavServer& server) {
    auto files = enginetest::filesBelow(server, "/personal");
    std::map<std::string, std::string> folders;  // random name, title
    for (const auto& [path, bytes] : files) {
        const size_t slash = path.find('/');
        if (slash == std::string::npos || path.substr(slash) != "/playlist.jspf") continue;
        const auto root = KX::readJson(bytes, bytes.size());
        const std::string title = root ? (*root)["playlist"]["title"].asString() : "";
        folders[path.substr(0, slash)] = "<folder of " + title + ">";
    }
    const auto renamed = [&](std::string text) {
        for (const auto& [folder, name] : folders)
            for (size_t at = 0; (at = text.find(folder, at)) != std::string::npos; at += name.size())
                text.replace(at, folder.size(), name);
        return text;
    };
    std::function<void(Json::Value&)> dropIdentifiers = [&](Json::Value& value) {
        if (value.isObject()) {
            value.removeMember("identifier");
            for (const auto& key : value.getMemberNames()) dropIdentifiers(value[key]);
        } else if (value.isArray()) {
            for (auto& element : value) dropIdentifiers(element);
        }
    };
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : files) {
        if (path.size() < 5 || path.substr(path.size() - 5) != ".jspf") {
            out[renamed(path)] = bytes;
            continue;
        }
        auto root = KX::readJson(renamed(bytes), bytes.size() * 2 + 1024);
        EXPECT_TRUE(root) << path;
        if (!root) continue;
        dropIdentifiers(*root);
        out[renamed(path)] = root->toStyledString();
    }
    return out;
}

// The watch holds what EXPECTED says (as comparable() gives it): the same
// files, each the same; a file that differs is named, not printed.
void expectWatch(const std::map<std::string, std::string>& expected, const std::map<std::string, std::string>& actual,
                 const std::string& what) {
    std::vector<std::string> expectedNames, actualNames;
    for (const auto& [name, bytes] : expected) expectedNames.push_back(name);
    for (const auto& [name, bytes] : actual) actualNames.push_back(name);
    EXPECT_EQ(actualNames, expectedNames) << what;
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end() || found->second == bytes) continue;
        if (name.find(".jspf") != std::string::npos)
            EXPECT_EQ(found->second, bytes) << what << ": " << name;
        else
            ADD_FAILURE() << what << ": " << name << " differs";
    }
}

// ---- the property ----

enum class RoadKind { Tool, Window };

class MusicLibraryEditedPlaylistTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peers_ = musiclivetest::LivePeers::start(
            {.names = {"a", "b", "c"}, .tags = {"-metadata", "artist=Tester"}, .prefix = "edits"});
    }
    static void TearDownTestSuite() { peers_.reset(); }

    void SetUp() override {
        if (!peers_->beginTest()) return;
        peers_->signIn(kAccess, kRefresh);
    }

    static std::unique_ptr<Road> road(RoadKind kind, const Library& library, const std::string& settings) {
        if (kind == RoadKind::Tool) return std::make_unique<ToolRoad>(*peers_, library, settings);
        return std::make_unique<WindowRoad>(*peers_, library, settings);
    }

    static void checkEveryEdit(RoadKind kind) {
        for (const Source source : kSources)
            for (const Edit& edit : kEdits) {
                if (!applies(source, edit)) continue;
                SCOPED_TRACE(std::string(sourceName(source)) + ", " + edit.name);
                checkEdit(kind, source, edit);
            }
    }

    static void checkEdit(RoadKind kind, Source source, const Edit& edit) {
        const auto& server = *peers_->server;
        enginetest::removeBelow(server, "/personal");
        Library library(*peers_, source);
        library.write(kFirst);
        std::map<std::string, std::string> expected;
        {
            auto syncs = road(kind, library, library.root + "/settings.plist");
            ASSERT_TRUE(syncs->sync(kFirst.name).sent);
            const auto first = comparable(server);
            ASSERT_EQ(enginetest::readWatch(server).playlists.size(), 1u);
            ASSERT_NO_FATAL_FAILURE(library.apply(edit));

            const Outcome edited = syncs->sync("");
            EXPECT_EQ(edited.sent, !edit.waits);
            if (edit.waits) {
                expectWatch(first, comparable(server), "the watch's copy changed");
                EXPECT_EQ(edited.notes.count(kFirst.name) ? edited.notes.at(kFirst.name) : "",
                          *KXPlaylistItem::makeTextForExtraStatus(KXPlaylistExtraStatusFilesNotFound));
            }
            expected = comparable(server);

            const size_t before = server.requests().size();
            EXPECT_FALSE(syncs->sync("").sent) << "a second sync sent again";
            EXPECT_TRUE(enginetest::writesSince(server, before).empty());
            expectWatch(expected, comparable(server), "the second sync changed the watch");
        }
        if (edit.waits) return;
        // The edited playlist ticked and sent to an empty watch, from settings of its own.
        enginetest::removeBelow(server, "/personal");
        auto fresh = road(kind, library, library.root + "/fresh.plist");
        ASSERT_TRUE(fresh->sync(edit.after.name).sent);
        expectWatch(comparable(server), expected, "the edited playlist beside a fresh sync of it");
    }

    static inline std::unique_ptr<musiclivetest::LivePeers> peers_;
};

TEST_F(MusicLibraryEditedPlaylistTest, ToolSyncsEveryEditAsAFreshSyncWould) { checkEveryEdit(RoadKind::Tool); }

TEST_F(MusicLibraryEditedPlaylistTest, WindowSyncsEveryEditAsAFreshSyncWould) { checkEveryEdit(RoadKind::Window); }

}  // namespace
