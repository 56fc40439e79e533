// The web API's answers and the token endpoint's, through the calls of the
// web API client over a transport that answers from the input, and the
// records the client keeps (read from the per-user store). Input: a byte
// choosing the call, then answers, each a status byte and a body (two-byte
// length); a transport without answers left fails. Properties: tokens taken
// are two non-empty texts, held tokens likewise; a record written and read
// back writes the same text.

#include <deque>

#include "common/ClientCommon/Site/API.h"
#include "common/ClientCommon/Site/OAuth.h"
#include "common/ClientCommon/Site/TrackerInfo.h"
#include "common/ClientCommon/Site/UserInfo.h"
#include "fuzz/FuzzSupport.h"

namespace {

class Answers final : public Site::RequestHandler {
public:
    explicit Answers(fuzz::FuzzInput& input) {
        static const uint16_t statuses[] = {200, 401, 400, 429, 500, 201, 404, 200};
        while (input.remaining() > 0) {
            Site::Response response;
            response.status = statuses[input.byte() % 8];
            const std::string body = input.piece(8192);
            response.body.assign(body.begin(), body.end());
            answers_.push_back(std::move(response));
        }
    }
    Site::ResponseResult perform(const Site::Request&, const KX::CancellationCallback&) override {
        if (answers_.empty()) return Site::ResponseResult::failure(Site::Error::CONNECTION_ERROR);
        auto next = std::move(answers_.front());
        answers_.pop_front();
        return next;
    }

private:
    std::deque<Site::Response> answers_;
};

template <class Record>
void roundTrip(const std::string& text) {
    Record first;
    first.deserialize(text);
    const std::string written = first.serialize();
    Record second;
    second.deserialize(written);
    fuzz::fuzzCheck(second.serialize() == written, "a record read back writes other text");
}

void checkTokens(const Site::OAuth& tokens) {
    fuzz::fuzzCheck(!tokens.accessToken.empty() && !tokens.refreshToken.empty(), "a token pair with an empty token");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const int call = input.byte() % 10;
    if (call >= 7) {
        const std::string text = input.rest();
        if (call == 7) roundTrip<Site::TrackerInfo>(text);
        if (call == 8) roundTrip<Site::UserInfo>(text);
        if (call == 9) roundTrip<Site::OAuth>(text);
        return 0;
    }
    auto handler = std::make_shared<Answers>(input);
    if (call == 6) {
        Site::OAuth tokens;
        const auto result = Site::AuthenticationManager::requestTokensWithPassword(
            Site::ENVIRONMENT_PRODUCTION, "user@example.com", "secret", handler, {}, tokens);
        if (!result.isError()) checkTokens(tokens);
        return 0;
    }
    auto manager = std::make_shared<Site::AuthenticationManager>(Site::OAuth("access", "refresh"));
    auto api = Site::API::createPtr(Site::ENVIRONMENT_PRODUCTION, handler, manager);
    switch (call) {
        case 0: (void)api->getTrackers({}); break;
        case 1: (void)api->getTrackerPSK("ABCDEF012345", {}); break;
        case 2: (void)api->getBaseStorageInfo("ABCDEF012345", {}); break;
        case 3: (void)api->getFullStorageInfo("ABCDEF012345", {}); break;
        case 4: {
            Site::OktuService::BaseInfo entry;
            entry.serviceId = "personal";
            entry.serviceName = "Personal music";
            entry.allocatedBytes = 1000;
            entry.numEntities = 3;
            (void)api->reserveOktuStorage("ABCDEF012345", entry, "1", {});
            break;
        }
        default: (void)api->getUserInfo({}); break;
    }
    if (manager->isAuthenticated()) checkTokens(manager->currentTokens());
    return 0;
}
