/*
 * Checks that the JsonUtils getters turn each mismatch into an empty value of the type asked for:
 * an empty string, false, 0, an empty object or array, or null from getRaw. The first test runs
 * one document through every getter by key, and the second mixes up keys and indexes. Callers can
 * therefore read foreign JSON without testing types first, but they cannot tell a missing member
 * from an empty one, except through getRaw.
 */
#include "common/ClientCommon/Util/JsonUtils.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using KX::JsonUtils;

namespace {

// A parse error is recorded as a test failure but does not stop the test, so the checks that
// follow may then fail as well.
Json::Value parse(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

}  // namespace

// Each member of this document is asked for with every getter: a value of
// the wrong type or out of range gives the empty value, never an exception.
TEST(JsonUtils, GettersCheckTypeAndRange) {
    // The numbers sit at the edges of the types: big is above the int maximum of 2147483647 but
    // fits 64 bits, huge is 2^64 - 1 and tooHuge is one more.
    const Json::Value doc = parse(R"({
        "text": "5", "five": 5, "negative": -5, "big": 3000000000, "huge": 18446744073709551615,
        "tooHuge": 18446744073709551616, "real": 2.5, "wholeReal": 7.0, "flag": true,
        "object": {"a": 1}, "array": [1, 2], "null": null, "intMax": 2147483647, "intMin": -2147483648
    })");
    struct Case {
        const char* key;
        std::string string;
        bool boolean;
        int integer;
        uint64_t unsigned64;
        bool isObject;
        bool isArray;
    };
    // Nothing is converted between types: the text "5" is no number and five is no string. The
    // whole real 7.0 is the odd one, read as 7 by getUInt64 but as 0 by getInt. The lowest int is
    // written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"text", "5", false, 0, 0, false, false},
        {"five", "", false, 5, 5, false, false},
        {"negative", "", false, -5, 0, false, false},
        {"big", "", false, 0, 3000000000ULL, false, false},
        {"huge", "", false, 0, 18446744073709551615ULL, false, false},
        {"tooHuge", "", false, 0, 0, false, false},
        {"real", "", false, 0, 0, false, false},
        {"wholeReal", "", false, 0, 7, false, false},
        {"flag", "", true, 0, 0, false, false},
        {"object", "", false, 0, 0, true, false},
        {"array", "", false, 0, 0, false, true},
        {"null", "", false, 0, 0, false, false},
        {"missing", "", false, 0, 0, false, false},
        {"intMax", "", false, 2147483647, 2147483647, false, false},
        {"intMin", "", false, -2147483647 - 1, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(JsonUtils::getString(doc, c.key), c.string);
        EXPECT_EQ(JsonUtils::getBool(doc, c.key), c.boolean);
        EXPECT_EQ(JsonUtils::getInt(doc, c.key), c.integer);
        EXPECT_EQ(JsonUtils::getUInt64(doc, c.key), c.unsigned64);
        Json::Value object = JsonUtils::getObject(doc, c.key);
        EXPECT_TRUE(object.isObject());
        // The object and the array in the document both have content, so an empty result can only
        // be the default.
        EXPECT_EQ(object.empty(), !c.isObject);
        Json::Value array = JsonUtils::getArray(doc, c.key);
        EXPECT_TRUE(array.isArray());
        EXPECT_EQ(array.empty(), !c.isArray);
        // getRaw passes a member on whatever its type; a missing one gives null, the same as a
        // member that is null.
        EXPECT_EQ(JsonUtils::getRaw(doc, c.key), doc.isMember(c.key) ? doc[c.key] : Json::Value());
    }
}

TEST(JsonUtils, KeysOnlyOnObjectsIndexesOnlyOnArrays) {
    const Json::Value array = parse(R"(["a", 1, {"k": "v"}])");
    const Json::Value object = parse(R"({"0": "zero"})");
    EXPECT_EQ(JsonUtils::getString(array, 0), "a");
    EXPECT_EQ(JsonUtils::getString(array, 1), "");
    // An index past the end reads as empty, like a wrong type.
    EXPECT_EQ(JsonUtils::getString(array, 9), "");
    EXPECT_EQ(JsonUtils::getObject(array, 2)["k"].asString(), "v");
    EXPECT_TRUE(JsonUtils::getObject(array, 0).empty());
    // The key "0" is not taken as index 0, and further down index 0 is not taken as the key "0",
    // although that member exists.
    EXPECT_EQ(JsonUtils::getString(array, "0"), "");
    EXPECT_EQ(JsonUtils::getInt(array, "1"), 0);
    EXPECT_TRUE(JsonUtils::getRaw(array, "0").isNull());
    EXPECT_EQ(JsonUtils::getString(object, 0), "");
    EXPECT_TRUE(JsonUtils::getObject(object, 0).empty());
    // JsonCpp itself treats a lookup by key in a string or a number as an error, so the getters
    // must check the container before they look inside.
    for (const Json::Value& scalar : {Json::Value("text"), Json::Value(3), Json::Value()}) {
        EXPECT_EQ(JsonUtils::getString(scalar, "k"), "");
        EXPECT_EQ(JsonUtils::getString(scalar, 0), "");
        EXPECT_EQ(JsonUtils::getUInt64(scalar, "k"), 0u);
    }
}
