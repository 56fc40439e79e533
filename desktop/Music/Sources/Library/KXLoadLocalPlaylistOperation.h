#pragma once
// Turns one playlist record into a Music::LocalPlaylist on a task queue, with
// the engine's loader: a shallow load shown at once (only without an existing
// playlist), then a deep load.
//
// Guarantees:
// - softCancel() lets the deep load finish early: the result is still a whole
//   playlist (tracks not reached keep what was shown and only cached readers).
// - cancel() publishes nothing: no progress after it, and the result stays
//   null, so a cancelled refresh never turns into tracks without readers that
//   later steps could read as missing files.
// - Progress and the completion run on the main loop; progress never after
//   the completion. Made with std::make_shared; any thread may cancel.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "common/ClientCommon/Music/LocalTrackMetadataProvider.h"
#include "common/ClientCommon/Music/TrackReaderProvider.h"
#include "platform/base/TaskQueue.h"

class KXLoadLocalPlaylistOperation : public std::enable_shared_from_this<KXLoadLocalPlaylistOperation> {
public:
    using ProgressBlock = std::function<void(const Music::LocalPlaylistPtr&)>;

    KXLoadLocalPlaylistOperation(Music::LocalPlaylistInfo info, Music::LocalPlaylistPtr existing,
                                 std::shared_ptr<Music::LocalTrackMetadataProvider> metadataProvider,
                                 std::shared_ptr<Music::TrackReaderProvider> readerProvider);

    const std::string& playlistId() const { return info_.description.identity.uniqueIdentifier_; }
    Music::LocalPlaylistPtr result() const;
    void setProgressBlock(ProgressBlock block);
    void softCancel() { softCancelled_ = true; }
    void cancel();
    bool isCancelled() const { return cancelled_; }
    // Runs the load on QUEUE; COMPLETION then runs on the main loop.
    void start(const std::shared_ptr<platform::TaskQueue>& queue, std::function<void()> completion = {});

private:
    void run();
    void postPlaylist(const Music::LocalPlaylistPtr& playlist);

    const Music::LocalPlaylistInfo info_;
    const Music::LocalPlaylistPtr existing_;
    const std::shared_ptr<Music::LocalTrackMetadataProvider> metadataProvider_;
    const std::shared_ptr<Music::TrackReaderProvider> readerProvider_;
    std::atomic<bool> softCancelled_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    Music::LocalPlaylistPtr result_;
    ProgressBlock progress_;
};
