/*
 * Turns the WebDAV error that ended a run into the type and error kind of its result, and obtains
 * the tracker and connection a run starts from. The two mappings are read together: a cancelled
 * run has type CANCELLED with NO_ERROR, while a full watch gives FAILURE with OUT_OF_SPACE_ERROR.
 */
#include "common/ClientCommon/Music/Engine/Service.h"

#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "common/ClientCommon/Music/Engine/TrackerManager.h"

namespace Music {

ServiceResult::ResultType ServiceResult::determineType(const std::optional<WebDav::Error>& error) {
    if (!error) return SUCCESS;
    if (error->code() == WebDav::Error::CANCELLED) return CANCELLED;
    return FAILURE;
}

ServiceResult::ErrorType ServiceResult::determineError(const std::optional<WebDav::Error>& error) {
    if (!error) return NO_ERROR;
    switch (error->code()) {
        case WebDav::Error::CANCELLED: return NO_ERROR;
        case WebDav::Error::COMMUNICATION_ERROR:
        case WebDav::Error::CONNECTION_ERROR: return COMMUNICATION_ERROR;
        case WebDav::Error::OUT_OF_SPACE: return OUT_OF_SPACE_ERROR;
        default: return COMMON_ERROR;
    }
}

Site::Result<Service::ConnectionInfo> Service::makeConnectionInfo(const ServiceParams& params,
                                                                  const KX::CancellationCallback& cancel) {
    ConnectionInfo info;
    if (!params.trackerManager) {
        // Drops any connection left from an earlier run; the empty pair still counts as success,
        // so callers must test its members.
        if (params.connectionManager) params.connectionManager->resetConnection();
        return info;
    }
    info.tracker = params.trackerManager->getCurrentTracker();
    const bool loaded = params.cache && params.cache->isLoaded();
    if (!loaded || !info.tracker) {
        const auto refreshed = params.trackerManager->refreshCurrentTracker(cancel).ignoreNonCancellationErrors();
        // Only a cancellation is left as an error here. After any other failure the manager's
        // tracker is read again and may be null, which leads to the reset below.
        if (refreshed.isError()) return *refreshed.error();
        info.tracker = params.trackerManager->getCurrentTracker();
    }
    if (!params.connectionManager) return info;
    if (!info.tracker) {
        params.connectionManager->resetConnection();
        return info;
    }
    info.connection = params.connectionManager->getConnection(info.tracker);
    return info;
}

}  // namespace Music
