#pragma once
// The client of the maker's web API: the user's devices with each watch's
// pre-shared key, the key alone, the watch's storage (short and full form), a
// storage reservation and the user's profile.
//
// Guarantees:
// - Every call is synchronous: it blocks its thread until the transport has
//   answered (never call it on a thread whose loop the transport needs).
// - The client is immutable; any thread may call it, several calls at once.
//   Calls sharing one authentication manager are serialised by it.
// - Failures are Site::Error codes in the result: nothing is thrown, nothing
//   logged, nothing retried beyond the authentication manager's one re-send.
//   A partly built list or storage view is never returned with an error.
// - Replies are untrusted: a body above kMaxJsonText, JSON of the wrong shape
//   or a number out of range is INVALID_RESPONSE, never a crash.

#include "common/ClientCommon/Site/AuthenticationManager.h"
#include "common/ClientCommon/Site/OktuService.h"
#include "common/ClientCommon/Site/RequestHandler.h"
#include "common/ClientCommon/Site/Result.h"
#include "common/ClientCommon/Site/TrackerInfo.h"
#include "common/ClientCommon/Site/UserInfo.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Site {

class API {
public:
    static std::shared_ptr<API> createPtr(int environment, std::shared_ptr<RequestHandler> handler,
                                          std::shared_ptr<AuthenticationManager> authenticationManager);

    Result<std::vector<TrackerInfo>> getTrackers(const KX::CancellationCallback& cancel) const;
    // The key as lower-case hexadecimal.
    Result<std::string> getTrackerPSK(const std::string& deviceId, const KX::CancellationCallback& cancel) const;
    Result<OktuStorageInfo<OktuService::BaseInfo>> getBaseStorageInfo(const std::string& deviceId,
                                                                      const KX::CancellationCallback& cancel) const;
    Result<OktuStorageInfo<OktuService::FullInfo>> getFullStorageInfo(const std::string& deviceId,
                                                                      const KX::CancellationCallback& cancel) const;
    Result<OktuStorageInfo<OktuService::BaseInfo>> reserveOktuStorage(const std::string& deviceId,
                                                                      OktuService::BaseInfo entry,
                                                                      const std::string& storageVersion,
                                                                      const KX::CancellationCallback& cancel) const;
    Result<UserInfo> getUserInfo(const KX::CancellationCallback& cancel) const;

    // The shared path of every call: REQUEST gains its Authorization header in place.
    ResponseResult perfromAuthorizedRequest(Request& request, const KX::CancellationCallback& cancel) const;
    std::optional<Error> checkResponse(const Response& response) const;

    // The body of a reservation (exposed for tests).
    static std::string reservationBody(const OktuService::BaseInfo& entry, const std::string& storageVersion);

    API(int environment, std::shared_ptr<RequestHandler> handler,
        std::shared_ptr<AuthenticationManager> authenticationManager);

private:
    Request makeRequest(int method, std::string path) const;
    Result<Response> get(std::string path, const KX::CancellationCallback& cancel) const;

    const int environment_;
    const std::shared_ptr<RequestHandler> handler_;
    const std::shared_ptr<AuthenticationManager> authenticationManager_;
};

}  // namespace Site
