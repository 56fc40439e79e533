#pragma once
// The signed-in user: display name and encoded id. A plain value; see
// Serializable.h. Both members are always written.

#include "common/ClientCommon/Site/Serializable.h"

#include <string>
#include <utility>

namespace Site {

extern const std::string E_NAME;    // "name"
extern const std::string E_USERID;  // "userId"

class UserInfo : public Serializable {
public:
    UserInfo() = default;
    UserInfo(std::string name, std::string userId) : name(std::move(name)), userId(std::move(userId)) {}

    std::string serialize() const override;
    void deserialize(const std::string& text) override;

    bool operator==(const UserInfo& other) const { return name == other.name && userId == other.userId; }

    std::string name;
    std::string userId;
};

}  // namespace Site
