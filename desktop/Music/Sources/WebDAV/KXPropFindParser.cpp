#include "desktop/Music/Sources/WebDAV/KXPropFindParser.h"

#include "common/ClientCommon/Util/HexDigits.h"

#include <pugixml.hpp>

#include <array>
#include <cstring>
#include <strings.h>
#include <limits>

using WebDav::Error;
using WebDav::PropertyID;

namespace {

// True when TEXT is valid UTF-8 without zero bytes. Runs of ASCII are
// checked eight bytes at a time.
bool isCleanUtf8(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;
    size_t i = 0;
    while (i < text.size()) {
        if (i + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            // No byte at or above 0x80 and none zero.
            if ((word & kHighBits) == 0 && ((word - kOnes) & ~word & kHighBits) == 0) {
                i += 8;
                continue;
            }
        }
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t min = 0, value = 0;
        if (c == 0) {
            return false;
        } else if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, min = 0x80, value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, min = 0x800, value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, min = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            value = (value << 6) | (d & 0x3F);
        }
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Percent escapes of TEXT decoded into OUT; false when an escape is
// malformed or the result is not clean UTF-8 (see isCleanUtf8).
bool decodeInto(std::string_view text, std::string& out) {
    out.clear();
    size_t i = 0;
    for (;;) {
        const size_t percent = text.find('%', i);
        out.append(text.data() + i, (percent == std::string_view::npos ? text.size() : percent) - i);
        if (percent == std::string_view::npos) break;
        const int byte = KX::percentEscapeValue(text, percent);
        if (byte < 0) return false;
        out.push_back(static_cast<char>(byte));
        i = percent + 3;
    }
    return isCleanUtf8(out);
}

// The 1-based index of the three letters at NAME in TABLE (names of three
// letters each, NAMES of them); 0 for none.
int indexOfName(const char* name, const char* table, int names) {
    for (int k = 0; k < names; ++k)
        if (std::memcmp(name, table + 3 * k, 3) == 0) return k + 1;
    return 0;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The COUNT digits at TEXT as a number; false when one is not a digit.
bool readDigits(const char* text, size_t count, int& value) {
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Characters of names in the plain form: 2 may begin a name (ASCII letters
// and '_'), 1 may follow (also digits, ':', '-', '.').
constexpr std::array<uint8_t, 256> kNameChars = [] {
    std::array<uint8_t, 256> table{};
    for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = 2;
    table['_'] = 2;
    for (int c = '0'; c <= '9'; ++c) table[c] = 1;
    table[':'] = table['-'] = table['.'] = 1;
    return table;
}();

bool isNameStart(char c) { return kNameChars[static_cast<unsigned char>(c)] == 2; }
bool isNameChar(char c) { return kNameChars[static_cast<unsigned char>(c)] != 0; }
// White space of the plain form (a carriage return is not plain).
bool isPlainSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

const char* skipSpace(const char* p, const char* end) {
    while (p < end && isPlainSpace(*p)) ++p;
    return p;
}

// TEXT with its references to the five predefined entities replaced, in
// OUT; false for any other '&' (a character reference, an unknown or
// unfinished name), which the plain form does not take.
bool unescapeInto(std::string_view text, std::string& out) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    out.clear();
    for (size_t i = 0;;) {
        const size_t amp = text.find('&', i);
        out.append(text.data() + i, (amp == std::string_view::npos ? text.size() : amp) - i);
        if (amp == std::string_view::npos) return true;
        bool known = false;
        for (const auto& [name, c] : kEntities) {
            if (text.substr(amp, name.size()) == name) {
                out.push_back(c);
                i = amp + name.size();
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
}

// The end of the XML declaration at the body's start ("<?xml ...?>"), when
// it names no encoding or UTF-8; null for anything else.
const char* plainDeclarationEnd(const char* p, const char* end) {
    const std::string_view rest(p, static_cast<size_t>(end - p));
    if (rest.substr(0, 6) != "<?xml ") return nullptr;
    const size_t close = rest.find("?>");
    if (close == std::string_view::npos) return nullptr;
    const std::string_view inside = rest.substr(6, close - 6);
    for (char c : inside)
        if (c == '<' || c == '&' || c == '\r' || c == '\0') return nullptr;
    if (const size_t at = inside.find("encoding"); at != std::string_view::npos) {
        const char* q = skipSpace(inside.data() + at + 8, inside.data() + inside.size());
        if (q == inside.data() + inside.size() || *q != '=') return nullptr;
        q = skipSpace(q + 1, inside.data() + inside.size());
        if (inside.data() + inside.size() - q < 7 || (*q != '"' && *q != '\'') || q[6] != *q) return nullptr;
        if (strncasecmp(q + 1, "utf-8", 5) != 0) return nullptr;
    }
    return p + close + 2;
}

}  // namespace

KXPropFindParser::KXPropFindParser(std::string rootPath, const uint8_t* body, size_t size)
    : rootPath_(WebDav::Path::makeValidPath(rootPath)), body_(body), size_(size) {
    if (rootPath_ == "/") rootPath_.clear();
}

void KXPropFindParser::reset() {
    items_.clear();
    currentItem_ = WebDav::PropertySet();
    firstPiece_ = std::string_view();
    joinedText_.clear();
    collecting_ = false;
    inResponseType_ = false;
}

KXPropFindParser::ParseResult KXPropFindParser::parse() {
    reset();
    if (size_ > kMaxBodySize || (!body_ && size_ != 0)) return Error(Error::HTTP_STATUS_ERROR);
    if (readPlain()) return std::move(items_);
    reset();

    pugi::xml_document document;
    // Predefined entities and character references only; the document type
    // is skipped, never read. An element's first text, when it comes before
    // any child, is kept as the element's value rather than as a node of its
    // own: the same text in the same order, with fewer nodes to make and walk.
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_embed_pcdata;
    const pugi::xml_parse_result parsed = document.load_buffer(body_, size_, options, pugi::encoding_auto);
    if (!parsed || !document.document_element()) return Error(Error::HTTP_STATUS_ERROR);
    if (!walk(document)) return Error(Error::HTTP_STATUS_ERROR);
    return std::move(items_);
}

bool KXPropFindParser::readPlain() {
    const char* p = reinterpret_cast<const char*>(body_);
    const char* const end = p + size_;
    if (const char* declared = plainDeclarationEnd(p, end)) p = declared;
    // The open elements' names and kinds, innermost last.
    std::vector<std::string_view> names;
    std::vector<int8_t> kinds;
    bool rootSeen = false;
    while (p < end) {
        if (*p != '<') {
            const auto* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
            const char* textEnd = lt ? lt : end;
            bool blank = true, escaped = false;
            for (const char* q = p; q < textEnd; ++q) {
                if (*q == '\r' || *q == '\0') return false;
                escaped = escaped || *q == '&';
                blank = blank && isPlainSpace(*q);
            }
            // White space alone is no text; other text belongs inside the root.
            if (!blank) {
                if (names.empty()) return false;
                const std::string_view text(p, static_cast<size_t>(textEnd - p));
                if (!escaped) {
                    characters(text);
                } else {
                    if (!unescapeInto(text, unescaped_)) return false;
                    copiedCharacters(unescaped_);
                }
            }
            p = textEnd;
            continue;
        }
        if (end - p < 2) return false;
        if (p[1] == '/') {
            if (names.empty()) return false;
            const std::string_view name = names.back();
            const char* q = p + 2;
            if (static_cast<size_t>(end - q) < name.size() || std::memcmp(q, name.data(), name.size()) != 0)
                return false;
            q = skipSpace(q + name.size(), end);
            if (q == end || *q != '>') return false;
            endElement(kinds.back());
            names.pop_back();
            kinds.pop_back();
            p = q + 1;
            continue;
        }
        // A start tag: one root, no comment, instruction, section or type.
        if (rootSeen && names.empty()) return false;
        const char* q = p + 1;
        if (!isNameStart(*q)) return false;
        const char* local = q;
        for (; q < end && isNameChar(*q); ++q)
            if (*q == ':') local = q + 1;
        const std::string_view name(p + 1, static_cast<size_t>(q - p - 1));
        const std::string_view localName(local, static_cast<size_t>(q - local));
        bool empty = false;
        for (;;) {
            const char* r = skipSpace(q, end);
            if (r == end) return false;
            if (*r == '>') {
                q = r + 1;
                break;
            }
            if (*r == '/') {
                if (end - r < 2 || r[1] != '>') return false;
                empty = true;
                q = r + 2;
                break;
            }
            // An attribute, after white space: NAME = "VALUE" or 'VALUE'.
            if (r == q || !isNameStart(*r)) return false;
            while (r < end && isNameChar(*r)) ++r;
            r = skipSpace(r, end);
            if (r == end || *r != '=') return false;
            r = skipSpace(r + 1, end);
            if (r == end || (*r != '"' && *r != '\'')) return false;
            const char quote = *r++;
            // The value is not read: an entity in it changes nothing.
            for (; r < end && *r != quote; ++r)
                if (*r == '<' || *r == '\r' || *r == '\0') return false;
            if (r == end) return false;
            q = r + 1;
        }
        if (names.size() >= kMaxDepth) return false;
        const int8_t kind = kindOfLocalName(localName);
        startElement(kind);
        rootSeen = true;
        if (empty) {
            endElement(kind);
        } else {
            names.push_back(name);
            kinds.push_back(kind);
        }
        p = q;
    }
    return rootSeen && names.empty();
}

bool KXPropFindParser::walk(const pugi::xml_node& document) {
    // The kind of each open element, by depth (the document's own children
    // are at depth 1).
    std::array<int8_t, kMaxDepth + 1> kinds{};
    unsigned depth = 1;
    pugi::xml_node node = document.first_child();
    while (node) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_element) {
            if (depth > kMaxDepth) return false;
            const int8_t kind = kindOf(node.name());
            startElement(kind);
            kinds[depth] = kind;
            if (const char* text = node.value(); *text) characters(text);
            if (const pugi::xml_node child = node.first_child()) {
                node = child;
                ++depth;
                continue;
            }
            endElement(kind);
        } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            characters(node.value());
        }
        // On to the next node in document order, ending the elements left.
        pugi::xml_node next = node.next_sibling();
        while (!next) {
            node = node.parent();
            if (--depth == 0) return true;
            endElement(kinds[depth]);
            next = node.next_sibling();
        }
        node = next;
    }
    return true;
}

int8_t KXPropFindParser::kindOf(const char* qualifiedName) { return kindOf(std::string_view(qualifiedName)); }

int8_t KXPropFindParser::kindOf(std::string_view qualifiedName) {
    // The local name begins after the last colon.
    const size_t colon = qualifiedName.rfind(':');
    return kindOfLocalName(colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1));
}

int8_t KXPropFindParser::kindOfLocalName(std::string_view name) {
    switch (name.size()) {
        case 4: return name == "href" ? int8_t(PropertyID::HREF) : int8_t(kOther);
        case 8: return name == "response" ? int8_t(kResponse) : int8_t(kOther);
        case 10: return name == "collection" ? int8_t(kCollection) : int8_t(kOther);
        case 12:
            if (name == "resourcetype") return int8_t(PropertyID::RESOURCE_TYPE);
            return name == "creationdate" ? int8_t(PropertyID::CREATION_DATE) : int8_t(kOther);
        case 14: return name == "getcontenttype" ? int8_t(PropertyID::CONTENT_TYPE) : int8_t(kOther);
        case 15: return name == "getlastmodified" ? int8_t(PropertyID::LAST_MODIFIED) : int8_t(kOther);
        case 16:
            if (name == "getcontentlength") return int8_t(PropertyID::CONTENT_LENGTH);
            return name == "quota-used-bytes" ? int8_t(PropertyID::QUOTA_USED_BYTES) : int8_t(kOther);
        case 21: return name == "quota-available-bytes" ? int8_t(PropertyID::QUOTA_AVAILABLE_BYTES) : int8_t(kOther);
        default: return kOther;
    }
}

void KXPropFindParser::startElement(int8_t kind) {
    firstPiece_ = std::string_view();
    joinedText_.clear();
    // Only properties read their text; any other start still ends the
    // collecting of its parent's.
    collecting_ = kind >= PropertyID::HREF && kind <= PropertyID::QUOTA_USED_BYTES;
    if (kind == kResponse) {
        currentItem_ = WebDav::PropertySet();
    } else if (kind == PropertyID::RESOURCE_TYPE) {
        inResponseType_ = true;
    }
}

void KXPropFindParser::characters(std::string_view text) {
    if (!collecting_ || text.empty()) return;
    // The document outlives the walk: a single piece is read where it stands.
    if (firstPiece_.empty() && joinedText_.empty()) {
        firstPiece_ = text;
        return;
    }
    copiedCharacters(text);
}

void KXPropFindParser::copiedCharacters(std::string_view text) {
    if (!collecting_ || text.empty()) return;
    if (joinedText_.empty()) joinedText_.assign(firstPiece_);
    joinedText_.append(text);
}

void KXPropFindParser::endElement(int8_t kind) {
    std::string_view text;
    if (collecting_) text = joinedText_.empty() ? firstPiece_ : std::string_view(joinedText_);
    collecting_ = false;
    auto& common = currentItem_.common;
    auto& quotas = currentItem_.quotas;
    if (kind < PropertyID::HREF || kind > PropertyID::QUOTA_USED_BYTES) {
        if (kind == kCollection && inResponseType_) {
            common.resourceType = WebDav::ResourceTypeProperty{{}, WebDav::ResourceType::COLLECTION};
        } else if (kind == kResponse) {
            // The next response starts from an empty entry (startElement).
            items_.push_back(std::move(currentItem_));
        }
        return;
    }
    switch (static_cast<PropertyID::Code>(kind)) {
        case PropertyID::HREF: setPath(text); break;
        case PropertyID::RESOURCE_TYPE:
            inResponseType_ = false;
            if (!common.resourceType)
                common.resourceType = WebDav::ResourceTypeProperty{{}, WebDav::ResourceType::OTHER};
            break;
        case PropertyID::CONTENT_TYPE: common.contentType = WebDav::ContentTypeProperty{{}, std::string(text)}; break;
        case PropertyID::CONTENT_LENGTH:
            common.contentLength = WebDav::ContentLengthProperty{{}, readNumber(text)};
            break;
        case PropertyID::QUOTA_AVAILABLE_BYTES:
            quotas.availableBytes = WebDav::AvailableBytesProperty{{}, readNumber(text)};
            break;
        case PropertyID::QUOTA_USED_BYTES: quotas.usedBytes = WebDav::UsedBytesProperty{{}, readNumber(text)}; break;
        case PropertyID::CREATION_DATE:
            common.creationDate = WebDav::CreationDateProperty{{}, dateFromRFC1123(text).value_or(0)};
            break;
        case PropertyID::LAST_MODIFIED:
            common.lastModified = WebDav::LastModifiedProperty{{}, dateFromRFC1123(text).value_or(0)};
            break;
    }
}

void KXPropFindParser::setPath(std::string_view href) {
    std::string_view text = href;
    // An absolute URL counts by its path.
    for (std::string_view scheme : {"http://", "https://"}) {
        if (text.substr(0, scheme.size()) == scheme) {
            const size_t slash = text.find('/', scheme.size());
            text = slash == std::string_view::npos ? std::string_view("/") : text.substr(slash);
            break;
        }
    }
    if (!decodeInto(text, decodedHref_)) return;
    std::string_view path = decodedHref_;
    if (!rootPath_.empty() && path.substr(0, rootPath_.size()) == rootPath_ &&
        (path.size() == rootPath_.size() || path[rootPath_.size()] == '/'))
        path.remove_prefix(rootPath_.size());
    // The root itself is the server's "/".
    if (path.empty()) path = "/";
    currentItem_.path = WebDav::Path(std::string(path));
}

std::optional<std::string> KXPropFindParser::decodeHref(std::string_view text) {
    std::string out;
    if (!decodeInto(text, out)) return std::nullopt;
    return out;
}

std::string KXPropFindParser::rootPathOfURL(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string();
    const size_t slash = url.find('/', scheme + 3);
    if (slash == std::string_view::npos) return std::string();
    std::string_view path = url.substr(slash);
    path = path.substr(0, path.find_first_of("?#"));
    const std::optional<std::string> decoded = decodeHref(path);
    std::string root = WebDav::Path::makeValidPath(decoded.value_or(std::string()));
    return root == "/" ? std::string() : root;
}

int64_t KXPropFindParser::readNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t limit = std::numeric_limits<int64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // value * 10 + digit > limit, without a division per digit.
        if (value > limit / 10 || (value == limit / 10 && digit > limit % 10))
            return negative ? std::numeric_limits<int64_t>::min() : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<int64_t> KXPropFindParser::dateFromRFC1123(std::string_view text) {
    // "Ddd, " then a day of one or two digits, then " Mon YYYY HH:MM:SS GMT".
    constexpr size_t kTail = 22;
    if (text.size() != 5 + 1 + kTail && text.size() != 5 + 2 + kTail) return std::nullopt;
    const char* p = text.data();
    if (!indexOfName(p, "MonTueWedThuFriSatSun", 7) || p[3] != ',' || p[4] != ' ') return std::nullopt;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    const size_t dayDigits = text.size() - 5 - kTail;
    if (!readDigits(p + 5, dayDigits, day)) return std::nullopt;
    const char* t = p + 5 + dayDigits;
    const int month = indexOfName(t + 1, "JanFebMarAprMayJunJulAugSepOctNovDec", 12);
    if (t[0] != ' ' || month == 0 || t[4] != ' ' || !readDigits(t + 5, 4, year) || t[9] != ' ' ||
        !readDigits(t + 10, 2, hour) || t[12] != ':' || !readDigits(t + 13, 2, minute) || t[15] != ':' ||
        !readDigits(t + 16, 2, second) || std::memcmp(t + 18, " GMT", 4) != 0)
        return std::nullopt;
    if (day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}
