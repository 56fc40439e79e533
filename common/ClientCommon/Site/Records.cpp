// The records' JSON form: OAuth, UserInfo, TrackerInfo and the storage entries.

#include "common/ClientCommon/Site/OAuth.h"
#include "common/ClientCommon/Site/OktuService.h"
#include "common/ClientCommon/Site/TrackerInfo.h"
#include "common/ClientCommon/Site/UserInfo.h"

#include "common/ClientCommon/Site/Json.h"
#include "common/ClientCommon/Util/JsonReader.h"
#include "common/ClientCommon/Util/JsonUtils.h"

#include <optional>

namespace Site {

// The keys serve both writing and reading, so a changed key no longer finds its field in texts
// stored earlier. They are built during static initialization; an initializer in another source
// file must not rely on them being ready.
const std::string E_ACCESS_TOKEN = "accessToken";
const std::string E_REFRESH_TOKEN = "refreshToken";
const std::string E_NAME = "name";
const std::string E_USERID = "userId";
const std::string E_VERSION = "version";
const std::string E_DEVICE_ID = "deviceId";
const std::string E_WIRE_ID = "wireId";
const std::string E_IP_ADDRESS = "ipAddress";
const std::string E_SSID = "ssid";
const std::string E_PSK = "psk";
const std::string E_FEATURES = "features";

const std::string OktuService::EKCBCHJD_VOJLX_ID = "c208d66e-e0ae-36ab-e97d-e8ddd63c2aea";

namespace {

// The root of a stored record: an object, or null (nothing set); none for
// anything else, which leaves the record empty.
std::optional<Json::Value> readRecord(const std::string& text) {
    auto root = KX::readJson(text, kMaxJsonText);
    // Null has to pass because an all-empty TrackerInfo is stored as "null", and so is a value
    // whose writing failed.
    if (!root || !(root->isObject() || root->isNull())) return std::nullopt;
    return std::move(root).value();
}

}  // namespace

std::string OAuth::serialize() const {
    Json::Value root(Json::objectValue);
    root[E_ACCESS_TOKEN] = accessToken;
    root[E_REFRESH_TOKEN] = refreshToken;
    return writeCompactJson(root);
}

// Clears the pair before parsing, so a text that does not read leaves both tokens empty instead of
// the earlier ones.
void OAuth::deserialize(const std::string& text) {
    *this = OAuth();
    const auto record = readRecord(text);
    if (!record) return;
    const Json::Value& root = *record;
    accessToken = KX::JsonUtils::getString(root, E_ACCESS_TOKEN);
    refreshToken = KX::JsonUtils::getString(root, E_REFRESH_TOKEN);
}

std::string UserInfo::serialize() const {
    Json::Value root(Json::objectValue);
    root[E_NAME] = name;
    root[E_USERID] = userId;
    return writeCompactJson(root);
}

void UserInfo::deserialize(const std::string& text) {
    *this = UserInfo();
    const auto record = readRecord(text);
    if (!record) return;
    const Json::Value& root = *record;
    name = KX::JsonUtils::getString(root, E_NAME);
    userId = KX::JsonUtils::getString(root, E_USERID);
}

// The root turns into an object when the first member is set, so an empty field leaves no key
// behind: with only ssid "home" the text is {"ssid":"home"}.
std::string TrackerInfo::serialize() const {
    Json::Value root;  // null until a member is set
    const auto setText = [&root](const std::string& key, const std::string& value) {
        if (!value.empty()) root[key] = value;
    };
    setText(E_VERSION, data.version);
    setText(E_DEVICE_ID, data.deviceId);
    setText(E_WIRE_ID, data.wireId);
    setText(E_IP_ADDRESS, data.ipAddress);
    setText(E_SSID, data.ssid);
    setText(E_PSK, data.psk);
    if (!data.features.empty()) {
        Json::Value features(Json::arrayValue);
        // The set is already sorted and free of duplicates, so equal features give the same array
        // whatever order they were added in.
        for (const auto& feature : data.features) features.append(feature);
        root[E_FEATURES] = features;
    }
    return writeCompactJson(root);
}

void TrackerInfo::deserialize(const std::string& text) {
    // Has to come first: the loop below only inserts into the set, so features from an earlier
    // read would otherwise remain.
    data = Data();
    const auto record = readRecord(text);
    if (!record) return;
    const Json::Value& root = *record;
    data.version = KX::JsonUtils::getString(root, E_VERSION);
    data.deviceId = KX::JsonUtils::getString(root, E_DEVICE_ID);
    data.wireId = KX::JsonUtils::getString(root, E_WIRE_ID);
    data.ipAddress = KX::JsonUtils::getString(root, E_IP_ADDRESS);
    data.ssid = KX::JsonUtils::getString(root, E_SSID);
    data.psk = KX::JsonUtils::getString(root, E_PSK);
    const Json::Value features = KX::JsonUtils::getArray(root, E_FEATURES);
    for (Json::ArrayIndex i = 0; i < features.size(); ++i) {
        // Empty names are dropped and repeated ones merge in the set: ["MUSIC", "", "MUSIC"]
        // leaves one entry.
        const std::string feature = KX::JsonUtils::getString(features, i);
        if (!feature.empty()) data.features.insert(feature);
    }
}

// The feature alone does not suffice: a record with "MUSIC" but an empty version answers false.
bool TrackerInfo::isMusicSupported() const { return !data.version.empty() && data.features.count("MUSIC") != 0; }

// Entries are made with make_shared because merge() calls shared_from_this(), which needs an
// object already owned by a shared pointer.
std::shared_ptr<const OktuService> OktuService::createPtr(const FullInfo& info) {
    if (info.serviceId.empty()) return nullptr;
    return std::make_shared<const OktuService>(info);
}

std::shared_ptr<const OktuService> OktuService::merge(const BaseInfo& info) const {
    // Only the four BaseInfo fields are compared, since INFO carries no others; getting the same
    // pointer back tells the caller that nothing changed.
    if (info.serviceId != info_.serviceId || info == static_cast<const BaseInfo&>(info_)) return shared_from_this();
    FullInfo merged = info_;
    // Assigns only the BaseInfo part of the copy. When allocatedBytes goes from 100 to 250, the
    // new entry holds 250 and keeps appId, logoUrl and isActivated, while holders of the old entry
    // still see 100.
    static_cast<BaseInfo&>(merged) = info;
    return createPtr(merged);
}

}  // namespace Site
