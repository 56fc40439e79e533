#pragma once
// Reads what the watch holds: one run writes back the playlist-file changes
// the engine still has pending, re-reads the watch's music folder, brings the
// music storage booked on the web service in line with what is on the watch,
// and publishes the watch's playlists and storage through the device's data
// provider.
//
// Guarantees (besides the service base's, Service.h):
// - reloadPlaylists(), cancel() and getStatus() may be called from any thread
//   and never wait for the watch; the run itself is one job on the device's
//   service run loop.
// - A cancel affects only the run pending or running when it was asked: a
//   pending run ends at once, on the caller's thread, CANCELLED; a running one
//   stops at the next poll of its requests. Writing back pending changes is
//   never cut short by a cancel (a half-written folder would be worse), only
//   the re-read after it.
// - A run that fails publishes nothing: the data provider keeps the last
//   picture. Failures of the storage booking never fail the run.
// - Publications, like the run's state changes, reach the listeners on the
//   run loop's worker.

#include <memory>

#include "common/ClientCommon/Music/Engine/Service.h"

namespace Music {

class MutableDeviceDataProvider;

class RefreshService : public BaseService<BaseServiceListener, RefreshServiceResult> {
public:
    struct Status {
        State state = STATE_IDLE;
        std::shared_ptr<const RefreshServiceResult> lastResult;
    };

    // A service over RUNLOOP (STATE_INVALID without one) publishing into
    // DATAPROVIDER, which must not be null.
    static std::shared_ptr<RefreshService> createPtr(std::shared_ptr<ServiceRunLoop> runLoop,
                                                     std::shared_ptr<MutableDeviceDataProvider> dataProvider);

    // Queues a run unless one is pending or running; clears an earlier
    // cancel. True when a run is now pending or running.
    bool reloadPlaylists();
    void cancel();
    Status getStatus() const;
    // CONTINUE while running and not cancelled; what the run's requests poll.
    KX::CancellationResult cancellationCallback() const;

protected:
    RefreshService(std::shared_ptr<ServiceRunLoop> runLoop, std::shared_ptr<MutableDeviceDataProvider> dataProvider);

    void onStateChanged(State from, State to) override;
    void doExecute(const ServiceParams& params) override;

private:
    void finish(const std::optional<WebDav::Error>& error);

    const std::shared_ptr<MutableDeviceDataProvider> dataProvider_;
    bool cancelled_ = false;
};

}  // namespace Music
