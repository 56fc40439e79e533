/*
 * Converts an XML property list into a tree of Value objects. readFile reads a bounded file and
 * hands its bytes to parse, which has pugixml build the document, finds the one value inside
 * <plist> and passes it to valueOf. From there valueOf, arrayOf and dictionaryOf call each other
 * down the tree, and scalarOf turns the text of each leaf into a typed value. Since that descent
 * is recursive, deeperThan has to run before it. The first error ends the conversion and is
 * returned instead of a partial tree.
 */
#include "common/ClientCommon/Formats/PropertyList.h"

#include <charconv>
#include <cstring>
#include <optional>

#include <pugixml.hpp>

#include "common/ClientCommon/Formats/BoundedRead.h"
#include "common/ClientCommon/Formats/PropertyListElement.h"
#include "common/ClientCommon/Formats/PropertyListScalar.h"
#include "common/Crypto/BlowCryptor/BlowCryptor.h"

namespace KX::PropertyList {
namespace {

// The added flag keeps text made only of white space when it is an element's sole child, so
// <string> </string> keeps its space while the indentation between elements is dropped.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;

platform::Error failure(Code code, std::string message) { return {kErrorDomain, code, std::move(message)}; }

platform::Error badValue(const pugi::xml_node& node, const char* why) {
    return failure(kBadValue, std::string("<") + node.name() + ">: " + why);
}

// Once one character that is not white space is found, the search from the back must succeed too,
// so the length cannot wrap.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// TEXT as a whole number of type T, with an optional "+" sign.
template <class T>
std::optional<T> numberOf(std::string_view text) {
    // std::from_chars takes a leading "-" but refuses "+".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    T value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text: "12 " and "12x" are refused, and so is a value out of
    // range for T.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Days from 1970-01-01 to the civil date Y-M-D (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    y -= m <= 2;
    // Division rounds toward zero, so negative years are shifted to round down: January of year 0
    // has y = -1 and lands in era -1 with yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March counts as month 0 and February as 11. The -3 wraps in unsigned arithmetic and still
    // gives the right month.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01, era is 4, yoe 369, doy 306 and doe
    // 135080; 584388 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ", the form property lists write.
std::optional<int64_t> dateOf(std::string_view text) {
    text = trimmed(text);
    // The length is tested first, which makes all the fixed offsets below valid.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // A field must be a number over its full width, else it is -1, which the range checks below
    // refuse along with any negative number.
    auto field = [&](std::size_t at, std::size_t length) -> int {
        int value = 0;
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + length, value);
        return ec == std::errc() && end == text.data() + at + length ? value : -1;
    };
    const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    // daysFromCivil answers in 64 bits, so the product is computed in 64 bits.
    // "1970-01-02T00:01:05Z" gives 86400 + 60 + 5 = 86465.
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
           minute * 60 + second;
}

std::optional<std::string> dataOf(std::string_view text) {
    std::string compact;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
    // An empty element is valid empty data. It has to be answered here, because below an empty
    // result is taken as a failure to decode.
    if (compact.empty()) return std::string();
    const std::vector<char> bytes = base64Decode(compact);
    if (bytes.empty()) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

bool isElement(const pugi::xml_node& node) { return node.type() == pugi::node_element; }

// Declared ahead because containers and the values in them convert each other recursively.
platform::Expected<Value> valueOf(const pugi::xml_node& node, unsigned depth, const Limits& limits);

platform::Expected<Value> arrayOf(const pugi::xml_node& node, unsigned depth, const Limits& limits) {
    Array items;
    for (const pugi::xml_node& child : node.children()) {
        if (!isElement(child)) continue;
        auto item = valueOf(child, depth + 1, limits);
        if (!item) return item.error();
        items.push_back(std::move(*item));
    }
    return Value{std::move(items)};
}

platform::Expected<Value> dictionaryOf(const pugi::xml_node& node, unsigned depth, const Limits& limits) {
    Dictionary entries;
    // Holds the key that waits for its value; while it is empty, the next element must be a <key>.
    std::optional<std::string> key;
    for (const pugi::xml_node& child : node.children()) {
        if (!isElement(child)) continue;
        if (!key) {
            if (std::strcmp(child.name(), "key") != 0) return badValue(child, "where a <key> belongs");
            if (!(key = textOfElement(child))) return badValue(child, "a key that is no text");
            continue;
        }
        auto value = valueOf(child, depth + 1, limits);
        if (!value) return value.error();
        // When a key occurs twice, the later value replaces the earlier one.
        entries.insert_or_assign(std::move(*key), std::move(*value));
        // Moving from the string leaves the optional set, so without the reset the next <key>
        // would be read as a value.
        key.reset();
    }
    if (key) return badValue(node, "a key without a value");
    return Value{std::move(entries)};
}

platform::Expected<Value> valueOf(const pugi::xml_node& node, unsigned depth, const Limits& limits) {
    if (depth > limits.maxDepth)
        return failure(kTooDeep, "nested deeper than " + std::to_string(limits.maxDepth) + " levels");
    const std::string_view name = node.name();
    if (name == "dict") return dictionaryOf(node, depth, limits);
    if (name == "array") return arrayOf(node, depth, limits);
    // Answered before the text is read, so whatever a <true> or <false> contains is ignored.
    if (name == "true" || name == "false") return Value{name == "true"};
    const std::optional<std::string> text = textOfElement(node);
    if (!text) return badValue(node, "holds elements");
    return scalarOf(name, *text);
}

// pugixml parses iteratively, but a document nested deeper than the limit
// must not reach our recursive conversion: count the depth on the way down
// without recursion first.
bool deeperThan(const pugi::xml_node& root, unsigned maxDepth) {
    unsigned depth = 0;
    pugi::xml_node node = root;
    while (node) {
        if (isElement(node) && node.first_child()) {
            node = node.first_child();
            // The 2 is slack, since <plist> itself and the text inside the deepest value add steps
            // of their own. This check only bounds the recursion; valueOf applies the exact limit.
            if (++depth > maxDepth + 2) return true;
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling, but never above root, so elements
        // beside root are not visited.
        while (node && !node.next_sibling() && node != root) {
            node = node.parent();
            --depth;
        }
        if (!node || node == root) break;
        node = node.next_sibling();
    }
    return false;
}

}  // namespace

// Strings keep their text untouched. Numbers allow no white space around them, while dates and
// data do.
platform::Expected<Value> scalarOf(std::string_view name, const std::string& text) {
    auto bad = [&](const char* why) { return failure(kBadValue, "<" + std::string(name) + ">: " + why); };
    if (name == "true" || name == "false") return Value{name == "true"};
    if (name == "string") return Value{text};
    if (name == "integer") {
        if (auto v = numberOf<int64_t>(text)) return Value{*v};
        return bad("not a 64-bit integer");
    }
    if (name == "real") {
        if (auto v = numberOf<double>(text)) return Value{*v};
        return bad("not a number");
    }
    if (name == "date") {
        if (auto v = dateOf(text)) return Value{Date{*v}};
        return bad("not a time of the form YYYY-MM-DDTHH:MM:SSZ");
    }
    if (name == "data") {
        if (auto v = dataOf(text)) return Value{Data{std::move(*v)}};
        return bad("not Base64");
    }
    return bad("unknown element");
}

// Joins the text and CDATA pieces in order: a<![CDATA[b]]>c gives "abc". An empty element gives
// "", and only a child element gives nothing.
std::optional<std::string> textOfElement(const pugi::xml_node& element) {
    std::string text;
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
        else if (child.type() == pugi::node_element)
            return std::nullopt;
    }
    return text;
}

// For an element the caller has already parsed. It counts as level 1, as the value inside <plist>
// does in parse.
platform::Expected<Value> valueOfElement(const pugi::xml_node& element, const Limits& limits) {
    if (deeperThan(element, limits.maxDepth))
        return failure(kTooDeep, "nested deeper than " + std::to_string(limits.maxDepth) + " levels");
    return valueOf(element, 1, limits);
}

// These lookups answer null for a missing key and never add an entry; for a key that is present,
// the value's own accessor decides.
const std::string* stringFor(const Dictionary& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found == dict.end() ? nullptr : found->second.string();
}
const int64_t* integerFor(const Dictionary& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found == dict.end() ? nullptr : found->second.integer();
}
const Array* arrayFor(const Dictionary& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found == dict.end() ? nullptr : found->second.array();
}
const Dictionary* dictionaryFor(const Dictionary& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found == dict.end() ? nullptr : found->second.dictionary();
}
bool isTrue(const Dictionary& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found != dict.end() && found->second.boolean() && *found->second.boolean();
}
// Not the opposite of isTrue: for a missing key or a value that is no boolean, both answer false.
bool isFalse(const Dictionary& dict, std::string_view key) {
    const auto found = dict.find(key);
    return found != dict.end() && found->second.boolean() && !*found->second.boolean();
}

platform::Expected<Value> parse(std::string_view bytes, const Limits& limits) {
    // Checked before pugixml builds its tree, so the limit also bounds the memory spent on
    // parsing.
    if (bytes.size() > limits.maxBytes)
        return failure(kTooLarge, "larger than " + std::to_string(limits.maxBytes) + " bytes");
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size(), kParseFlags);
    if (!parsed) return failure(kNotXml, std::string("not XML: ") + parsed.description());
    const pugi::xml_node plist = doc.document_element();
    // An empty node has the name "", so a document without a root element is refused here as well.
    if (std::strcmp(plist.name(), "plist") != 0) return failure(kNotPlist, "no <plist> element");
    if (deeperThan(plist, limits.maxDepth))
        return failure(kTooDeep, "nested deeper than " + std::to_string(limits.maxDepth) + " levels");
    pugi::xml_node top;
    for (const pugi::xml_node& child : plist.children()) {
        if (!isElement(child)) continue;
        // A set top means an earlier element was already taken as the value.
        if (top) return failure(kNotPlist, "<plist> holds more than one value");
        top = child;
    }
    if (!top) return failure(kNotPlist, "<plist> holds no value");
    // The values hold their own copies of the text, so the result outlives doc.
    return valueOf(top, 1, limits);
}

platform::Expected<Value> readFile(const std::string& path, const Limits& limits) {
    auto bytes = readBoundedFile(path, limits.maxBytes);
    if (!bytes) {
        // Only the size failure keeps a code of its own; every other read error becomes
        // kUnreadable, with its message passed on.
        const bool tooLarge = bytes.error().code == kFileTooLarge;
        return failure(tooLarge ? kTooLarge : kUnreadable, bytes.error().message);
    }
    return parse(*bytes, limits);
}

}  // namespace KX::PropertyList
