#pragma once
// Up to four small pictures for each playlist row, made from the artwork
// embedded in the playlist's local track files. Everything is kept in
// memory, nothing is written: a cache of what each track file carries (its
// thumbnail, or none) and a cache of finished thumbnails keyed by the
// artwork's MD5, so files carrying the same picture share one thumbnail.
//
// A row asks twice: artworksForPlaylist() answers from the caches alone and
// never opens a file; when that answer is incomplete or stale
// (isUpdateNeeded), updateArtworksForPlaylist() reads the missing and stale
// files on the provider's queue and hands the new set to the main loop.
//
// Guarantees:
// - Main thread: create, the look-ups, the update calls and the listener
//   calls; completions always run on the main loop
//   (platform::EventLoop::main().post). resetCache() may be called from any
//   thread.
// - At most `Limits::width` (20) update passes run at once, on a
//   platform::TaskQueue; passes are never cancelled. A pass keeps the
//   caches alive, so the provider may go before its passes end; their
//   completions still run.
// - Bounded memory: at most `Limits::items` (10,000) file items and
//   `Limits::thumbnails` (1,000) thumbnails, the least recently used evicted
//   first; a thumbnail is at most 100 pixels on a side; the full-size picture
//   exists only while one pass decodes it (KXArtworkDecoder for the caps).
//   The pictures being decoded at once share one budget of `Limits::memory`
//   (512 MB): each reserves its estimated cost before it decodes, and waits
//   (on its pass's thread, never the main loop's) while that does not fit
//   beside the others; one whose cost is over the whole budget is not
//   decoded. cancelDecoding() (the music feature's end) cancels the budget:
//   a pass waiting for it ends at once, without that picture, and so does
//   every later decode; the passes still end and call back as above.
//   Beside the budget, each pass holds the bytes of the picture it is at
//   (at most 16 MB, with FFmpeg's copy of them) while it waits.
// - A picture that gives no thumbnail, where its file gives none at all, is
//   said once in the log (a warning, with the file and why: too large, too
//   small, over the budget, not a picture, does not decode); it is said
//   again only after 10,000 others have been.
//   File items do not keep thumbnails alive: beyond the thumbnails held by
//   the cache, only those of the sets the caller still holds stay in memory.
//   A file whose thumbnail was evicted counts as missing and is read again.
// - Revisions: every new scan of the local playlists manager (scan state
//   SearchingPlaylists) makes every file item stale. A stale item still gives
//   its picture to the look-up, which then asks for an update; the update
//   reads exactly the missing and stale files, once each. A file without
//   usable artwork is remembered as such until the next scan. An item is
//   stored under the revision that was current when its file was read, so a
//   scan that starts during the read leaves it stale.
// - Thumbnails stay valid across revisions (their key is the artwork's hash).
//   Two passes may make the same thumbnail at once; the later store wins.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Artwork/KXArtworkCacheItem.h"
#include "desktop/Music/Sources/Artwork/KXArtworkInfo.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylist.h"

// The caches' sizes (entries), the number of update passes at once, and the
// bytes the pictures they decode at once may take together.
struct KXArtworksProviderLimits {
    std::size_t items = 10000;
    std::size_t thumbnails = 1000;
    unsigned width = 20;
    uint64_t memory = uint64_t(512) << 20;
};

class KXArtworksProvider : public KXLocalPlaylistsManagerListener {
public:
    using Limits = KXArtworksProviderLimits;
    using Completion = std::function<void(const KXArtworkInfoPtr&)>;

    // Registers with MANAGER (which may be null: no scan then resets the cache).
    static std::shared_ptr<KXArtworksProvider> create(std::shared_ptr<KXLocalPlaylistsManager> manager,
                                                      Limits limits = {});
    ~KXArtworksProvider() override;
    KXArtworksProvider(const KXArtworksProvider&) = delete;
    KXArtworksProvider& operator=(const KXArtworksProvider&) = delete;

    const std::shared_ptr<KXLocalPlaylistsManager>& localPlaylistsManager() const { return manager_; }

    // The set for PLAYLIST from the caches alone (its tracks' local files, in
    // track order, each once, until four distinct pictures); null for a null
    // PLAYLIST. Opens no file.
    KXArtworkInfoPtr artworksForPlaylist(const KXUniversalPlaylistPtr& playlist);
    // Queues an update pass over PLAYLIST's tracks and returns at once:
    // missing and stale files are read; COMPLETION (may be empty) gets the
    // new set on the main loop, whose isUpdateNeeded is false. Does nothing
    // for a null PLAYLIST.
    void updateArtworksForPlaylist(const KXUniversalPlaylistPtr& playlist, Completion completion);

    // The same over plain file URLs in track order ("" for a track without a
    // local file); the set's playlist is PLAYLIST, which may be null.
    KXArtworkInfoPtr artworksForTrackURLs(KXUniversalPlaylistPtr playlist, const std::vector<std::string>& urls);
    void updateArtworksForTrackURLs(KXUniversalPlaylistPtr playlist, std::vector<std::string> urls,
                                    Completion completion);

    // Makes every stored file item stale; removes nothing.
    void resetCache();

    // Leaves every picture not yet decoded without its thumbnail: for when
    // nobody will see them. Any thread.
    void cancelDecoding();
    uint64_t revision() const;

    // What the caches hold now, and how many track files the passes have read.
    std::size_t cachedItemsCount() const;
    std::size_t cachedImagesCount() const;
    uint64_t filesRead() const;

    void localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager& manager, KXLocalPlaylistsScanState from,
                                                       KXLocalPlaylistsScanState to) override;

    struct State;

private:
    KXArtworksProvider(std::shared_ptr<KXLocalPlaylistsManager> manager, Limits limits);
    void queueUpdate(KXUniversalPlaylistPtr playlist, std::function<std::string(std::size_t)> urlAt, std::size_t count,
                     Completion completion);

    std::shared_ptr<KXLocalPlaylistsManager> manager_;
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::TaskQueue> queue_;
};
