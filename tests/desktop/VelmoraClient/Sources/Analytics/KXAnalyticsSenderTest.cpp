/*
 * Checks which JSON values may serve as event properties: an object passes, even an empty one,
 * while non-finite numbers, broken UTF-8, deep nesting and other root types fail.
 */
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalyticsSender.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

TEST(AnalyticsNamesTest, WhatJSONCanRepresent) {
    Json::Value object(Json::objectValue);
    object["name"] = "Ünïcode";
    object["list"].append(1.5);
    EXPECT_TRUE(KXAnalyticsSender::isValidJSONObject(object));
    EXPECT_TRUE(KXAnalyticsSender::isValidJSONObject(Json::Value(Json::objectValue)));

    // Each bad object below except the nested one is a copy of the accepted one with a single
    // defect.
    Json::Value nan = object;
    nan["list"].append(std::nan(""));
    Json::Value infinite = object;
    infinite["deep"]["deeper"] = std::numeric_limits<double>::infinity();
    Json::Value badText = object;
    badText["text"] = std::string("\xff\xfe", 2);
    Json::Value badKey = object;
    // 0xC3 starts a two-byte character whose second byte is missing.
    badKey[std::string("\xc3", 1)] = 1;
    Json::Value tooDeep(Json::objectValue);
    Json::Value* at = &tooDeep;
    // Indexing a null value turns it into an object, so each pass adds one level.
    for (int i = 0; i < 100; ++i) at = &(*at)["x"];
    for (const Json::Value& invalid :
         {nan, infinite, badText, badKey, tooDeep, Json::Value("text"), Json::Value(Json::arrayValue), Json::Value()})
        EXPECT_FALSE(KXAnalyticsSender::isValidJSONObject(invalid)) << invalid.toStyledString();
}
