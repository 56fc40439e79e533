/*
 * Builds a playlist from a scanned record by giving each entry a key, a reader and metadata, then
 * adding it to a builder in record order. The shallow pass settles for cached readers and the
 * record's own metadata, and reports whether that is enough. The deep pass revalidates the
 * providers, then updates readers and fills in metadata until the cancel callback stops it. Both
 * passes keep a per-call map from path to reader, so entries that share a file share its reader.
 */
#include "common/ClientCommon/Music/Engine/LocalPlaylistLoader.h"

#include <map>
#include <string>
#include <vector>

namespace Music {

namespace {

// The source id wins and the path is the fallback. The result refers into the track, so the record
// must outlive it.
const std::string& entryKey(const LocalTrackInfo& track) {
    return track.sourceInfo.sourceId.empty() ? track.sourceInfo.filePath : track.sourceInfo.sourceId;
}

}  // namespace

LocalPlaylistLoader::LocalPlaylistLoader(std::shared_ptr<LocalTrackMetadataProvider> metadataProvider,
                                         std::shared_ptr<TrackReaderProvider> readerProvider)
    : metadataProvider_(std::move(metadataProvider)), readerProvider_(std::move(readerProvider)) {}

// Both loads call the reader provider without a null check of their own, so this must come first
// in each.
bool LocalPlaylistLoader::accepts(const LocalPlaylistInfo& info) const {
    const PlaylistIdentity& identity = info.description.identity;
    return readerProvider_ && !identity.sourceDevice_.empty() &&
           !(identity.sourceId_.empty() && identity.sourceLocation_.empty());
}

LocalPlaylistLoader::ShallowLoadResult LocalPlaylistLoader::shallowLoadPlaylist(const LocalPlaylistInfo& info) const {
    if (!accepts(info)) return {};
    LocalPlaylist::Builder builder;
    builder.playlist().setDescription(info.description);
    // Works on the builder's copy of the identity, so it has to follow setDescription().
    builder.playlist().description().identity.buildUniqueIdentifier();
    bool needsDeepLoad = false;
    std::map<std::string, TrackReaderProvider::ReaderPtr> readers;
    for (const LocalTrackInfo& record : info.tracksInfo) {
        const std::string& path = record.sourceInfo.filePath;
        if (path.empty()) continue;
        TrackReaderProvider::ReaderPtr reader;
        if (auto found = readers.find(path); found != readers.end()) {
            reader = found->second;
        } else {
            TrackReaderProvider::CacheState state;
            reader = readerProvider_->getCachedReader(path, &state);
            // A stale reader is still used for display; it only asks for the deep load.
            if (!reader || !state.fresh) needsDeepLoad = true;
            // A null reader is stored too, so three entries naming one uncached file cost one
            // lookup.
            readers[path] = reader;
        }
        LocalTrack::Builder track;
        track.setLocalInfo(record);
        if (reader) track.setReader(reader);
        builder.playlist().content().add(entryKey(record), track.buildLocalTrack());
    }
    // Metadata is never asked of the provider here, so with one present even a playlist of fresh
    // readers needs the deep load.
    if (metadataProvider_) needsDeepLoad = true;
    return {builder.buildLocalPlaylist(), needsDeepLoad};
}

LocalPlaylistPtr LocalPlaylistLoader::deepLoadPlaylist(const LocalPlaylistPtr& existing, const LocalPlaylistInfo& info,
                                                       const KX::CancellationCallback& cancel) const {
    if (!accepts(info)) return nullptr;
    LocalPlaylist::Builder builder;
    // The record is what the scan found now: a playlist renamed since the
    // existing one was shown takes its new name.
    builder.playlist().setDescription(info.description);
    builder.playlist().description().identity.buildUniqueIdentifier();
    bool cancelled = false;
    std::vector<std::string> paths;
    for (const LocalTrackInfo& record : info.tracksInfo) paths.push_back(record.sourceInfo.filePath);
    // Both providers get the whole path list, repeats and empty paths included, before the first
    // reader or metadata is requested.
    readerProvider_->revalidate(paths);
    if (metadataProvider_) metadataProvider_->revalidate(paths);
    std::map<std::string, TrackReaderProvider::ReaderPtr> readers;
    for (const LocalTrackInfo& record : info.tracksInfo) {
        const std::string& path = record.sourceInfo.filePath;
        if (path.empty()) continue;
        const std::string& key = entryKey(record);
        TrackReaderProvider::ReaderPtr reader;
        if (auto found = readers.find(path); found != readers.end()) {
            reader = found->second;
        } else {
            // After a cancel a track without a cached reader keeps none: it is
            // "no reader yet", never the stub's "file missing", which later
            // steps take as a reason to delete the track from the watch.
            if (cancelled) {
                // Reached only for a path not met before the cancel; earlier paths keep the reader
                // already in the map.
                reader = readerProvider_->getCachedReader(path);
            } else {
                reader = readerProvider_->updateReader(path);
                if (!reader) reader = readerProvider_->getStubReader();
            }
            readers[path] = reader;
        }
        // The record is const, so metadata goes into a copy. Only non-empty fields replace the
        // record's, which remain where the file has no value.
        LocalTrackInfo loaded = record;
        if (!cancelled) {
            // The reader opens the file first; when it read the tags on the
            // way, the file is not opened again for them.
            std::optional<TrackMetadata> metadata = reader ? reader->metadata() : std::nullopt;
            if (!metadata && metadataProvider_) metadata = metadataProvider_->getMetadata(path);
            if (metadata) loaded.metadata.setNonEmptyFieldsFrom(*metadata);
        } else if (existing) {
            // Asked before this entry's add() below, while the content holds just the entries
            // ahead of it, so that the identity matches the one the entry is about to get. If the
            // existing playlist lacks that key, the record's metadata stays.
            const TrackIdentity identity = builder.playlist().content().makeIdentityForNewTrack(key);
            if (auto item = existing->getContent().getItem(identity.getKey()); item && item->track)
                loaded.metadata = item->track->getMetadata();
        }
        LocalTrack::Builder track;
        track.setLocalInfo(loaded);
        track.setReader(reader);
        builder.playlist().content().add(key, track.buildLocalTrack());
        // Polled after a track is finished and not again once it has answered CANCEL. With five
        // entries and CANCEL after the second, the first two are loaded in full and the last three
        // go through the cancelled branches above.
        if (!cancelled && cancel && cancel() == KX::CANCEL) cancelled = true;
    }
    return builder.buildLocalPlaylist();
}

}  // namespace Music
