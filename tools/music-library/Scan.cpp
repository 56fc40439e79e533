#include "tools/music-library/Scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "common/ClientCommon/Formats/BoundedRead.h"
#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoaderOperation.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"
#include "tools/music-library/Say.h"

namespace musiclibrary {
namespace {

// How long the end waits for the scan's last tasks (a file read on a slow disk).
constexpr std::chrono::milliseconds kTasksEndLimit{30000};

// TRACK's error, said as it is: what its path names when that was looked at.
std::string errorText(const Music::LocalTrack& track) {
    if (const auto problem = track.getFileProblem()) return problem->text();
    switch (track.getError()) {
        case Music::LocalTrack::READY: return "none";
        case Music::LocalTrack::NO_READER: return "no reader yet";
        case Music::LocalTrack::NO_FILE: return "file missing";
        case Music::LocalTrack::UNREADABLE: return "cannot be decoded";
        case Music::LocalTrack::PROTECTED: return "protected";
    }
    return "unknown";
}

const char* sourceText(int type) {
    switch (type) {
        case Music::FILE_SOURCE: return "m3u";
        case Music::ITUNES_SOURCE: return "library";
        case Music::INTERNAL_SOURCE: return "user-made";
    }
    return "unknown";
}

// The playlists in the music window's order.
std::vector<const Music::LocalPlaylist*> inWindowOrder(const Music::LocalPlaylistsCollection& playlists) {
    std::vector<const Music::LocalPlaylist*> ordered;
    for (const auto& [id, playlist] : playlists) ordered.push_back(playlist.get());
    std::sort(ordered.begin(), ordered.end(), [](const Music::LocalPlaylist* a, const Music::LocalPlaylist* b) {
        return KXAllPlaylistsLoaderOperation::localComesBefore(*a, *b);
    });
    return ordered;
}

// The bytes of the store at PATH, read only ("" for a store not made yet
// while its folder is there). Unset, with a note, when it cannot be read.
std::optional<std::string> readStore(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (folder.empty() || ::stat(folder.c_str(), &info) == 0) return std::string();
        note(path + ": the folder " + folder + " does not exist");
        return std::nullopt;
    }
    auto bytes = KX::readBoundedFile(path, Music::PlaylistStoreFile::kMaxBytes);
    if (!bytes) {
        note(bytes.error().message);  // names the path
        return std::nullopt;
    }
    if (auto records = Music::PlaylistStoreFile::parse(*bytes); !records) {
        note(path + ": " + records.error().message);
        return std::nullopt;
    }
    return std::move(*bytes);
}

// A copy of the store in a folder of this run alone, removed at the end: the
// client's loading reads it there, and a scan never changes the store itself.
class StoreCopy {
public:
    explicit StoreCopy(const std::string& bytes) {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/music-library-scan-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        folder_ = pattern;
        const std::string path = folder_ + "/playlists.db";
        // No bytes: no store, which the store itself makes empty.
        if (bytes.empty() || platform::AtomicFile::write(path, bytes)) store_.emplace(path);
    }
    ~StoreCopy() {
        store_.reset();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    KXInternalPlaylistStore* store() { return store_ ? &*store_ : nullptr; }

private:
    std::string folder_;
    std::optional<KXInternalPlaylistStore> store_;
};

// Runs the client's scan (searches, loads, the deep load included) on the
// main loop until it ends.
class ScanRun final : private KXLocalPlaylistsManagerListener {
public:
    ScanRun(KXInternalPlaylistStore& store, const ScanSources& sources)
        : manager_(KXLocalPlaylistsManager::create(store)) {
        KXLocalPlaylistsSettings settings;
        settings.musicFolders = sources.folders;
        settings.searchITunes = !sources.libraryXml.empty();
        if (settings.searchITunes) settings.libraryXmlPaths = {sources.libraryXml};
        manager_->setSettings(settings);
        manager_->registerListener(this);
    }
    ~ScanRun() override { manager_->unregisterListener(this); }

    // Scans; what a search passed over is said. False when a source could not be read.
    bool scan() {
        manager_->scan();
        if (manager_->isScanning()) platform::EventLoop::main().run();
        for (const std::string& text : manager_->passedOver().notes) note(text);
        return !manager_->passedOver().unread;
    }
    const Music::LocalPlaylistsCollection& playlists() const { return manager_->playlists(); }

private:
    void localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager&, KXLocalPlaylistsScanState,
                                                       KXLocalPlaylistsScanState to) override {
        if (to == KXLocalPlaylistsScanState::NotStarted) platform::EventLoop::main().quit();
    }

    const std::shared_ptr<KXLocalPlaylistsManager> manager_;
};

// One playlist as loaded: each entry once, in its order (linear in its length).
void print(const Music::LocalPlaylist& playlist, const char* source) {
    const auto& items = playlist.getContent().getItems();
    std::printf("playlist \"%s\"\n  source: %s\n  id: %s\n  tracks: %zu\n", shown(playlist.getName()).c_str(), source,
                shown(playlist.getDescription().identity.uniqueIdentifier_).c_str(), items.size());
    std::size_t index = 0;
    for (const auto& item : items) {
        if (!item->track) continue;
        const Music::LocalTrack& track = *item->track;
        const Music::TrackMetadata& metadata = track.getMetadata();
        std::printf("  %zu. %s\n     title \"%s\", artist \"%s\", %u s, error: %s\n", ++index,
                    shown(track.getSourceInfo().filePath).c_str(), shown(metadata.title).c_str(),
                    shown(metadata.artist).c_str(), metadata.duration, shown(errorText(track)).c_str());
    }
}

using Readers = std::map<std::string, std::shared_ptr<const Music::TrackReader>>;

// Every track's reader in PLAYLISTS, by file path.
Readers readersOf(const Music::LocalPlaylistsCollection& playlists) {
    Readers readers;
    for (const auto& [id, playlist] : playlists)
        for (const auto& item : playlist->getContent().getItems())
            if (item->track) readers[item->track->getSourceInfo().filePath] = item->track->getReader();
    return readers;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The client's next scan: the readers and metadata of files whose size,
// modification time and inode are unchanged are kept, the others read again.
void rescan(ScanRun& run) {
    const auto start = std::chrono::steady_clock::now();
    const Readers before = readersOf(run.playlists());
    run.scan();
    const Readers after = readersOf(run.playlists());
    std::size_t readAgain = 0;
    for (const auto& [path, reader] : after) {
        const auto old = before.find(path);
        if (old == before.end() || old->second != reader) ++readAgain;
    }
    std::printf("second scan: %zu playlists, %zu of %zu track files read again, took %.3f s\n", run.playlists().size(),
                readAgain, after.size(), secondsSince(start));
}

}  // namespace

void sayNewIds(const KXInternalPlaylistStore& store, const std::string& path) {
    for (const KXInternalPlaylistStore::NewId& given : store.newIds())
        note("the store " + path + " holds playlist id " + given.repeatedId + " more than once: the playlist \"" +
             given.name + "\" has id " + given.newId);
}

int scan(const ScanSources& sources) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> store = sources.store.empty() ? std::string() : readStore(sources.store);
    StoreCopy copy(store.value_or(std::string()));
    if (!copy.store()) return fail("cannot make a folder for this scan");
    bool ok = false;
    {
        ScanRun run(*copy.store(), sources);
        ok = run.scan() && store;
        sayNewIds(*copy.store(), sources.store);
        for (const Music::LocalPlaylist* playlist : inWindowOrder(run.playlists()))
            print(*playlist, sourceText(playlist->getDescription().sourceType));
        std::printf("%zu playlists, scan took %.3f s\n", run.playlists().size(), secondsSince(start));
        if (sources.rescan) rescan(run);
    }
    // The scan's tasks end, and what they leave for the main thread runs
    // there, before the store they read goes and the program ends.
    if (!platform::TaskQueue::finishPoolWork(kTasksEndLimit))
        return fail("the scan's tasks did not end within " + std::to_string(kTasksEndLimit.count() / 1000) + " s");
    return ok ? 0 : 1;
}

}  // namespace musiclibrary
