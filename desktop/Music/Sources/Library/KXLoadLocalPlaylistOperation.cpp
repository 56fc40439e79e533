/*
 * Carries one playlist load from a task queue to the main loop. start posts run to the queue, run
 * leaves its outcome in result_, and a second task on the main loop marks the load finished and
 * calls the completion. A shallow playlist takes the same road earlier, through postPlaylist.
 * mutex_ guards result_ and progress_, while the flags are atomics that can be read without it.
 */
#include "desktop/Music/Sources/Library/KXLoadLocalPlaylistOperation.h"

#include "common/ClientCommon/Music/Engine/LocalPlaylistLoader.h"
#include "platform/base/EventLoop.h"

KXLoadLocalPlaylistOperation::KXLoadLocalPlaylistOperation(
    Music::LocalPlaylistInfo info, Music::LocalPlaylistPtr existing,
    std::shared_ptr<Music::LocalTrackMetadataProvider> metadataProvider,
    std::shared_ptr<Music::TrackReaderProvider> readerProvider)
    : info_(std::move(info)),
      existing_(std::move(existing)),
      metadataProvider_(std::move(metadataProvider)),
      readerProvider_(std::move(readerProvider)) {}

Music::LocalPlaylistPtr KXLoadLocalPlaylistOperation::result() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return result_;
}

void KXLoadLocalPlaylistOperation::setProgressBlock(ProgressBlock block) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = std::move(block);
}

void KXLoadLocalPlaylistOperation::cancel() {
    // The deep load polls softCancelled_ alone, so a full cancel must raise it too or the work
    // would run to its end.
    softCancel();
    cancelled_ = true;
    setProgressBlock(nullptr);
}

void KXLoadLocalPlaylistOperation::start(const std::shared_ptr<platform::TaskQueue>& queue,
                                         std::function<void()> completion) {
    auto self = shared_from_this();
    queue->post([self, completion = std::move(completion)] {
        self->run();
        // Posted even when run returned early on a cancel, so the completion has to check whether
        // its owner still wants this load.
        platform::EventLoop::main().post([self, completion] {
            self->finished_ = true;
            if (completion) completion();
        });
    });
}

void KXLoadLocalPlaylistOperation::postPlaylist(const Music::LocalPlaylistPtr& playlist) {
    if (!playlist) return;
    auto self = shared_from_this();
    platform::EventLoop::main().post([self, playlist] {
        ProgressBlock block;
        {
            // The block is copied under the lock but called outside it, because it may call cancel
            // or setProgressBlock, which lock the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(self->mutex_);
            block = self->progress_;
        }
        if (!self->finished_ && !self->cancelled_ && block) block(playlist);
    });
}

void KXLoadLocalPlaylistOperation::run() {
    if (cancelled_) return;
    const Music::LocalPlaylistLoader loader(metadataProvider_, readerProvider_);
    Music::LocalPlaylistPtr existing = existing_;
    if (!existing) {
        Music::LocalPlaylistLoader::ShallowLoadResult shallow = loader.shallowLoadPlaylist(info_);
        if (!shallow.needsDeepLoad) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!cancelled_) result_ = shallow.playlist;
            return;
        }
        postPlaylist(shallow.playlist);
        existing = shallow.playlist;
    }
    Music::LocalPlaylistPtr loaded =
        loader.deepLoadPlaylist(existing, info_, [this] { return softCancelled_ ? KX::CANCEL : KX::CONTINUE; });
    std::lock_guard<std::mutex> lock(mutex_);
    if (!cancelled_) result_ = std::move(loaded);
}
