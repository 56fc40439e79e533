#include "common/ClientCommon/Site/API.h"

#include "common/ClientCommon/Site/Json.h"
#include "common/ClientCommon/Util/HexDigits.h"
#include "common/ClientCommon/Util/JsonReader.h"
#include "common/ClientCommon/Util/JsonUtils.h"
#include "common/Crypto/BlowCryptor/BlowCryptor.h"

#include <exception>
#include <string_view>
#include <utility>

namespace Site {

const char* errorName(Error error) {
    switch (error) {
        case Error::CONNECTION_ERROR: return "CONNECTION_ERROR";
        case Error::BAD_REQUEST: return "BAD_REQUEST";
        case Error::HTTP_STATUS_ERROR: return "HTTP_STATUS_ERROR";
        case Error::UNAUTHORIZED: return "UNAUTHORIZED";
        case Error::NOT_ENOUGH_SPACE: return "NOT_ENOUGH_SPACE";
        case Error::INVALID_RESPONSE: return "INVALID_RESPONSE";
        case Error::CANCELLED: return "CANCELLED";
    }
    return "unknown";
}

namespace {

constexpr int kNotEnoughSpaceCode = 1011;

// The body of RESPONSE read as JSON.
platform::Expected<Json::Value> readBody(const Response& response) {
    return KX::readJson(std::string_view(reinterpret_cast<const char*>(response.body.data()), response.body.size()),
                        kMaxJsonText);
}

template <class T>
Result<T> failed(const KX::Result<Response, Error>& result) {
    return Result<T>(*result.error());
}

// The fields both entry forms share; false when a number is out of range.
bool readBaseFields(const Json::Value& element, OktuService::BaseInfo& entry) {
    entry.serviceName = KX::JsonUtils::getString(element, "serviceName");
    const auto allocated = readUInt64(element, "allocatedBytes");
    const auto entities = readUInt64(element, "numEntities");
    if (!allocated || !entities) return false;
    entry.allocatedBytes = *allocated;
    entry.numEntities = *entities;
    return true;
}

bool readEntry(const Json::Value& element, OktuService::BaseInfo& entry) {
    entry.serviceId = KX::JsonUtils::getString(element, "serviceId");
    return readBaseFields(element, entry);
}

bool readEntry(const Json::Value& element, OktuService::FullInfo& entry) {
    entry.serviceId = KX::JsonUtils::getString(element, "id");
    if (!readBaseFields(element, entry)) return false;
    entry.appId = KX::JsonUtils::getString(element, "appId");
    entry.logoUrl = KX::JsonUtils::getString(element, "logoUrl");
    entry.entityType = KX::JsonUtils::getString(element, "entityType");
    entry.storageBarColorCode = KX::JsonUtils::getString(element, "storageBarColorCode");
    entry.isActivated = KX::JsonUtils::getBool(element, "isActivated");
    return true;
}

// The storage view of a storage read, a services read or a reservation.
template <class Entry>
Result<OktuStorageInfo<Entry>> parseStorageInfo(const Response& response) {
    using Info = OktuStorageInfo<Entry>;
    const auto read = readBody(response);
    if (!read) return Result<Info>(Error::INVALID_RESPONSE);
    const Json::Value& root = *read;
    try {
        Info info;
        info.storageVersion = KX::JsonUtils::getString(root, "storageVersion");
        if (info.storageVersion.empty()) return Result<Info>(Error::INVALID_RESPONSE);
        const auto total = readUInt64(root, "totalBytes");
        if (!total) return Result<Info>(Error::INVALID_RESPONSE);
        info.totalBytes = *total;
        const Json::Value services = KX::JsonUtils::getArray(root, "services");
        for (Json::ArrayIndex i = 0; i < services.size(); ++i) {
            Entry entry;
            if (!readEntry(KX::JsonUtils::getObject(services, i), entry)) return Result<Info>(Error::INVALID_RESPONSE);
            if (!entry.serviceId.empty()) info.services.push_back(std::move(entry));
        }
        return Result<Info>(std::move(info));
    } catch (const std::exception&) {
        return Result<Info>(Error::INVALID_RESPONSE);
    }
}

std::string hexOf(const std::vector<char>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += KX::kLowerHexDigits[byte >> 4];
        text += KX::kLowerHexDigits[byte & 0x0f];
    }
    return text;
}

}  // namespace

std::shared_ptr<API> API::createPtr(int environment, std::shared_ptr<RequestHandler> handler,
                                    std::shared_ptr<AuthenticationManager> authenticationManager) {
    return std::make_shared<API>(environment, std::move(handler), std::move(authenticationManager));
}

API::API(int environment, std::shared_ptr<RequestHandler> handler,
         std::shared_ptr<AuthenticationManager> authenticationManager)
    : environment_(environment),
      handler_(std::move(handler)),
      authenticationManager_(std::move(authenticationManager)) {}

Request API::makeRequest(int method, std::string path) const {
    Request request;
    request.method = method;
    request.environment = environment_;
    request.path = std::move(path);
    return request;
}

ResponseResult API::perfromAuthorizedRequest(Request& request, const KX::CancellationCallback& cancel) const {
    if (!authenticationManager_) return ResponseResult::failure(Error::UNAUTHORIZED);
    ResponseResult result = authenticationManager_->performRequest(request, handler_, cancel);
    if (result.isError()) return result;
    if (auto error = checkResponse(*result.value())) return ResponseResult::failure(*error);
    return result;
}

std::optional<Error> API::checkResponse(const Response& response) const {
    if (response.status >= 200 && response.status <= 299) return std::nullopt;
    if (response.status == 400) {
        if (const auto root = readBody(response)) {
            const Json::Value error = KX::JsonUtils::getObject(*root, "error");
            const Json::Value* code = error.isObject() ? error.find("errorCode", "errorCode" + 9) : nullptr;
            if (code != nullptr && code->isInt() && code->asInt() == kNotEnoughSpaceCode)
                return Error::NOT_ENOUGH_SPACE;
        }
        return Error::BAD_REQUEST;
    }
    if (response.status == 401) return Error::UNAUTHORIZED;
    return Error::HTTP_STATUS_ERROR;
}

Result<Response> API::get(std::string path, const KX::CancellationCallback& cancel) const {
    Request request = makeRequest(Request::GET, std::move(path));
    return perfromAuthorizedRequest(request, cancel);
}

Result<std::vector<TrackerInfo>> API::getTrackers(const KX::CancellationCallback& cancel) const {
    using Trackers = std::vector<TrackerInfo>;
    const auto answer = get("/1/user/-/devices.json", cancel);
    if (answer.isError()) return failed<Trackers>(answer);
    const auto read = readBody(*answer.value());
    if (!read || !(read->isArray() || read->isNull())) return Result<Trackers>(Error::INVALID_RESPONSE);
    const Json::Value& root = *read;
    Trackers trackers;
    for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
        const Json::Value element = KX::JsonUtils::getObject(root, i);
        if (element.empty()) continue;
        TrackerInfo tracker;
        tracker.data.version = KX::JsonUtils::getString(element, "deviceVersion");
        if (tracker.data.version.empty()) continue;
        tracker.data.deviceId = KX::JsonUtils::getString(element, "id");
        tracker.data.wireId = KX::JsonUtils::getString(element, "wireId");
        tracker.data.ipAddress = KX::JsonUtils::getString(element, "ipv4addr");
        tracker.data.ssid = KX::JsonUtils::getString(element, "ssid");
        const Json::Value features = KX::JsonUtils::getArray(element, "features");
        for (Json::ArrayIndex f = 0; f < features.size(); ++f) {
            std::string feature = KX::JsonUtils::getString(features, f);
            if (!feature.empty()) tracker.data.features.insert(std::move(feature));
        }
        if (tracker.isMusicSupported()) {
            // Key requests are not cancellable: only the list request sees the caller's callback.
            const auto key = getTrackerPSK(tracker.data.deviceId, {}).ignoreNonInterruptionErrors();
            if (key.isError()) return Result<Trackers>(*key.error());
            tracker.data.psk = *key.value();
        }
        trackers.push_back(std::move(tracker));
    }
    return Result<Trackers>(std::move(trackers));
}

Result<std::string> API::getTrackerPSK(const std::string& deviceId, const KX::CancellationCallback& cancel) const {
    const auto answer = get("/1/user/-/devices/device/" + deviceId + "/keys.json?keyType=EKCBCHJD_VOJLX", cancel);
    if (answer.isError()) return failed<std::string>(answer);
    const auto root = readBody(*answer.value());
    if (!root) return Result<std::string>(Error::INVALID_RESPONSE);
    using KX::JsonUtils;
    const Json::Value primaryKey =
        JsonUtils::getObject(JsonUtils::getObject(JsonUtils::getObject(*root, "data"), "attributes"), "primaryKey");
    const std::string key = JsonUtils::getString(primaryKey, "key");
    if (key.empty()) return Result<std::string>(Error::INVALID_RESPONSE);
    // A key that is not Base64 is no key: an empty psk would look like "none yet".
    const std::vector<char> bytes = base64Decode(key);
    if (bytes.empty()) return Result<std::string>(Error::INVALID_RESPONSE);
    return Result<std::string>(hexOf(bytes));
}

Result<OktuStorageInfo<OktuService::BaseInfo>> API::getBaseStorageInfo(const std::string& deviceId,
                                                                       const KX::CancellationCallback& cancel) const {
    const auto answer = get("/oktu/v1/-/devices/" + deviceId + "/storage", cancel);
    if (answer.isError()) return failed<OktuStorageInfo<OktuService::BaseInfo>>(answer);
    return parseStorageInfo<OktuService::BaseInfo>(*answer.value());
}

Result<OktuStorageInfo<OktuService::FullInfo>> API::getFullStorageInfo(const std::string& deviceId,
                                                                       const KX::CancellationCallback& cancel) const {
    const auto answer = get("/oktu/v1/-/devices/" + deviceId + "/services", cancel);
    if (answer.isError()) return failed<OktuStorageInfo<OktuService::FullInfo>>(answer);
    return parseStorageInfo<OktuService::FullInfo>(*answer.value());
}

std::string API::reservationBody(const OktuService::BaseInfo& entry, const std::string& storageVersion) {
    Json::Value body(Json::objectValue);
    body["reservedBytes"] = Json::UInt64(entry.allocatedBytes);
    body["numEntities"] = Json::UInt64(entry.numEntities);
    body["version"] = storageVersion;
    return writeCompactJson(body);
}

Result<OktuStorageInfo<OktuService::BaseInfo>> API::reserveOktuStorage(const std::string& deviceId,
                                                                       OktuService::BaseInfo entry,
                                                                       const std::string& storageVersion,
                                                                       const KX::CancellationCallback& cancel) const {
    Request request = makeRequest(Request::POST, "/oktu/v1/" + entry.serviceId + "/devices/" + deviceId + "/storage");
    const std::string body = reservationBody(entry, storageVersion);
    request.body.assign(body.begin(), body.end());
    const auto answer = perfromAuthorizedRequest(request, cancel);
    if (answer.isError()) return failed<OktuStorageInfo<OktuService::BaseInfo>>(answer);
    return parseStorageInfo<OktuService::BaseInfo>(*answer.value());
}

Result<UserInfo> API::getUserInfo(const KX::CancellationCallback& cancel) const {
    const auto answer = get("/1/user/-/profile.json", cancel);
    if (answer.isError()) return failed<UserInfo>(answer);
    const auto root = readBody(*answer.value());
    if (!root || !(root->isObject() || root->isNull())) return Result<UserInfo>(Error::INVALID_RESPONSE);
    const Json::Value user = KX::JsonUtils::getObject(*root, "user");
    if (user.empty()) return Result<UserInfo>(Error::INVALID_RESPONSE);
    return Result<UserInfo>(
        UserInfo(KX::JsonUtils::getString(user, "displayName"), KX::JsonUtils::getString(user, "encodedId")));
}

}  // namespace Site
