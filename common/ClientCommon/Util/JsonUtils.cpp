/*
 * Reads members and elements of JSON values, checking the type before the access, because jsoncpp
 * throws when a value can't be converted to the type asked for. Lookups by key go through
 * findMember(); text, booleans, objects and arrays are then filtered by get(), while the numeric
 * getters do their own range checks.
 */
#include "common/ClientCommon/Util/JsonUtils.h"

namespace KX {
namespace {

// Tests the stored type because jsoncpp's isInt() is also true for a real number such as 3.0,
// which getInt() must turn into 0.
bool isInteger(const Json::Value& v) { return v.type() == Json::intValue || v.type() == Json::uintValue; }

}  // namespace

const Json::Value* JsonUtils::findMember(const Json::Value& value, const std::string& key) {
    return value.isObject() ? value.find(key.data(), key.data() + key.size()) : nullptr;
}

std::string JsonUtils::getString(const Json::Value& value, const std::string& key) {
    return get<Json::stringValue>(value, key).asString();
}

std::string JsonUtils::getString(const Json::Value& value, Json::ArrayIndex index) {
    return get<Json::stringValue>(value, index).asString();
}

bool JsonUtils::getBool(const Json::Value& value, const std::string& key) {
    return get<Json::booleanValue>(value, key).asBool();
}

int JsonUtils::getInt(const Json::Value& value, const std::string& key) {
    const Json::Value* v = findMember(value, key);
    return v != nullptr && isInteger(*v) && v->isInt() ? v->asInt() : 0;
}

uint64_t JsonUtils::getUInt64(const Json::Value& value, const std::string& key) {
    const Json::Value* v = findMember(value, key);
    if (v == nullptr) return 0;
    bool number = isInteger(*v) || v->type() == Json::realValue;
    // isUInt64() rejects negative, fractional and too large numbers: 3.0 gives 3, while -1 and 2.5
    // give 0.
    return number && v->isUInt64() ? v->asUInt64() : 0;
}

Json::Value JsonUtils::getObject(const Json::Value& value, const std::string& key) {
    return get<Json::objectValue>(value, key);
}

Json::Value JsonUtils::getObject(const Json::Value& value, Json::ArrayIndex index) {
    return get<Json::objectValue>(value, index);
}

Json::Value JsonUtils::getArray(const Json::Value& value, const std::string& key) {
    return get<Json::arrayValue>(value, key);
}

Json::Value JsonUtils::getRaw(const Json::Value& value, const std::string& key) {
    const Json::Value* v = findMember(value, key);
    return v != nullptr ? *v : Json::Value();
}

}  // namespace KX
