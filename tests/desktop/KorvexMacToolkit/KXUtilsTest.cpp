/*
 * Checks the collection, cast, JSON and file-path helpers of KXUtils. Each group pairs inputs that
 * must succeed with near misses that must fail softly, giving nullptr, nullopt, false or an empty
 * string. The casts run on a small local class hierarchy and the JSON checks on one mixed
 * dictionary.
 */
#include "desktop/KorvexMacToolkit/KXUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(KXUtils, Collections) {
    // The first occurrence of a value keeps its place, so the later 3 and 1 are dropped and
    // nothing is sorted.
    EXPECT_EQ(KXUtils::arrayWithoutDuplicates(std::vector<int>{3, 1, 3, 2, 1}), (std::vector<int>{3, 1, 2}));
    // Order and repeats do not matter: both sides hold just the values 1 and 2.
    EXPECT_TRUE(KXUtils::areArraysHaveSimilarItems(std::vector<int>{1, 2, 2}, std::vector<int>{2, 1}));
    EXPECT_FALSE(KXUtils::areArraysHaveSimilarItems(std::vector<int>{1, 2}, std::vector<int>{1}));
}

namespace {
// The virtual destructor makes Base polymorphic, which a run-time checked cast down from it needs.
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base {};
struct Other : Base {};
}  // namespace

TEST(KXUtils, CastsTypedMembersAndFilePaths) {
    std::shared_ptr<Base> derived = std::make_shared<Derived>();
    std::shared_ptr<Base> other = std::make_shared<Other>();
    EXPECT_EQ(KXUtils::castFrom<Derived>(derived).get(), derived.get());
    EXPECT_EQ(KXUtils::castFrom<Derived>(other), nullptr);
    EXPECT_EQ(KXUtils::castFrom<Derived>(std::shared_ptr<Base>()), nullptr);
    EXPECT_EQ(KXUtils::castFrom<Base>(derived.get()), derived.get());
    EXPECT_EQ(KXUtils::castFrom<Other>(static_cast<Base*>(nullptr)), nullptr);

    Json::Value dict(Json::objectValue);
    dict["name"] = "Run";
    dict["count"] = 3;
    dict["ratio"] = 0.5;
    dict["on"] = true;
    dict["list"] = Json::Value(Json::arrayValue);
    dict["sub"]["a"] = 1;
    EXPECT_EQ(KXUtils::stringForKey(dict, "name"), "Run");
    // The integer 3 is not turned into the text "3"; a wrong type gives the same result as a
    // missing key.
    EXPECT_EQ(KXUtils::stringForKey(dict, "count"), std::nullopt);
    EXPECT_EQ(KXUtils::stringForKey(dict, "missing"), std::nullopt);
    EXPECT_EQ(KXUtils::numberForKey(dict, "count")->asInt(), 3);
    EXPECT_DOUBLE_EQ(KXUtils::numberForKey(dict, "ratio")->asDouble(), 0.5);
    EXPECT_TRUE(KXUtils::numberForKey(dict, "on").has_value());
    EXPECT_EQ(KXUtils::numberForKey(dict, "name"), std::nullopt);  // digits in text do not count
    EXPECT_TRUE(KXUtils::arrayForKey(dict, "list").has_value());
    EXPECT_EQ(KXUtils::arrayForKey(dict, "sub"), std::nullopt);
    EXPECT_EQ((*KXUtils::dictionaryForKey(dict, "sub"))["a"].asInt(), 1);
    EXPECT_EQ(KXUtils::dictionaryForKey(dict, "list"), std::nullopt);
    EXPECT_EQ(KXUtils::valueForKeyWithClass(dict, "on", Json::booleanValue), Json::Value(true));
    for (const Json::Value& notADictionary : {Json::Value(Json::arrayValue), Json::Value("name"), Json::Value()}) {
        EXPECT_EQ(KXUtils::stringForKey(notADictionary, "name"), std::nullopt);
        EXPECT_EQ(KXUtils::numberForKey(notADictionary, "count"), std::nullopt);
    }

    std::vector<int> a{1, 2, 2}, b{2, 1};
    EXPECT_TRUE(KXUtils::areArraysHaveSimilarItems(&a, &b));
    // A bare nullptr gives the template nothing to deduce, hence the explicit int.
    EXPECT_TRUE(KXUtils::areArraysHaveSimilarItems<int>(nullptr, nullptr));
    EXPECT_FALSE(KXUtils::areArraysHaveSimilarItems<int>(&a, nullptr));

    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("file:///home/u/Music/a%20b.mp3"), "/home/u/Music/a b.mp3");
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("https://h/x"), "");
    // Decoding %00 gives a zero byte, at which C file calls would stop and see "/a".
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("file:///a%00b"), "");
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString(std::string("file:///a\0b", 11)), "");
    // Paths as long as Linux allows are kept (more than the 1023 bytes of the
    // old fixed buffer); longer ones give the empty text.
    const std::string longPath = "/" + std::string(KXUtils::kMaxFilesystemPathLength - 1, 'p');
    // The slash plus kMaxFilesystemPathLength - 1 letters is exactly the limit; the next check is
    // one byte over.
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("file://" + longPath), longPath);
    EXPECT_EQ(KXUtils::filesystemRepresentationStdString("file://" + longPath + "p"), "");
}
