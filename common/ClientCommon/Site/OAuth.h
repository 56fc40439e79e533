#pragma once
// The signed-in user's OAuth token pair, as kept in the per-user store.
// A plain value; see Serializable.h for the reading and writing guarantees.
// Both members are always written, also when empty.

#include "common/ClientCommon/Site/Serializable.h"

#include <string>
#include <utility>

namespace Site {

extern const std::string E_ACCESS_TOKEN;   // "accessToken"
extern const std::string E_REFRESH_TOKEN;  // "refreshToken"

class OAuth : public Serializable {
public:
    OAuth() = default;
    OAuth(std::string accessToken, std::string refreshToken)
        : accessToken(std::move(accessToken)), refreshToken(std::move(refreshToken)) {}

    std::string serialize() const override;
    void deserialize(const std::string& text) override;

    bool operator==(const OAuth& other) const {
        return accessToken == other.accessToken && refreshToken == other.refreshToken;
    }

    std::string accessToken;
    std::string refreshToken;
};

}  // namespace Site
