#include "desktop/Music/Sources/WebDAV/KXPropFindParser.h"

#include <pugixml.hpp>

#include <array>
#include <cstring>
#include <limits>

using WebDav::Error;
using WebDav::PropertyID;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t min = 0, value = 0;
        if (c < 0x80) {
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

int monthIndex(std::string_view name) {
    static const std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (size_t m = 0; m < months.size(); ++m)
        if (months[m] == name) return static_cast<int>(m) + 1;
    return 0;
}

bool isDayName(std::string_view name) {
    static const std::array<std::string_view, 7> days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (std::string_view day : days)
        if (day == name) return true;
    return false;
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

// Reads MIN to MAX digits of TEXT at POS.
bool readDigits(std::string_view text, size_t& pos, size_t min, size_t max, int& value) {
    size_t n = 0;
    value = 0;
    while (n < max && pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++n;
    }
    return n >= min;
}

bool expect(std::string_view text, size_t& pos, std::string_view what) {
    if (text.substr(pos, what.size()) != what) return false;
    pos += what.size();
    return true;
}

}  // namespace

KXPropFindParser::KXPropFindParser(std::string rootPath, const uint8_t* body, size_t size)
    : rootPath_(WebDav::Path::makeValidPath(rootPath)), body_(body), size_(size) {
    if (rootPath_ == "/") rootPath_.clear();
}

KXPropFindParser::ParseResult KXPropFindParser::parse() {
    items_.clear();
    currentItem_ = WebDav::PropertySet();
    currentString_.clear();
    collecting_ = false;
    inResponseType_ = false;
    if (size_ > kMaxBodySize || (!body_ && size_ != 0)) return Error(Error::HTTP_STATUS_ERROR);

    pugi::xml_document document;
    // Predefined entities and character references only; the document type
    // is skipped, never read.
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol;
    const pugi::xml_parse_result parsed = document.load_buffer(body_, size_, options, pugi::encoding_auto);
    if (!parsed || !document.document_element()) return Error(Error::HTTP_STATUS_ERROR);

    // Document order without recursion: the nesting depth is bounded, the
    // stack is not used.
    // The kind of each open element, by depth.
    std::array<int8_t, kMaxDepth + 1> kinds{};
    pugi::xml_node node = document.first_child();
    unsigned depth = 1;
    while (node) {
        const pugi::xml_node_type type = node.type();
        if (type == pugi::node_element) {
            if (depth > kMaxDepth) return Error(Error::HTTP_STATUS_ERROR);
            const int8_t kind = kindOf(node.name());
            startElement(kind);
            if (pugi::xml_node child = node.first_child()) {
                kinds[depth] = kind;
                node = child;
                ++depth;
                continue;
            }
            endElement(kind);
        } else if (type == pugi::node_pcdata || type == pugi::node_cdata) {
            characters(node.value());
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
            if (!node || node.type() == pugi::node_document) {
                node = pugi::xml_node();
                break;
            }
            endElement(kinds[depth]);
        }
        if (node) node = node.next_sibling();
    }
    return std::move(items_);
}

int8_t KXPropFindParser::kindOf(const char* qualifiedName) {
    const char* local = qualifiedName;
    const char* end = qualifiedName;
    for (; *end; ++end)
        if (*end == ':') local = end + 1;
    const std::string_view name(local, static_cast<size_t>(end - local));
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
    currentString_.clear();
    collecting_ = true;
    if (kind == kResponse) {
        currentItem_ = WebDav::PropertySet();
    } else if (kind == PropertyID::RESOURCE_TYPE) {
        inResponseType_ = true;
    }
}

void KXPropFindParser::characters(std::string_view text) {
    if (collecting_) currentString_.append(text);
}

void KXPropFindParser::endElement(int8_t kind) {
    const std::string_view text = collecting_ ? std::string_view(currentString_) : std::string_view();
    collecting_ = false;
    auto& common = currentItem_.common;
    auto& quotas = currentItem_.quotas;
    if (kind < PropertyID::HREF || kind > PropertyID::QUOTA_USED_BYTES) {
        if (kind == kCollection && inResponseType_) {
            common.resourceType = WebDav::ResourceTypeProperty{{}, WebDav::ResourceType::COLLECTION};
        } else if (kind == kResponse) {
            items_.push_back(std::move(currentItem_));
            currentItem_ = WebDav::PropertySet();
        }
        return;
    }
    switch (static_cast<PropertyID::Code>(kind)) {
        case PropertyID::HREF:
            setPath(text);
            break;
        case PropertyID::RESOURCE_TYPE:
            inResponseType_ = false;
            if (!common.resourceType) common.resourceType = WebDav::ResourceTypeProperty{{}, WebDav::ResourceType::OTHER};
            break;
        case PropertyID::CONTENT_TYPE:
            common.contentType = WebDav::ContentTypeProperty{{}, std::string(text)};
            break;
        case PropertyID::CONTENT_LENGTH:
            common.contentLength = WebDav::ContentLengthProperty{{}, readNumber(text)};
            break;
        case PropertyID::QUOTA_AVAILABLE_BYTES:
            quotas.availableBytes = WebDav::AvailableBytesProperty{{}, readNumber(text)};
            break;
        case PropertyID::QUOTA_USED_BYTES:
            quotas.usedBytes = WebDav::UsedBytesProperty{{}, readNumber(text)};
            break;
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
    std::optional<std::string> decoded = decodeHref(text);
    if (!decoded) return;
    std::string path = std::move(*decoded);
    if (!rootPath_.empty() && path.compare(0, rootPath_.size(), rootPath_) == 0 &&
        (path.size() == rootPath_.size() || path[rootPath_.size()] == '/'))
        path.erase(0, rootPath_.size());
    // The root itself is the server's "/".
    if (path.empty()) path.push_back('/');
    currentItem_.path = WebDav::Path(path);
}

std::optional<std::string> KXPropFindParser::decodeHref(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    if (out.find('\0') != std::string::npos || !isValidUtf8(out)) return std::nullopt;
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
    const int64_t limit = std::numeric_limits<int64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value > (limit - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : limit;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::optional<int64_t> KXPropFindParser::dateFromRFC1123(std::string_view text) {
    size_t pos = 0;
    if (text.size() < 3 || !isDayName(text.substr(0, 3))) return std::nullopt;
    pos = 3;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!expect(text, pos, ", ") || !readDigits(text, pos, 1, 2, day) || !expect(text, pos, " ")) return std::nullopt;
    const int month = text.size() >= pos + 3 ? monthIndex(text.substr(pos, 3)) : 0;
    if (month == 0) return std::nullopt;
    pos += 3;
    if (!expect(text, pos, " ") || !readDigits(text, pos, 4, 4, year) || !expect(text, pos, " ") ||
        !readDigits(text, pos, 2, 2, hour) || !expect(text, pos, ":") || !readDigits(text, pos, 2, 2, minute) ||
        !expect(text, pos, ":") || !readDigits(text, pos, 2, 2, second) || !expect(text, pos, " GMT") ||
        pos != text.size())
        return std::nullopt;
    if (day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}
