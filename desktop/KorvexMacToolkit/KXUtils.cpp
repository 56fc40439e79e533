/*
 * Looks up typed members of JSON objects and turns file URLs into length-checked paths. The
 * lookups go through memberOf, whose null for a missing key or a non-object becomes "none" in the
 * caller, and what they return is a copy independent of the dictionary.
 */
#include "desktop/KorvexMacToolkit/KXUtils.h"

#include "desktop/KorvexMacToolkit/URLHelper.h"

namespace KXUtils {
namespace {

const Json::Value* memberOf(const Json::Value& dictionary, const std::string& key) {
    // The type test must come first, since JsonCpp's find raises an error on values such as arrays
    // or strings.
    return dictionary.isObject() ? dictionary.find(key.data(), key.data() + key.size()) : nullptr;
}

}  // namespace

std::optional<Json::Value> valueForKeyWithClass(const Json::Value& dictionary, const std::string& key,
                                                Json::ValueType type) {
    const Json::Value* member = memberOf(dictionary, key);
    // The type must match exactly: an intValue member is not given out for uintValue.
    if (member == nullptr || member->type() != type) return std::nullopt;
    return *member;
}

std::optional<std::string> stringForKey(const Json::Value& dictionary, const std::string& key) {
    const Json::Value* member = memberOf(dictionary, key);
    if (member == nullptr || !member->isString()) return std::nullopt;
    return member->asString();
}

std::optional<Json::Value> numberForKey(const Json::Value& dictionary, const std::string& key) {
    const Json::Value* member = memberOf(dictionary, key);
    if (member == nullptr) return std::nullopt;
    switch (member->type()) {
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
        case Json::booleanValue: return *member;
        default: return std::nullopt;
    }
}

std::optional<Json::Value> arrayForKey(const Json::Value& dictionary, const std::string& key) {
    return valueForKeyWithClass(dictionary, key, Json::arrayValue);
}

std::optional<Json::Value> dictionaryForKey(const Json::Value& dictionary, const std::string& key) {
    return valueForKeyWithClass(dictionary, key, Json::objectValue);
}

std::string filesystemRepresentationStdString(const std::string& url) {
    std::optional<std::string> path = URLHelper::filePathFromFileURL(url);
    // An over-long path is refused rather than cut, because a cut path would name another file.
    if (!path || path->size() > kMaxFilesystemPathLength) return {};
    return *path;
}

}  // namespace KXUtils
