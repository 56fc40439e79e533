#include "desktop/Music/Sources/Artwork/KXArtworksProvider.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>

#include "common/Logging/KXLog.h"
#include "desktop/KorvexMacToolkit/KXHash.h"
#include "desktop/Music/Sources/Artwork/KXArtworkCache.h"
#include "desktop/Music/Sources/Artwork/KXArtworkDecoder.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadRelease.h"
#include "platform/base/TaskQueue.h"

using ItemPtr = std::shared_ptr<const KXArtworkCacheItem>;

// The caches and the revision, shared by the provider and its passes.
struct KXArtworksProvider::State {
    explicit State(const Limits& limits)
        : items(limits.items), images(limits.thumbnails), said(limits.items), budget(limits.memory) {}

    // The item of URL, if any; STALE tells whether it is of an older
    // revision. An item whose thumbnail is gone counts as missing.
    ItemPtr cachedItemForUrl(const std::string& url, bool& stale) {
        std::lock_guard<std::mutex> guard(lock);
        const auto item = items.objectForKey(keyForUrl(url));
        if (!item || (*item)->isImageGone()) return nullptr;
        stale = (*item)->revision() != revision;
        return *item;
    }

    void setArtworkImage(const KXArtworkImagePtr& image, const std::string& url, uint64_t readAtRevision) {
        if (url.empty()) return;
        auto item = std::make_shared<const KXArtworkCacheItem>(image, readAtRevision);
        std::lock_guard<std::mutex> guard(lock);
        items.setObject(keyForUrl(url), std::move(item));
    }

    uint64_t currentRevision() {
        std::lock_guard<std::mutex> guard(lock);
        return revision;
    }

    // The thumbnail of the file's artwork, shared with every file carrying
    // the same bytes; null when it has none that can be used. Its pictures
    // are tried in turn until one gives a thumbnail.
    // The pictures that gave none are said, once each, when the file gives
    // none at all.
    KXArtworkImagePtr artworkImageAtUrl(const std::string& url) {
        KXArtworkImagePtr image;
        std::vector<std::pair<std::string, std::string>> dark;  // identifier, why
        artworkImageDataAtUrl(url, [&](const std::vector<uint8_t>& data) {
            image = artworkImageOfData(data, dark);
            return image != nullptr;
        });
        if (!image)
            for (const auto& [identifier, why] : dark) sayDark(url, identifier, why);
        return image;
    }

    void sayDark(const std::string& url, const std::string& identifier, const std::string& why) {
        {
            std::lock_guard<std::mutex> guard(imageLock);
            if (said.objectForKey(identifier)) return;
            said.setObject(identifier, true);
        }
        KXLogWarning("[KXArtworksProvider] The cover of %s is not shown: %s",
                     KXMusicUtils::trackFilePathFromUrl(url).c_str(), why.c_str());
    }

    // The thumbnail of one picture's bytes, shared with every file carrying
    // them; null when they give none, with the picture and why added to DARK.
    KXArtworkImagePtr artworkImageOfData(const std::vector<uint8_t>& data,
                                         std::vector<std::pair<std::string, std::string>>& dark) {
        const std::string identifier = KXHash::md5HashOfData(data);
        if (!identifier.empty()) {
            std::lock_guard<std::mutex> guard(imageLock);
            if (auto hit = images.objectForKey(identifier)) return *hit;
        }
        auto picture = KXArtworkDecoder::thumbnailOfData(data, &budget);
        if (!picture) {
            dark.emplace_back(identifier, picture.error().message);
            return nullptr;
        }
        auto image =
            KXArtworkImage::create(std::make_shared<const platform::ui::Picture>(std::move(*picture)), identifier);
        if (!identifier.empty()) {
            std::lock_guard<std::mutex> guard(imageLock);
            images.setObject(identifier, image);
        }
        return image;
    }

    // Offers the pictures of the file at URL to OFFER until it takes one.
    void artworkImageDataAtUrl(const std::string& url, const KXArtworkDecoder::Offer& offer) {
        const std::string path = KXMusicUtils::trackFilePathFromUrl(url);
        if (path.empty()) return;
        ++filesRead;
        KXArtworkDecoder::offerArtworkAtPath(path, offer);
    }

    static const std::string& keyForUrl(const std::string& url) { return url; }

    // The set of COUNT tracks whose file URLs URL_AT gives ("" for none):
    // each distinct URL once, in order, until full. With READ, missing and
    // stale files are read and stored; without, they only mark the set as
    // needing an update.
    KXArtworkInfoPtr artworks(KXUniversalPlaylistPtr playlist, const std::function<std::string(std::size_t)>& urlAt,
                              std::size_t count, bool read) {
        auto info = std::make_shared<KXArtworkInfo>(std::move(playlist));
        std::set<std::string> met;
        for (std::size_t i = 0; i < count && !info->isFull(); ++i) {
            const std::string url = urlAt(i);
            if (url.empty() || !met.insert(url).second) continue;
            bool stale = false;
            const ItemPtr item = cachedItemForUrl(url, stale);
            if (item && !stale) {
                info->addArtworkImage(item->imageInfo());
            } else if (read) {
                const uint64_t readAt = currentRevision();
                const KXArtworkImagePtr image = artworkImageAtUrl(url);
                setArtworkImage(image, url, readAt);
                info->addArtworkImage(image);
            } else {
                info->setIsUpdateNeeded(true);
                if (item) info->addArtworkImage(item->imageInfo());
            }
        }
        return info;
    }

    std::mutex lock;  // items and revision
    KXArtworkCache<ItemPtr> items;
    uint64_t revision = 0;
    std::mutex imageLock;  // images and said
    KXArtworkCache<KXArtworkImagePtr> images;
    KXArtworkCache<bool> said;  // the pictures said in the log as giving none
    std::atomic<uint64_t> filesRead{0};
    KXArtworkMemoryBudget budget;
};

std::shared_ptr<KXArtworksProvider> KXArtworksProvider::create(std::shared_ptr<KXLocalPlaylistsManager> manager,
                                                               Limits limits) {
    // Its end reaches the playlists manager, which belongs to the main thread.
    return platform::makeMainThreadShared(new KXArtworksProvider(std::move(manager), limits));
}

KXArtworksProvider::KXArtworksProvider(std::shared_ptr<KXLocalPlaylistsManager> manager, Limits limits)
    : manager_(std::move(manager)),
      state_(std::make_shared<State>(limits)),
      queue_(platform::TaskQueue::create("KXArtworksProvider", limits.width)) {
    if (manager_) manager_->registerListener(this);
}

KXArtworksProvider::~KXArtworksProvider() {
    if (manager_) manager_->unregisterListener(this);
}

void KXArtworksProvider::cancelDecoding() { state_->budget.cancel(); }

namespace {
std::function<std::string(std::size_t)> trackURLs(const KXUniversalPlaylistPtr& playlist) {
    return [playlist](std::size_t i) { return playlist->tracks()[i]->localURL(); };
}
}  // namespace

KXArtworkInfoPtr KXArtworksProvider::artworksForPlaylist(const KXUniversalPlaylistPtr& playlist) {
    if (!playlist) return nullptr;
    return state_->artworks(playlist, trackURLs(playlist), playlist->tracks().size(), false);
}

void KXArtworksProvider::updateArtworksForPlaylist(const KXUniversalPlaylistPtr& playlist, Completion completion) {
    if (!playlist) return;
    queueUpdate(playlist, trackURLs(playlist), playlist->tracks().size(), std::move(completion));
}

KXArtworkInfoPtr KXArtworksProvider::artworksForTrackURLs(KXUniversalPlaylistPtr playlist,
                                                          const std::vector<std::string>& urls) {
    return state_->artworks(
        std::move(playlist), [&urls](std::size_t i) { return urls[i]; }, urls.size(), false);
}

void KXArtworksProvider::updateArtworksForTrackURLs(KXUniversalPlaylistPtr playlist, std::vector<std::string> urls,
                                                    Completion completion) {
    const std::size_t count = urls.size();
    queueUpdate(
        std::move(playlist), [urls = std::move(urls)](std::size_t i) { return urls[i]; }, count, std::move(completion));
}

void KXArtworksProvider::queueUpdate(KXUniversalPlaylistPtr playlist, std::function<std::string(std::size_t)> urlAt,
                                     std::size_t count, Completion completion) {
    queue_->post([state = state_, playlist = std::move(playlist), urlAt = std::move(urlAt), count,
                  completion = std::move(completion)]() mutable {
        auto info = state->artworks(std::move(playlist), urlAt, count, true);
        if (!completion) return;
        platform::EventLoop::main().post(
            [info = std::move(info), completion = std::move(completion)] { completion(info); });
    });
}

void KXArtworksProvider::resetCache() {
    std::lock_guard<std::mutex> guard(state_->lock);
    ++state_->revision;
}

uint64_t KXArtworksProvider::revision() const { return state_->currentRevision(); }

std::size_t KXArtworksProvider::cachedItemsCount() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->items.count();
}

std::size_t KXArtworksProvider::cachedImagesCount() const {
    std::lock_guard<std::mutex> guard(state_->imageLock);
    return state_->images.count();
}

uint64_t KXArtworksProvider::filesRead() const { return state_->filesRead.load(); }

void KXArtworksProvider::localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager& manager,
                                                                       KXLocalPlaylistsScanState,
                                                                       KXLocalPlaylistsScanState to) {
    if (to == KXLocalPlaylistsScanState::SearchingPlaylists && &manager == manager_.get()) resetCache();
}
