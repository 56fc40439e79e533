#pragma once
// The JSON texts of the web API and of its stored records: the most a text
// may have (read with the one JSON reader, KX::readJson, bounded by it),
// written compactly, and their numbers read.
//
// Guarantees: nothing here throws (jsoncpp's exceptions and std::bad_alloc
// are caught and reported as failure).

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Site {

// Bodies and stored texts above this size are refused unread (the bound
// callers give KX::readJson).
inline constexpr std::size_t kMaxJsonText = 4 * 1024 * 1024;

// VALUE written compactly: no white space, members in byte-wise key order,
// one line feed at the end ("null\n" for a null value).
std::string writeCompactJson(const Json::Value& value);

// The unsigned 64-bit member KEY of OBJECT: 0 when missing or null; none when
// present but not convertible (negative, fraction out of range, text, array,
// object).
std::optional<uint64_t> readUInt64(const Json::Value& object, const std::string& key);

}  // namespace Site
