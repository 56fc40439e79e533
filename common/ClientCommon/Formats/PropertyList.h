#pragma once
// The reader of XML property lists (<plist version="1.0"> holding one value):
// dict, array, string, integer, real, true, false, date and data. The one
// reader of the product's plists written by other programs.
//
// Guarantees:
// - Nothing throws but std::bad_alloc; input of any bytes answers a value or
//   an error (domain kErrorDomain), never a crash or a hang.
// - Bounded: input longer than Limits::maxBytes is refused before it is
//   parsed, nesting deeper than Limits::maxDepth is refused, and the work is
//   linear in the input's size.
// - Strict: a value element that does not parse (an integer out of range, a
//   date that is no ISO 8601 time, data that is no Base64, a key without a
//   value, an unknown element) makes the whole list an error; callers then
//   see no half-read list.
// - In a dictionary a repeated key keeps its last value.
// - Any thread; no state is shared between calls.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Expected.h"

namespace KX::PropertyList {

inline constexpr const char* kErrorDomain = "KX.PropertyList";
enum Code {
    kTooLarge = 1,    // more bytes than Limits::maxBytes
    kNotXml = 2,      // not well-formed XML
    kNotPlist = 3,    // XML, but no <plist> holding one value
    kTooDeep = 4,     // nested deeper than Limits::maxDepth
    kBadValue = 5,    // an element that is no valid value (the message names it)
    kUnreadable = 6,  // the file cannot be opened or read, or is not a regular file
};

struct Limits {
    std::size_t maxBytes = 256u << 20;
    unsigned maxDepth = 64;
};

// A <date>: seconds since 1970-01-01T00:00:00Z.
struct Date {
    int64_t secondsSince1970 = 0;
    bool operator==(const Date&) const = default;
};
// A <data>: its decoded bytes.
struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
};

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

struct Value {
    std::variant<std::string, int64_t, double, bool, Date, Data, Array, Dictionary> content;

    // The value when it has that type; null (or no value) for any other type,
    // so that a missing key and a key of the wrong type read alike.
    const std::string* string() const { return std::get_if<std::string>(&content); }
    const int64_t* integer() const { return std::get_if<int64_t>(&content); }
    const double* real() const { return std::get_if<double>(&content); }
    const bool* boolean() const { return std::get_if<bool>(&content); }
    const Date* date() const { return std::get_if<Date>(&content); }
    const Data* data() const { return std::get_if<Data>(&content); }
    const Array* array() const { return std::get_if<Array>(&content); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&content); }

    bool operator==(const Value&) const = default;
};

// Typed look-ups in DICT: null when KEY is missing or of another type.
const std::string* stringFor(const Dictionary& dict, std::string_view key);
const int64_t* integerFor(const Dictionary& dict, std::string_view key);
const Array* arrayFor(const Dictionary& dict, std::string_view key);
const Dictionary* dictionaryFor(const Dictionary& dict, std::string_view key);
// True only for a <true/> under KEY.
bool isTrue(const Dictionary& dict, std::string_view key);
// False only for a <false/> under KEY.
bool isFalse(const Dictionary& dict, std::string_view key);

// The single value of the property list in BYTES.
platform::Expected<Value> parse(std::string_view bytes, const Limits& limits = {});
// The same for the regular file at PATH (its size is checked before it is read).
platform::Expected<Value> readFile(const std::string& path, const Limits& limits = {});

}  // namespace KX::PropertyList
