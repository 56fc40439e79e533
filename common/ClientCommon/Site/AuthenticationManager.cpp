#include "common/ClientCommon/Site/AuthenticationManager.h"

#include "common/ClientCommon/Site/Json.h"
#include "common/ClientCommon/UrlCodec.h"
#include "common/ClientCommon/Util/JsonReader.h"
#include "common/ClientCommon/Util/JsonUtils.h"

#include <string>

namespace Site {

const char* const BASIC_TOKEN = "Tq3RkW8zNv5bXh2LmP7cYd4GsJ9fQa6HtE1wUo8KrZ5nVb3MxC0y";

namespace {

bool complete(const OAuth& pair) { return !pair.accessToken.empty() && !pair.refreshToken.empty(); }

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The pair in a token endpoint's answer; empty tokens where it carries none.
OAuth tokensIn(const Response& response) {
    const auto root = KX::readJson(
        std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()), kMaxJsonText);
    if (!root || !root->isObject()) return {};
    return OAuth(KX::JsonUtils::getString(*root, "access_token"), KX::JsonUtils::getString(*root, "refresh_token"));
}

}  // namespace

std::shared_ptr<AuthenticationManager> AuthenticationManager::createPtr() {
    return std::make_shared<AuthenticationManager>();
}

AuthenticationManager::AuthenticationManager(const std::optional<OAuth>& pair) {
    if (pair && complete(*pair)) current_ = std::make_shared<AuthData>(*pair);
}

bool AuthenticationManager::authenticate(const OAuth& pair) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (complete(pair)) {
        current_ = std::make_shared<AuthData>(OAuth(pair.accessToken, pair.refreshToken));
        onChanged(*current_);
    } else {
        resetAuthentication();
    }
    return current_ != nullptr;
}

void AuthenticationManager::resetAuthentication() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!current_) return;
    current_.reset();
    onChanged(OAuth());
}

ResponseResult AuthenticationManager::requestTokensWithPassword(int environment, const std::string& username,
                                                                const std::string& password,
                                                                const std::shared_ptr<RequestHandler>& handler,
                                                                const KX::CancellationCallback& cancel, OAuth& tokens) {
    tokens = OAuth();
    if (!handler) return ResponseResult::failure(Error::CONNECTION_ERROR);
    if (auto error = checkCancellation(cancel)) return ResponseResult::failure(*error);
    Request grant;
    grant.method = Request::POST;
    grant.environment = environment;
    grant.path = TOKEN_PATH;
    grant.addHeader("Authorization", std::string("Basic ") + BASIC_TOKEN);
    grant.addHeader("Content-Type", "application/x-www-form-urlencoded");
    grant.body = bytesOf("grant_type=password&username=" + VelmoraClientCommon::UrlEncode(username) +
                         "&password=" + VelmoraClientCommon::UrlEncode(password));
    const ResponseResult answer = handler->perform(grant, cancel);
    if (answer.isError()) return answer;
    const Response& response = *answer.value();
    if (response.status == 400 || response.status == 401) return ResponseResult::failure(Error::UNAUTHORIZED);
    if (response.status < 200 || response.status >= 300) return ResponseResult::failure(Error::HTTP_STATUS_ERROR);
    const OAuth fresh = tokensIn(response);
    if (!complete(fresh)) return ResponseResult::failure(Error::INVALID_RESPONSE);
    tokens = fresh;
    return answer;
}

bool AuthenticationManager::isAuthenticated() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return current_ != nullptr;
}

OAuth AuthenticationManager::currentTokens() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return current_ ? OAuth(current_->accessToken, current_->refreshToken) : OAuth();
}

void AuthenticationManager::onChanged(const OAuth&) {}

std::optional<Error> AuthenticationManager::checkAuthorization(const std::shared_ptr<AuthData>& set) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (set && set == current_ && complete(*set)) return std::nullopt;
    return Error::UNAUTHORIZED;
}

std::optional<Error> AuthenticationManager::checkCancellation(const KX::CancellationCallback& cancel) {
    if (cancel && cancel() == KX::CANCEL) return Error::CANCELLED;
    return std::nullopt;
}

ResponseResult AuthenticationManager::performAuthorizedRequest(const Request& request,
                                                               const std::shared_ptr<RequestHandler>& handler,
                                                               const KX::CancellationCallback& cancel) {
    if (!handler) return ResponseResult::failure(Error::CONNECTION_ERROR);
    if (auto error = checkCancellation(cancel)) return ResponseResult::failure(*error);
    ResponseResult result = handler->perform(request, cancel);
    if (!result.isError() && result.value()->status == 401) return ResponseResult::failure(Error::UNAUTHORIZED);
    return result;
}

ResponseResult AuthenticationManager::performRequest(Request& request, const std::shared_ptr<RequestHandler>& handler,
                                                     const KX::CancellationCallback& cancel) {
    if (!handler) return ResponseResult::failure(Error::CONNECTION_ERROR);
    std::shared_ptr<AuthData> set;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        set = current_;
    }
    if (!set) return ResponseResult::failure(Error::UNAUTHORIZED);

    std::lock_guard<std::recursive_mutex> setLock(set->mutex);
    if (auto error = checkAuthorization(set)) return ResponseResult::failure(*error);
    request.addHeader("Authorization", "Bearer " + set->accessToken);
    ResponseResult result = performAuthorizedRequest(request, handler, cancel);
    if (!result.isError(Error::UNAUTHORIZED)) return result;

    if (auto error = updateCredentials(set, request.environment, handler, cancel))
        return ResponseResult::failure(*error);
    request.addHeader("Authorization", "Bearer " + set->accessToken);
    return performAuthorizedRequest(request, handler, cancel);
}

std::optional<Error> AuthenticationManager::updateCredentials(const std::shared_ptr<AuthData>& set, int environment,
                                                              const std::shared_ptr<RequestHandler>& handler,
                                                              const KX::CancellationCallback& cancel) {
    if (!set) return Error::UNAUTHORIZED;
    std::lock_guard<std::recursive_mutex> setLock(set->mutex);
    if (auto error = checkAuthorization(set)) return error;
    if (auto error = checkCancellation(cancel)) return error;

    Request refresh;
    refresh.method = Request::POST;
    refresh.environment = environment;
    refresh.path = TOKEN_PATH;
    refresh.addHeader("Authorization", std::string("Basic ") + BASIC_TOKEN);
    refresh.addHeader("Content-Type", "application/x-www-form-urlencoded");
    refresh.body =
        bytesOf("grant_type=refresh_token&refresh_token=" + VelmoraClientCommon::UrlEncode(set->refreshToken));

    const ResponseResult answer = handler->perform(refresh, cancel);
    if (answer.isError()) return answer.error();
    const Response& response = *answer.value();
    const bool refused = response.status == 400 || response.status == 401;
    const OAuth fresh = response.status >= 200 && response.status < 300 ? tokensIn(response) : OAuth();

    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (set != current_) return Error::UNAUTHORIZED;
    if (complete(fresh)) {
        set->accessToken = fresh.accessToken;
        set->refreshToken = fresh.refreshToken;
        onChanged(fresh);
        return std::nullopt;
    }
    if (refused) {
        resetAuthentication();
        return Error::UNAUTHORIZED;
    }
    // Busy, failing or garbled: not a refusal. Keep the tokens for a later try.
    return response.status >= 200 && response.status < 300 ? Error::INVALID_RESPONSE : Error::HTTP_STATUS_ERROR;
}

}  // namespace Site
