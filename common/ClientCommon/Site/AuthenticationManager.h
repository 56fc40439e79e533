#pragma once
// Keeps the signed-in user's OAuth tokens, puts the bearer header on every
// web API request, and on a 401 refreshes the tokens once with the refresh
// token and sends the request again.
//
// Guarantees:
// - Thread. Any thread may call any method. Requests made with one token set
//   run one at a time: each holds the set's recursive mutex over its send, the
//   refresh and the second send, so at most one request per signed-in user is
//   on the wire. Lock order: a set's mutex, then the manager's; nothing takes a
//   set's mutex while holding the manager's.
// - Tokens. A current set always holds two non-empty tokens; an empty pair
//   signs out instead. A request that began with a set that is no longer
//   current fails with UNAUTHORIZED rather than use stale tokens.
// - Refresh. The refresh token is sent form-encoded. Only a refusal by the
//   token endpoint (400 or 401) signs the user out; a transport failure,
//   another error status (429, 5xx) or an answer without both tokens keeps the
//   tokens so that a later call can refresh again.
// - Changes. onChanged() reports every new pair, every refresh and every
//   sign-out (with the empty pair), with the manager's mutex held and, during
//   a refresh, the set's too: an override must not wait for another thread
//   that needs either. Construction reports nothing.
// - Nothing is thrown and nothing is logged here.

#include "common/ClientCommon/Site/OAuth.h"
#include "common/ClientCommon/Site/RequestHandler.h"

#include <memory>
#include <mutex>
#include <optional>

namespace Site {

// The HTTP Basic credential of the application's OAuth client; sent only to the token endpoint.
extern const char* const BASIC_TOKEN;
// The token endpoint's path on the web API host.
inline constexpr const char* TOKEN_PATH = "/oauth2/token";

class AuthenticationManager {
public:
    // One token set; a refresh changes its tokens in place.
    struct AuthData : OAuth {
        explicit AuthData(const OAuth& pair) : OAuth(pair) {}
        std::recursive_mutex mutex;
    };

    static std::shared_ptr<AuthenticationManager> createPtr();

    // Signed in when PAIR is present with both tokens non-empty.
    explicit AuthenticationManager(const std::optional<OAuth>& pair = std::nullopt);
    virtual ~AuthenticationManager() = default;
    AuthenticationManager(const AuthenticationManager&) = delete;
    AuthenticationManager& operator=(const AuthenticationManager&) = delete;

    // Installs PAIR as a new token set, or signs out when a token is empty.
    // Answers whether tokens are held afterwards.
    bool authenticate(const OAuth& pair);
    void resetAuthentication();
    bool isAuthenticated() const;
    // The current pair (empty when signed out).
    OAuth currentTokens() const;

    // Sends REQUEST with the bearer header (set in REQUEST), refreshing once on 401.
    ResponseResult performRequest(Request& request, const std::shared_ptr<RequestHandler>& handler,
                                  const KX::CancellationCallback& cancel);

    // Asks the token endpoint of ENVIRONMENT for a new pair with the password
    // grant (USERNAME and PASSWORD form-encoded). A refusal (400, 401) is
    // UNAUTHORIZED; an answer without both tokens INVALID_RESPONSE. Touches
    // no token set and reports nothing.
    static ResponseResult requestTokensWithPassword(int environment, const std::string& username,
                                                    const std::string& password,
                                                    const std::shared_ptr<RequestHandler>& handler,
                                                    const KX::CancellationCallback& cancel, OAuth& tokens);

protected:
    virtual void onChanged(const OAuth& pair);

private:
    std::optional<Error> checkAuthorization(const std::shared_ptr<AuthData>& set) const;
    ResponseResult performAuthorizedRequest(const Request& request, const std::shared_ptr<RequestHandler>& handler,
                                            const KX::CancellationCallback& cancel);
    std::optional<Error> updateCredentials(const std::shared_ptr<AuthData>& set, int environment,
                                           const std::shared_ptr<RequestHandler>& handler,
                                           const KX::CancellationCallback& cancel);
    static std::optional<Error> checkCancellation(const KX::CancellationCallback& cancel);

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<AuthData> current_;
};

}  // namespace Site
