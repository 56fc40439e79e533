#pragma once
// Helpers of the desktop layer: checked casts, typed access to the members of
// a JSON object (the desktop layer's dictionaries), collection functions and
// the file-system path of a URL.
//
// Guarantees: nothing here throws on odd input; a value of another type than
// the one asked for gives "none", never a conversion.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <json/value.h>

namespace KXUtils {

// OBJECT as a T when it is one (or derives from T); null otherwise, also for null.
template <typename T, typename U>
std::shared_ptr<T> castFrom(const std::shared_ptr<U>& object) {
    if constexpr (std::is_base_of_v<T, U>) {
        return object;
    } else {
        return std::dynamic_pointer_cast<T>(object);
    }
}
template <typename T, typename U>
T* castFrom(U* object) {
    if constexpr (std::is_base_of_v<T, U>) {
        return object;
    } else {
        return dynamic_cast<T*>(object);
    }
}

// The member KEY of the JSON object DICTIONARY when it is of TYPE; none when
// DICTIONARY is not an object, lacks KEY, or the member is of another type.
std::optional<Json::Value> valueForKeyWithClass(const Json::Value& dictionary, const std::string& key,
                                                Json::ValueType type);
std::optional<std::string> stringForKey(const Json::Value& dictionary, const std::string& key);
// A number (integer, unsigned or real) or a boolean, as JSON parsers deliver
// numbers; texts holding digits do not count.
std::optional<Json::Value> numberForKey(const Json::Value& dictionary, const std::string& key);
std::optional<Json::Value> arrayForKey(const Json::Value& dictionary, const std::string& key);
std::optional<Json::Value> dictionaryForKey(const Json::Value& dictionary, const std::string& key);

// The items in their order, each kept only at its first occurrence.
template <typename T>
std::vector<T> arrayWithoutDuplicates(const std::vector<T>& items) {
    std::unordered_set<T> seen;
    std::vector<T> out;
    out.reserve(items.size());
    for (const T& item : items) {
        if (seen.insert(item).second) out.push_back(item);
    }
    return out;
}

// Whether both hold the same items, order and repeats ignored.
template <typename T>
bool areArraysHaveSimilarItems(const std::vector<T>& array1, const std::vector<T>& array2) {
    return std::unordered_set<T>(array1.begin(), array1.end()) == std::unordered_set<T>(array2.begin(), array2.end());
}
// Both absent counts as similar; only one absent does not.
template <typename T>
bool areArraysHaveSimilarItems(const std::vector<T>* array1, const std::vector<T>* array2) {
    if (array1 == array2) return true;
    if (array1 == nullptr || array2 == nullptr) return false;
    return areArraysHaveSimilarItems(*array1, *array2);
}

// The longest path filesystemRepresentationStdString() gives (PATH_MAX less
// its terminating zero).
inline constexpr std::size_t kMaxFilesystemPathLength = 4095;

// The file-system path of a "file:" URL, percent escapes decoded; the empty
// text for any other URL, a path holding a zero byte, or a path longer than
// kMaxFilesystemPathLength.
std::string filesystemRepresentationStdString(const std::string& url);

}  // namespace KXUtils
