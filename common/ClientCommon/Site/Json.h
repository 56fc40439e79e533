#pragma once
// Reading and writing the JSON texts of the web API and of its stored records.
//
// Guarantees: nothing here throws (jsoncpp's exceptions and std::bad_alloc
// are caught and reported as failure); a text longer than kMaxJsonText is not
// read at all.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Site {

// Bodies and stored texts above this size are refused unread.
inline constexpr std::size_t kMaxJsonText = 4 * 1024 * 1024;

// TEXT read by the one JSON reader (KX::readJson) into OUT; false (OUT null)
// when it does not read, nests too deeply or is too long.
bool readJson(std::string_view text, Json::Value& out);

// VALUE written compactly: no white space, members in byte-wise key order,
// one line feed at the end ("null\n" for a null value).
std::string writeCompactJson(const Json::Value& value);

// The unsigned 64-bit member KEY of OBJECT: 0 when missing or null; none when
// present but not convertible (negative, fraction out of range, text, array,
// object).
std::optional<uint64_t> readUInt64(const Json::Value& object, const std::string& key);

}  // namespace Site
