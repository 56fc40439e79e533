#pragma once
// Typed getters over jsoncpp values that never throw: a member (looked up
// only when the value is an object) or an element (only when it is an array)
// of another type than the one asked for, or out of the asked type's range,
// gives the empty value of that type (empty text, false, 0, empty object,
// empty array, null).

#include <json/value.h>

#include <cstdint>
#include <string>

namespace KX {

class JsonUtils {
public:
    static std::string getString(const Json::Value& value, const std::string& key);
    static std::string getString(const Json::Value& value, Json::ArrayIndex index);
    static bool getBool(const Json::Value& value, const std::string& key);
    // An integer in the range of int; 0 for anything else (also real numbers).
    static int getInt(const Json::Value& value, const std::string& key);
    // A non-negative integer that fits in 64 bits, or a real number with an
    // integral value in that range; 0 for anything else.
    static uint64_t getUInt64(const Json::Value& value, const std::string& key);
    static Json::Value getObject(const Json::Value& value, const std::string& key);
    static Json::Value getObject(const Json::Value& value, Json::ArrayIndex index);
    static Json::Value getArray(const Json::Value& value, const std::string& key);
    // The member unchanged; null when VALUE is not an object or lacks it.
    static Json::Value getRaw(const Json::Value& value, const std::string& key);

    // The member or element when it is of TYPE, else an empty value of TYPE.
    template <Json::ValueType Type>
    static Json::Value get(const Json::Value& value, const std::string& key) {
        const Json::Value* found = findMember(value, key);
        return found != nullptr && found->type() == Type ? *found : Json::Value(Type);
    }
    template <Json::ValueType Type>
    static Json::Value get(const Json::Value& value, Json::ArrayIndex index) {
        if (!value.isArray() || index >= value.size()) return Json::Value(Type);
        const Json::Value& found = value[index];
        return found.type() == Type ? found : Json::Value(Type);
    }

private:
    // The member KEY of VALUE when VALUE is an object holding it, else null.
    static const Json::Value* findMember(const Json::Value& value, const std::string& key);
};

}  // namespace KX
