#include "tools/music-library/Scan.h"

#include <chrono>
#include <cstdio>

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
    auto result = Music::LibraryXmlPlaylists::load(path, machineId, Music::LibraryXmlPlaylists::kMaxBytes,
                                                  Music::OtherUsersFolders::ofThisComputer());
    if (!result) {
        note(path + ": " + result.error().message);
        return false;
    }
    for (const std::string& text : result->notes) note(text);
    for (auto& info : result->playlists) found.push_back({"library", std::move(info)});
    return true;
}

// Read only: a scan never writes the store.
bool scanStore(const std::string& path, std::vector<Found>& found) {
    auto bytes = KX::readBoundedFile(path, Music::PlaylistStoreFile::kMaxBytes);
    auto records = bytes ? Music::PlaylistStoreFile::parse(*bytes)
                         : platform::Expected<std::vector<Music::LocalPlaylistInfo>>(bytes.error());
    if (!records) {
        note(path + ": " + records.error().message);
        return false;
    }
    for (auto& info : *records) found.push_back({"user-made", std::move(info)});
    return true;
}

void print(const Found& found, const Music::LocalPlaylistLoader& loader) {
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
}

}  // namespace

int scan(const ScanSources& sources) {
    const auto start = std::chrono::steady_clock::now();
    const std::string machineId = KXMusicUtils::currentMachineId();
    std::vector<Found> found;
    bool ok = scanFolders(sources.folders, machineId, found);
    if (!sources.libraryXml.empty()) ok = scanLibrary(sources.libraryXml, machineId, found) && ok;
    if (!sources.store.empty()) ok = scanStore(sources.store, found) && ok;

    const Music::LocalPlaylistLoader loader(KXLocalTrackMetadataProvider::createPtr(), KXTrackReaderProvider::createPtr());
    for (const Found& playlist : found) print(playlist, loader);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu playlists, scan took %.3f s\n", found.size(), seconds);
    return ok ? 0 : 1;
}

}  // namespace musiclibrary
