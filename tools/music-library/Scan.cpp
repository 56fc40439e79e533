#include "tools/music-library/Scan.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include "common/ClientCommon/Formats/BoundedRead.h"
#include "common/ClientCommon/Music/Engine/LocalPlaylistLoader.h"
#include "common/ClientCommon/Music/Library/FolderWalk.h"
#include "common/ClientCommon/Music/Library/LibraryXmlPlaylists.h"
#include "common/ClientCommon/Music/Library/M3UPlaylist.h"
#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"

namespace musiclibrary {
namespace {

struct Found {
    const char* source;
    Music::LocalPlaylistInfo info;
};

const char* errorText(int error) {
    switch (error) {
        case Music::LocalTrack::READY: return "none";
        case Music::LocalTrack::NO_READER: return "no reader yet";
        case Music::LocalTrack::NO_FILE: return "file missing";
        case Music::LocalTrack::UNREADABLE: return "cannot be decoded";
        case Music::LocalTrack::PROTECTED: return "protected";
    }
    return "unknown";
}

void note(const std::string& text) { std::fprintf(stderr, "music-library: %s\n", text.c_str()); }

bool scanFolders(const std::vector<std::string>& folders, const std::string& machineId, std::vector<Found>& found) {
    bool ok = true;
    Music::FolderWalk::Options options;
    options.wanted = Music::M3UPlaylist::hasPlaylistExtension;
    for (const std::string& folder : folders) {
        Music::FolderWalk::Result files = Music::FolderWalk::findFiles({folder}, options);
        for (const std::string& text : files.notes) note(text);
        if (files.files.empty() && !files.notes.empty()) ok = false;
        for (const std::string& path : files.files) {
            auto info = Music::M3UPlaylist::load(path, machineId);
            if (info)
                found.push_back({"m3u", std::move(*info)});
            else
                note(path + ": " + info.error().message);
        }
    }
    return ok;
}

bool scanLibrary(const std::string& path, const std::string& machineId, std::vector<Found>& found) {
    auto result = Music::LibraryXmlPlaylists::load(path, machineId, Music::OtherUsersFolders::ofThisComputer());
    if (!result) {
        note(path + ": " + result.error().message);
        return false;
    }
    for (const std::string& text : result->notes) note(text);
    for (auto& info : result->playlists) found.push_back({"library", std::move(info)});
    return true;
}

// Read only: a scan never writes the store. A store not made yet is an empty
// one, as the store itself takes it, while its folder is there.
bool scanStore(const std::string& path, std::vector<Found>& found) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        if (folder.empty() || ::stat(folder.c_str(), &info) == 0) return true;
        note(path + ": the folder " + folder + " does not exist");
        return false;
    }
    auto bytes = KX::readBoundedFile(path, Music::PlaylistStoreFile::kMaxBytes);
    if (!bytes) {
        note(bytes.error().message);  // names the path
        return false;
    }
    auto records = Music::PlaylistStoreFile::parse(*bytes);
    if (!records) {
        note(path + ": " + records.error().message);
        return false;
    }
    for (auto& info : *records) found.push_back({"user-made", std::move(info)});
    return true;
}

using Readers = std::map<std::string, std::shared_ptr<const Music::TrackReader>>;

// Every track's reader in PLAYLIST, by file path.
void collectReaders(const Music::LocalPlaylistPtr& playlist, Readers& readers) {
    if (!playlist) return;
    for (const auto& item : playlist->getContent().getItems())
        if (item->track) readers[item->track->getSourceInfo().filePath] = item->track->getReader();
}

Music::LocalPlaylistPtr print(const Found& found, const Music::LocalPlaylistLoader& loader) {
    const Music::LocalPlaylistInfo& info = found.info;
    std::printf("playlist \"%s\"\n  source: %s\n  id: %s\n  tracks: %zu\n", info.description.name.c_str(), found.source,
                info.description.identity._uniqueIdentifier.c_str(), info.tracksInfo.size());
    const Music::LocalPlaylistPtr playlist = loader.deepLoadPlaylist(nullptr, info, {});
    std::size_t index = 0;
    for (const Music::LocalTrackInfo& track : info.tracksInfo) {
        int error = Music::LocalTrack::NO_FILE;
        if (playlist) {
            const auto& items = playlist->getContent().getItems();
            for (const auto& item : items)
                if (item->track && item->track->getSourceInfo().filePath == track.sourceInfo.filePath) {
                    error = item->track->getError();
                    break;
                }
        }
        std::printf("  %zu. %s\n     title \"%s\", artist \"%s\", %u s, error: %s\n", ++index,
                    track.sourceInfo.filePath.c_str(), track.metadata.title.c_str(), track.metadata.artist.c_str(),
                    track.metadata.duration, errorText(error));
    }
    return playlist;
}

bool findAll(const ScanSources& sources, const std::string& machineId, std::vector<Found>& found) {
    bool ok = scanFolders(sources.folders, machineId, found);
    if (!sources.libraryXml.empty()) ok = scanLibrary(sources.libraryXml, machineId, found) && ok;
    if (!sources.store.empty()) ok = scanStore(sources.store, found) && ok;
    return ok;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The client's next scan: the readers and metadata of files whose size,
// modification time and inode are unchanged are kept, the others read again.
void rescan(const ScanSources& sources, const std::string& machineId, const Music::LocalPlaylistLoader& loader,
            const Readers& before) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Found> found;
    findAll(sources, machineId, found);
    Readers after;
    for (const Found& playlist : found) collectReaders(loader.deepLoadPlaylist(nullptr, playlist.info, {}), after);
    std::size_t readAgain = 0;
    for (const auto& [path, reader] : after) {
        const auto old = before.find(path);
        if (old == before.end() || old->second != reader) ++readAgain;
    }
    std::printf("second scan: %zu playlists, %zu of %zu track files read again, took %.3f s\n", found.size(), readAgain,
                after.size(), secondsSince(start));
}

}  // namespace

int scan(const ScanSources& sources) {
    const auto start = std::chrono::steady_clock::now();
    const std::string machineId = KXMusicUtils::currentMachineId();
    std::vector<Found> found;
    const bool ok = findAll(sources, machineId, found);

    const auto metadata = KXLocalTrackMetadataProvider::createPtr();
    const auto readers = KXTrackReaderProvider::createPtr();
    const Music::LocalPlaylistLoader loader(metadata, readers);
    Readers loaded;
    for (const Found& playlist : found) collectReaders(print(playlist, loader), loaded);
    std::printf("%zu playlists, scan took %.3f s\n", found.size(), secondsSince(start));
    if (sources.rescan) {
        metadata->markAllAsOutdated();
        readers->markAllAsOutdated();
        rescan(sources, machineId, loader, loaded);
    }
    return ok ? 0 : 1;
}

}  // namespace musiclibrary
