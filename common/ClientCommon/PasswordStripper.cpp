#include "common/ClientCommon/PasswordStripper.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace VelmoraClientCommon {
namespace {

constexpr std::string_view kPasswordMarker = "<!-- password omitted from log -->";
constexpr std::string_view kPskMarker = "<!-- psk omitted from log -->";
constexpr std::string_view kKeyMarker = "<!-- key omitted from log -->";
constexpr std::string_view kTokenMarker = "<!-- token omitted from log -->";
constexpr std::string_view kSecretMarker = "<!-- secret omitted from log -->";
constexpr std::string_view kCredentialsMarker = "<!-- credentials omitted from log -->";
constexpr std::string_view kCookieMarker = "<!-- cookie omitted from log -->";
constexpr std::string_view kPrivateKeyMarker = "<!-- private key omitted from log -->";
constexpr std::string_view kPersonalMarker = "<!-- personal data omitted from log -->";

constexpr size_t npos = std::string_view::npos;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
    std::string out(text.size(), '\0');
    std::transform(text.begin(), text.end(), out.begin(), lower);
    return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A fixed lower-case text, found by a searcher built once.
class Needle {
public:
    explicit Needle(std::string_view text) : text_(text), searcher_(text_.begin(), text_.end()) {}
    // The searcher points into text_: a needle stays where it was made.
    Needle(const Needle&) = delete;
    Needle& operator=(const Needle&) = delete;
    // The first occurrence in HAYSTACK at or after FROM, or npos.
    size_t find(std::string_view haystack, size_t from) const {
        if (from >= haystack.size()) return npos;
        auto it = std::search(haystack.begin() + from, haystack.end(), searcher_);
        return it == haystack.end() ? npos : static_cast<size_t>(it - haystack.begin());
    }
    std::string_view text() const { return text_; }

private:
    std::string text_;
    std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher_;
};

// One replacement: [begin, end) of the text becomes KEEP and MARKER, between
// two QUOTE characters when QUOTE is set. Markers are constants and KEEP is a
// part of the text, so edits own nothing.
struct Edit {
    size_t begin;
    size_t end;
    std::string_view marker;
    char quote = 0;
    std::string_view keep = {};
};

// Applies EDITS (in any order); overlapping ones are merged into the first.
std::string applyEdits(std::string_view text, std::vector<Edit>& edits) {
    if (edits.empty()) return std::string(text);
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t i = 0; i < edits.size();) {
        Edit& e = edits[i];
        size_t end = e.end;
        size_t j = i + 1;
        while (j < edits.size() && edits[j].begin < end) end = std::max(end, edits[j++].end);
        out.append(text.substr(copied, e.begin - copied));
        if (e.quote != 0) out.push_back(e.quote);
        out.append(e.keep);
        out.append(e.marker);
        if (e.quote != 0) out.push_back(e.quote);
        copied = end;
        i = j;
    }
    out.append(text.substr(copied));
    return out;
}

size_t lineStart(std::string_view text, size_t pos) {
    size_t nl = pos == 0 ? npos : text.rfind('\n', pos - 1);
    return nl == npos ? 0 : nl + 1;
}

// The end of the line holding POS, before its line feed and carriage return.
size_t lineContentEnd(std::string_view text, size_t pos) {
    size_t end = text.find('\n', pos);
    if (end == npos) end = text.size();
    if (end > 0 && text[end - 1] == '\r' && end - 1 >= pos) --end;
    return end;
}

// The content of the lines from the one holding FROM to the one holding TO
// (after the first line's leading blanks) becomes MARKER.
void markLines(std::vector<Edit>& edits, std::string_view text, size_t from, size_t to, std::string_view marker) {
    if (!edits.empty()) {
        // A further match on lines the last edit already covers extends it
        // without scanning the line again, so that a long line with many
        // matches costs one pass.
        Edit& last = edits.back();
        if (last.begin <= from && from <= last.end) {
            if (to >= last.end) last.end = lineContentEnd(text, to);
            return;
        }
    }
    size_t begin = lineStart(text, from);
    while (begin < from && isBlank(text[begin])) ++begin;
    edits.push_back({begin, lineContentEnd(text, to), marker});
}

// Every line of TEXT (LOW is its lower-case copy) holding NEEDLE.
void markLinesContaining(std::vector<Edit>& edits, std::string_view text, std::string_view low, const Needle& needle,
                         std::string_view marker) {
    for (size_t pos = needle.find(low, 0); pos != npos;) {
        size_t end = lineContentEnd(text, pos);
        markLines(edits, text, pos, pos, marker);
        pos = needle.find(low, end);
    }
}

// Words separated by optional white space (line feeds included), the first
// word at AT. Answers the end of the match, or npos.
size_t matchWords(std::string_view low, size_t at, const std::vector<std::string_view>& words) {
    size_t pos = at;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            while (pos < low.size() && isSpace(low[pos])) ++pos;
        }
        if (low.compare(pos, words[i].size(), words[i]) != 0) return npos;
        pos += words[i].size();
    }
    return pos;
}

// Every match of the word sequence WORDS, found by FIRST (its first word).
void markWordSequences(std::vector<Edit>& edits, std::string_view text, std::string_view low, const Needle& first,
                       const std::vector<std::string_view>& words, std::string_view marker) {
    for (size_t pos = first.find(low, 0); pos != npos;) {
        size_t end = matchWords(low, pos, words);
        if (end == npos) {
            pos = first.find(low, pos + 1);
            continue;
        }
        markLines(edits, text, pos, end - 1, marker);
        pos = first.find(low, end);
    }
}

// An HTML-escaped element "&lt;NAME ...&gt; ... &lt;/NAME&gt;", however many
// lines it spans.
struct EscapedElement {
    std::vector<std::string_view> open;   // "&lt;", "script"
    std::vector<std::string_view> close;  // "&lt;", "/script", "&gt;"
};

void markEscapedElements(std::vector<Edit>& edits, std::string_view text, std::string_view low, const Needle& lt,
                         const Needle& gt, const EscapedElement& element, std::string_view marker) {
    for (size_t pos = lt.find(low, 0); pos != npos;) {
        size_t openEnd = matchWords(low, pos, element.open);
        if (openEnd == npos) {
            pos = lt.find(low, pos + 1);
            continue;
        }
        size_t tagEnd = gt.find(low, openEnd);
        if (tagEnd == npos) return;
        size_t closeEnd = npos;
        for (size_t c = lt.find(low, tagEnd + gt.text().size()); c != npos; c = lt.find(low, c + 1)) {
            closeEnd = matchWords(low, c, element.close);
            if (closeEnd != npos) break;
        }
        if (closeEnd == npos) return;  // no later element can close either
        markLines(edits, text, pos, closeEnd - 1, marker);
        pos = lt.find(low, closeEnd);
    }
}

// ---- secret names ----

enum class SecretKind { None, Password, Psk, Key, Token, Secret, Credentials, Cookie, PrivateKey };

std::string_view markerFor(SecretKind kind) {
    switch (kind) {
        case SecretKind::Password: return kPasswordMarker;
        case SecretKind::Psk: return kPskMarker;
        case SecretKind::Key: return kKeyMarker;
        case SecretKind::Token: return kTokenMarker;
        case SecretKind::Secret: return kSecretMarker;
        case SecretKind::Credentials: return kCredentialsMarker;
        case SecretKind::Cookie: return kCookieMarker;
        case SecretKind::PrivateKey: return kPrivateKeyMarker;
        case SecretKind::None: break;
    }
    return {};
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != npos; }

// What a name (decoded, lower case) holds, judged as a name in text.
SecretKind classify(std::string_view lowName) {
    if (contains(lowName, "pass")) return SecretKind::Password;
    if (endsWith(lowName, "psk")) return SecretKind::Psk;
    if (endsWith(lowName, "key")) return SecretKind::Key;
    if (endsWith(lowName, "token")) return SecretKind::Token;
    if (endsWith(lowName, "secret")) return SecretKind::Secret;
    if (endsWith(lowName, "authorization") || endsWith(lowName, "signature")) return SecretKind::Credentials;
    if (endsWith(lowName, "cookie") || endsWith(lowName, "cookie2")) return SecretKind::Cookie;
    return SecretKind::None;
}

// What an HTTP header (its name in lower case) holds. Header names are few
// and fixed, so a credential anywhere in the name counts; a challenge
// ("WWW-Authenticate") says what is asked for, not what was sent.
SecretKind classifyHeader(std::string_view lowName) {
    if (endsWith(lowName, "authenticate")) return SecretKind::None;
    if (SecretKind kind = classify(lowName); kind != SecretKind::None) return kind;
    if (contains(lowName, "auth")) return SecretKind::Credentials;
    if (contains(lowName, "cookie")) return SecretKind::Cookie;
    if (contains(lowName, "token") || contains(lowName, "session") || contains(lowName, "csrf") ||
        contains(lowName, "xsrf"))
        return SecretKind::Token;
    if (contains(lowName, "secret")) return SecretKind::Secret;
    if (contains(lowName, "key")) return SecretKind::Key;
    return SecretKind::None;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte written as two hex digits at AT, or -1.
int hexByte(std::string_view text, size_t at) {
    if (at + 1 >= text.size()) return -1;
    const int high = hexValue(text[at]);
    const int low = hexValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool startsWithNoCase(std::string_view text, size_t at, std::string_view lowWord) {
    if (at > text.size() || text.size() - at < lowWord.size()) return false;
    for (size_t i = 0; i < lowWord.size(); ++i) {
        if (lower(text[at + i]) != lowWord[i]) return false;
    }
    return true;
}

// NAME in lower case with its percent escapes ("p%61ssword", also escaped
// twice) and JSON escapes ("pass\u0077ord") undone. Names are short.
std::string decodedName(std::string_view name) {
    std::string current = lowered(name);
    if (name.find_first_of("%\\") == npos) return current;
    for (int round = 0; round < 3; ++round) {
        std::string next;
        next.reserve(current.size());
        bool changed = false;
        for (size_t i = 0; i < current.size(); ++i) {
            const char c = current[i];
            if (c == '%' && hexByte(current, i + 1) >= 0) {
                next.push_back(lower(static_cast<char>(hexByte(current, i + 1))));
                i += 2;
                changed = true;
            } else if (c == '\\') {
                size_t j = i;
                while (j < current.size() && current[j] == '\\') ++j;
                if (j < current.size() && current[j] == 'u' && hexByte(current, j + 1) >= 0 &&
                    hexByte(current, j + 3) >= 0) {
                    const int code = hexByte(current, j + 1) * 256 + hexByte(current, j + 3);
                    next.push_back(code < 0x80 ? lower(static_cast<char>(code)) : '?');
                    j += 5;
                }
                i = j - 1;  // backslashes only escape what follows them
                changed = true;
            } else {
                next.push_back(c);
            }
        }
        current = std::move(next);
        if (!changed) break;
    }
    return current;
}

bool isDelimiterByte(int byte) {
    return byte > 0 && std::string_view("?&/#;=:, ").find(static_cast<char>(byte)) != npos;
}

// The length of an escaped delimiter ("%3F", "%253F", "\u0026") that ends
// just before END, or 0: a name inside an escaped address begins after one.
size_t escapedDelimiterBefore(std::string_view text, size_t end) {
    if (end >= 3 && text[end - 3] == '%' && isDelimiterByte(hexByte(text, end - 2))) return 3;
    if (end >= 5 && startsWithNoCase(text, end - 5, "%25") && isDelimiterByte(hexByte(text, end - 2))) return 5;
    if (end >= 6 && startsWithNoCase(text, end - 6, "\\u00") && isDelimiterByte(hexByte(text, end - 2))) return 6;
    return 0;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '[' || c == ']' || c == '$' || c == '@' || c == '%' || c == '\\';
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Longer names are cut to their last kMaxName bytes; longer names of
// elements and options are not taken for names.
constexpr size_t kMaxName = 256;

// The first occurrence of a fixed text, or of any of a set of characters, at
// or after a position. Asked with positions that only grow, it reads the
// text once in all.
class Finder {
public:
    Finder(std::string_view text, std::string_view what, bool anyOf) : text_(text), what_(what), anyOf_(anyOf) {}
    size_t find(size_t pos) {
        if (!(asked_ != npos && asked_ <= pos && (found_ == npos || pos <= found_))) {
            found_ = anyOf_ ? text_.find_first_of(what_, pos) : text_.find(what_, pos);
            asked_ = pos;
        }
        return found_;
    }

private:
    std::string_view text_;
    std::string_view what_;
    bool anyOf_;
    size_t asked_ = npos;
    size_t found_ = npos;
};

// ---- secrets in text ----

// One secret found: [begin, end) is hidden. Line scrubbing replaces the lines
// from the one holding FROM (its name) to the one holding LASTBYTE.
struct Secret {
    size_t from;
    size_t begin;
    size_t end;
    size_t lastByte;
    SecretKind kind;
    char quote = 0;              // the hidden text stood between two of these
    std::string_view keep = {};  // written before the marker (an authorization scheme)
};

// The length of an authorization scheme and the blanks after it ("Bearer ")
// at POS, when something follows it before END; otherwise 0.
size_t schemeLength(std::string_view text, size_t pos, size_t end) {
    static constexpr std::string_view kSchemes[] = {"basic", "bearer", "digest", "negotiate", "ntlm",
                                                    "oauth", "token",  "hoba",   "mutual",    "aws4-hmac-sha256"};
    size_t i = pos;
    while (i < end && i - pos <= 16 && (isLetter(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '-')) ++i;
    if (i == pos || i >= end || !isBlank(text[i])) return 0;
    const std::string word = lowered(text.substr(pos, i - pos));
    if (std::find(std::begin(kSchemes), std::end(kSchemes), word) == std::end(kSchemes)) return 0;
    while (i < end && isBlank(text[i])) ++i;
    return i < end ? i - pos : 0;
}

// Whether the "&" at AMP belongs to the value before it. Secrets are sent
// unescaped in form bodies (a refresh token may hold "&"), so an "&" ends a
// parameter's value only where another parameter (name=value), another "&"
// or the end of the text follows.
bool ampersandInValue(std::string_view text, size_t amp) {
    size_t j = amp + 1;
    while (j < text.size() && !isSpace(text[j]) && text[j] != '&' && text[j] != '"') {
        if (text[j] == '=') return false;
        ++j;
    }
    return j > amp + 1;
}

// Whether the word at POS carries on a value that runs over blanks: plain
// words do ("correct horse battery staple"), up to an "&" that ends the
// value; a word holding a quote, an assignment or markup, or an option
// ("-v"), begins something else.
bool continuesValue(std::string_view text, size_t pos) {
    if (pos >= text.size() || isSpace(text[pos]) || text[pos] == '-' || text[pos] == '&') return false;
    for (size_t i = pos; i < text.size() && !isSpace(text[i]) && text[i] != '&'; ++i) {
        if (std::string_view("\"'=:<>{}\\").find(text[i]) != npos) return false;
    }
    return true;
}

// The end of a quoted value whose content starts at POS: just after its
// closing QUOTE (CLOSED), or at the line's end.
size_t quotedValueEnd(std::string_view text, size_t pos, char quote, bool& closed) {
    closed = false;
    for (size_t i = pos; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            closed = true;
            return i + 1;
        } else if (text[i] == '\n') {
            return i;
        }
    }
    return text.size();
}

// The end of an unquoted value starting at POS. Unless a blank ends it
// (BLANKENDS: in an address, in an option), it runs over blanks as long as
// plain words follow, to the line's end or a quote; a parameter's value
// (PARAMETERFORM) also over "&" that begins no other parameter, any other
// value stops at "&", ",", ";" and closing brackets.
size_t plainValueEnd(std::string_view text, size_t pos, bool parameterForm, bool blankEnds) {
    size_t i = pos;
    while (i < text.size()) {
        const char c = text[i];
        if (isBlank(c) && !blankEnds) {
            size_t next = i;
            while (next < text.size() && isBlank(text[next])) ++next;
            if (!continuesValue(text, next)) break;
            i = next;
            continue;
        }
        if (isSpace(c) || c == '"') break;
        if (c == '&' && !(parameterForm && i > pos && ampersandInValue(text, i))) break;
        if (!parameterForm && (c == ',' || c == '}' || c == ']' || c == ';')) break;
        ++i;
    }
    return i;
}

// The end of a header's value starting at POS: the line's end, an escaped
// line break ("\r\n" inside JSON text) or, when the header stands inside a
// quoted text, that text's closing QUOTE.
size_t headerValueEnd(std::string_view text, size_t pos, char quote) {
    size_t i = pos;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') break;
        if (c == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == 'n' || text[i + 1] == 'r') break;
            ++i;
            continue;
        }
        if (quote != 0 && c == quote) break;
    }
    while (i > pos && isBlank(text[i - 1])) --i;
    return i;
}

// Where the search for assignments goes on after a value [BEGIN, END) whose
// last CLOSING bytes are its closing quote: at its end, unless the value holds
// a separator whose own value may run past that end (a quoted or escaped
// value; in a value cut short, one after the cut, such as a JSON value on the
// next line; a parameter's value, which runs on over "&", ",", ";" and
// brackets, when PARAMETERRUNSON); the search then goes on at that separator,
// so that the secret behind it is not skipped. A value cannot hold another of
// its own kind, so no text is searched more than a few times.
size_t resumeAfterValue(std::string_view text, size_t begin, size_t end, size_t closing, bool parameterRunsOn) {
    const size_t contentEnd = end - closing;
    const std::string_view content = text.substr(0, contentEnd);
    for (size_t s = content.find_first_of("=:", begin + 1); s != npos; s = content.find_first_of("=:", s + 1)) {
        if (parameterRunsOn && text[s] == '=') return s;
        size_t next = s + 1;
        while (next < contentEnd && isBlank(text[next])) ++next;
        if (next >= contentEnd) {
            if (closing == 0) return s;
        } else if (text[next] == '"' || text[next] == '\'' || text[next] == '\\') {
            return s;
        }
    }
    return end;
}

// "=" or ":", or "=" escaped in an address inside an address ("%3D", twice
// escaped "%253D") or in JSON text ("\u003d"); LEVEL tells which.
struct Separator {
    size_t at = npos;
    size_t length = 0;
    int level = 0;
};

Separator nextSeparator(std::string_view text, size_t pos) {
    while ((pos = text.find_first_of("=:%\\", pos)) != npos) {
        const char c = text[pos];
        if (c == '=' || c == ':') return {pos, 1, 0};
        if (c == '%' && startsWithNoCase(text, pos, "%3d")) return {pos, 3, 1};
        if (c == '%' && startsWithNoCase(text, pos, "%253d")) return {pos, 5, 2};
        if (c == '\\' && startsWithNoCase(text, pos, "\\u003d")) return {pos, 6, 3};
        ++pos;
    }
    return {};
}

// The end of a value after an escaped "=" of LEVEL: the "&" escaped the same
// way, or anything that ends the address around it.
size_t escapedValueEnd(std::string_view text, size_t pos, int level) {
    const std::string_view ampersand = level == 1 ? "%26" : level == 2 ? "%2526" : "\\u0026";
    size_t i = pos;
    while (i < text.size() && !isSpace(text[i]) && std::string_view("\"'&<>").find(text[i]) == npos &&
           !startsWithNoCase(text, i, ampersand)) {
        ++i;
    }
    return i;
}

// The name before a separator: [begin, end), from START (its opening quote
// when QUOTE is set).
struct Name {
    size_t begin;
    size_t end;
    size_t start;
    char quote;
};

std::optional<Name> nameBefore(std::string_view text, size_t separator) {
    size_t end = separator;
    while (end > 0 && isBlank(text[end - 1])) --end;
    char quote = 0;
    if (end > 0 && (text[end - 1] == '"' || text[end - 1] == '\'')) {
        quote = text[--end];
        if (end > 0 && text[end - 1] == '\\') --end;  // an escaped quote: \"name\"
    }
    size_t begin = end;
    const size_t limit = end > kMaxName ? end - kMaxName : 0;
    while (begin > limit && isNameChar(text[begin - 1]) && escapedDelimiterBefore(text, begin) == 0) --begin;
    if (begin == end) return std::nullopt;
    if (quote != 0 && (begin == 0 || text[begin - 1] != quote)) return std::nullopt;
    return Name{begin, end, quote != 0 ? begin - 1 : begin, quote};
}

// Whether the line holding POS says "form-data" before POS.
bool formDataBefore(std::string_view text, size_t pos) {
    const size_t from = pos > kMaxName ? pos - kMaxName : 0;
    const size_t nl = text.substr(from, pos - from).rfind('\n');
    const size_t lineBegin = nl == npos ? from : from + nl + 1;
    return contains(lowered(text.substr(lineBegin, pos - lineBegin)), "form-data");
}

// Finds every secret assignment: "name=value" (also in escaped addresses),
// "name: value", "\"name\" : \"value\"", "Authorization: Bearer ...", a form
// part named "password", and a "value" named by a "name" or "type" just
// before it ({"name":"Authorization","value":"..."}, <input type="password"
// value="...">).
class AssignmentScanner {
public:
    AssignmentScanner(std::string_view text, std::vector<Secret>& found)
        : text_(text),
          found_(found),
          boundary_(text, "\n--", false),
          blankLine_(text, "\n\n", false),
          blankCrLine_(text, "\n\r\n", false) {}

    void run() {
        for (Separator sep = nextSeparator(text_, 0); sep.at != npos; sep = nextSeparator(text_, pos_)) {
            pos_ = sep.at + sep.length;
            const std::optional<Name> name = nameBefore(text_, sep.at);
            if (!name) continue;
            const std::string lowName = decodedName(text_.substr(name->begin, name->end - name->begin));
            SecretKind kind = classify(lowName);
            if (kind == SecretKind::None && lowName == "value" && sep.at < namedUntil_) kind = namedKind_;
            if (kind != SecretKind::None) namedUntil_ = 0;
            if (sep.level > 0) {
                if (kind != SecretKind::None) escapedParameter(*name, sep, kind);
            } else if (kind != SecretKind::None) {
                assignment(*name, sep, kind);
            } else if (lowName == "name" || lowName == "type") {
                naming(*name, sep, lowName == "name");
            }
        }
    }

private:
    void add(const Secret& secret) { found_.push_back(secret); }

    // Whether POS lies in an address ("scheme://..." up to white space or a
    // quote). Asked with positions that only grow, so the text is read once.
    bool inAddress(size_t pos) {
        for (; scanned_ < pos && scanned_ < text_.size(); ++scanned_) {
            const char c = text_[scanned_];
            if (isSpace(c) || c == '"' || c == '\'')
                addressWord_ = false;
            else if (c == ':' && text_.compare(scanned_ + 1, 2, "//") == 0)
                addressWord_ = true;
        }
        return addressWord_;
    }

    // The first byte of the value after the separator at AT, or npos. A
    // quoted name is JSON or a property list, whose value may follow on the
    // next line. An object's members are judged by their own names.
    size_t valueStart(size_t at, char nameQuote) const {
        size_t v = at + 1;
        while (v < text_.size() && (nameQuote != 0 ? isSpace(text_[v]) : isBlank(text_[v]))) ++v;
        return v >= text_.size() || text_[v] == '{' ? npos : v;
    }

    // Whether the list opened at V begins with a quoted text.
    bool listOfTexts(size_t v) const {
        size_t i = v + 1;
        while (i < text_.size() && isSpace(text_[i])) ++i;
        return i < text_.size() && (text_[i] == '"' || text_[i] == '\'');
    }

    // A list of quoted texts under a secret's name ({"Set-Cookie": ["a=1",
    // "b=2"]}, header maps of lists): each text is hidden. Lists of anything
    // else are left to the names inside them.
    void listValue(const Name& name, size_t v, SecretKind kind) {
        size_t i = v + 1;
        while (true) {
            while (i < text_.size() && isSpace(text_[i])) ++i;
            if (i >= text_.size() || (text_[i] != '"' && text_[i] != '\'')) break;
            bool closed = false;
            const size_t end = quotedValueEnd(text_, i + 1, text_[i], closed);
            const size_t contentEnd = closed ? end - 1 : end;
            const size_t scheme = kind == SecretKind::Credentials ? schemeLength(text_, i + 1, contentEnd) : 0;
            if (contentEnd > i + 1) add({name.start, i, end, end - 1, kind, text_[i], text_.substr(i + 1, scheme)});
            i = end;
            while (i < text_.size() && isSpace(text_[i])) ++i;
            if (!closed || i >= text_.size() || text_[i] != ',') break;
            ++i;
        }
        pos_ = std::max(pos_, i);
    }

    void escapedParameter(const Name& name, const Separator& sep, SecretKind kind) {
        const size_t v = sep.at + sep.length;
        const size_t end = escapedValueEnd(text_, v, sep.level);
        if (end == v) return;
        add({name.start, name.start, end, end - 1, kind});
        pos_ = end;
    }

    void assignment(const Name& name, const Separator& sep, SecretKind kind) {
        const size_t v = valueStart(sep.at, name.quote);
        if (v == npos) return;
        const bool parameterForm = name.quote == 0 && text_[sep.at] == '=';
        if (text_[v] == '\\' && v + 1 < text_.size() && (text_[v + 1] == '"' || text_[v + 1] == '\'')) {
            escapedQuotedValue(name, v, kind);
        } else if (text_[v] == '"' || text_[v] == '\'') {
            quotedValue(name, v, kind);
        } else if (text_[v] == '[' && listOfTexts(v)) {
            listValue(name, v, kind);
        } else if (text_[v] == '[' && name.quote != 0) {
            return;  // a JSON list of objects or numbers
        } else if (name.quote == 0 && !parameterForm &&
                   (kind == SecretKind::Credentials || kind == SecretKind::Cookie)) {
            headerValue(name, v, kind);
        } else {
            // In an address, and in an option ("--token=x"), a blank ends the value.
            const bool blankEnds = inAddress(name.start) || text_[name.start] == '-';
            const size_t end = plainValueEnd(text_, v, parameterForm, blankEnds);
            if (end == v) return;  // nothing to hide
            if (parameterForm)
                add({name.start, name.start, end, end - 1, kind});
            else
                add({name.start, v, end, end - 1, kind});
            // An unquoted value that is not a parameter's ends at characters
            // a parameter's value runs on over.
            const bool parameterRunsOn =
                !parameterForm && end < text_.size() && std::string_view("&,;}]").find(text_[end]) != npos;
            pos_ = resumeAfterValue(text_, v, end, 0, parameterRunsOn);
        }
    }

    // JSON quoted inside a quoted text ({\"password\":\"x\"}): the value runs
    // to the next escaped quote, or to the end of the line.
    void escapedQuotedValue(const Name& name, size_t v, SecretKind kind) {
        size_t end = v + 2;
        size_t closing = 0;
        while (end < text_.size() && text_[end] != '\n') {
            if (text_[end] == '\\' && end + 1 < text_.size() && text_[end + 1] == text_[v + 1]) {
                end += 2;
                closing = 2;
                break;
            }
            ++end;
        }
        add({name.start, v, end, end - 1, kind});
        pos_ = resumeAfterValue(text_, v, end, closing, false);
    }

    void quotedValue(const Name& name, size_t v, SecretKind kind) {
        bool closed = false;
        const size_t end = quotedValueEnd(text_, v + 1, text_[v], closed);
        if (end == v + 1) return;
        const size_t contentEnd = closed ? end - 1 : end;
        const size_t scheme = kind == SecretKind::Credentials ? schemeLength(text_, v + 1, contentEnd) : 0;
        add({name.start, v, end, end - 1, kind, text_[v], text_.substr(v + 1, scheme)});
        pos_ = resumeAfterValue(text_, v, end, closed ? 1 : 0, false);
    }

    // "Authorization: Bearer ..." and "Cookie: a=1; b=2": the rest of the
    // line, after the scheme.
    void headerValue(const Name& name, size_t v, SecretKind kind) {
        const char before = name.begin > 0 ? text_[name.begin - 1] : 0;
        const size_t end = headerValueEnd(text_, v, before == '"' || before == '\'' ? before : 0);
        if (end == v) return;
        const size_t scheme = kind == SecretKind::Credentials ? schemeLength(text_, v, end) : 0;
        add({name.start, v + scheme, end, end - 1, kind});
        pos_ = end;  // a header ends where its line ends: nothing inside it is searched again
    }

    // name="password" in a form part's header hides the part's body; a name
    // or type naming a secret hides the "value" that follows in the same
    // element or object.
    void naming(const Name& name, const Separator& sep, bool isName) {
        const size_t v = valueStart(sep.at, name.quote);
        if (v == npos) return;
        size_t contentBegin = v;
        size_t contentEnd;
        size_t end;
        if (text_[v] == '"' || text_[v] == '\'') {
            bool closed = false;
            contentBegin = v + 1;
            end = quotedValueEnd(text_, contentBegin, text_[v], closed);
            contentEnd = closed ? end - 1 : end;
        } else {
            end = contentEnd = plainValueEnd(text_, v, false, true);
        }
        if (contentEnd == contentBegin || contentEnd - contentBegin > kMaxName) return;
        const SecretKind kind = classify(decodedName(text_.substr(contentBegin, contentEnd - contentBegin)));
        if (kind == SecretKind::None) return;
        if (isName && formDataBefore(text_, name.start)) {
            formPart(name, end, kind);
            return;
        }
        // The "value" must follow within the same element or object, a short way on.
        namedKind_ = kind;
        const size_t close = text_.substr(0, std::min(text_.size(), end + 512)).find_first_of("}>", end);
        namedUntil_ = close == npos ? std::min(text_.size(), end + 512) : close;
    }

    // The first byte after the blank line that ends a form part's headers,
    // when it comes within a few lines of POS; otherwise npos.
    size_t partBodyAfter(size_t pos) {
        const size_t lf = blankLine_.find(pos);
        const size_t crlf = blankCrLine_.find(pos);
        const size_t body = lf < crlf ? lf + 2 : crlf == npos ? npos : crlf + 3;
        return body != npos && body - pos <= 4096 ? body : npos;
    }

    void formPart(const Name& name, size_t headerPos, SecretKind kind) {
        const size_t body = partBodyAfter(headerPos);
        if (body == npos) return;
        const size_t next = boundary_.find(body);
        size_t end = next == npos ? text_.size() : next;
        if (end > body && text_[end - 1] == '\r') --end;
        if (end <= body) return;
        add({name.start, body, end, end - 1, kind});
        pos_ = std::max(pos_, end);
    }

    std::string_view text_;
    std::vector<Secret>& found_;
    Finder boundary_;
    Finder blankLine_;
    Finder blankCrLine_;
    size_t pos_ = 0;
    size_t scanned_ = 0;
    bool addressWord_ = false;
    SecretKind namedKind_ = SecretKind::None;
    size_t namedUntil_ = 0;
};

bool isElementNameChar(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == ':';
}

// XML elements: <password>x</password>, <proxyPassword value="x"/>, and the
// property-list pair <key>refresh_token</key> <string>x</string>.
class ElementScanner {
public:
    ElementScanner(std::string_view text, std::vector<Secret>& found)
        : text_(text), found_(found), cdataEnd_(text, "]]>", false) {}

    void run() {
        for (size_t lt = text_.find('<'); lt != npos; lt = text_.find('<', lt + 1)) element(lt);
    }

private:
    // The end of the name of the element opened at LT, or npos.
    size_t nameEnd(size_t lt) const {
        size_t end = lt + 1;
        if (end >= text_.size() || !(isLetter(text_[end]) || text_[end] == '_')) return npos;
        while (end < text_.size() && end - lt <= kMaxName && isElementNameChar(text_[end])) ++end;
        if (end >= text_.size() || end - lt > kMaxName) return npos;
        return text_[end] == '>' || text_[end] == '/' || isSpace(text_[end]) ? end : npos;
    }

    // The tag's closing ">", before any other "<" and a short way on, or npos.
    size_t tagEnd(size_t from) const {
        const size_t gt = text_.substr(0, std::min(text_.size(), from + 1024)).find_first_of("<>", from);
        return gt != npos && text_[gt] == '>' ? gt : npos;
    }

    void element(size_t lt) {
        const size_t end = nameEnd(lt);
        if (end == npos) return;
        const std::string_view name = text_.substr(lt + 1, end - lt - 1);
        const size_t colon = name.rfind(':');
        const std::string_view local = colon == npos ? name : name.substr(colon + 1);
        const SecretKind kind = classify(decodedName(local));
        if (kind == SecretKind::None && local != "key") return;
        const size_t gt = tagEnd(end);
        if (gt == npos) return;
        if (local == "key" && propertyListPair(lt, gt)) return;
        valueAttribute(lt, end, gt, kind);
        if (text_[gt - 1] != '/') content(lt, name, gt + 1, kind);
    }

    // <NAME ... value="x" ...>
    void valueAttribute(size_t lt, size_t from, size_t gt, SecretKind kind) {
        const std::string_view tag = text_.substr(0, gt);
        for (size_t at = tag.find("value=", from); at != npos; at = tag.find("value=", at + 1)) {
            const size_t q = at + 6;
            if (!isSpace(text_[at - 1]) || q >= gt || (text_[q] != '"' && text_[q] != '\'')) continue;
            const size_t close = tag.find(text_[q], q + 1);
            if (close == npos || close == q + 1) return;
            found_.push_back({lt, q, close + 1, close, kind, text_[q]});
            return;
        }
    }

    // The text of the element NAME from BEGIN: up to its closing tag, or to
    // the end of a line cut short; CDATA to its end.
    void content(size_t lt, std::string_view name, size_t begin, SecretKind kind) {
        if (startsWithNoCase(text_, begin, "<![cdata[")) {
            const size_t close = cdataEnd_.find(begin + 9);
            const size_t end = close == npos ? text_.size() : close;
            if (end > begin + 9) found_.push_back({lt, begin + 9, end, end - 1, kind});
            return;
        }
        const size_t next = text_.find('<', begin);
        size_t end;
        if (next == npos) {
            end = lineContentEnd(text_, begin);
        } else {
            if (text_.compare(next, 2, "</") != 0 || text_.compare(next + 2, name.size(), name) != 0) return;
            end = next;
        }
        size_t first = begin;
        while (first < end && isSpace(text_[first])) ++first;
        if (first < end) found_.push_back({lt, begin, end, end - 1, kind});
    }

    // <key>NAME</key> followed by a value element: the value is hidden when
    // NAME is a secret's. Answers whether the key was such a pair's.
    bool propertyListPair(size_t lt, size_t gt) {
        const size_t keyEnd = text_.find('<', gt + 1);
        if (keyEnd == npos || text_.compare(keyEnd, 6, "</key>") != 0) return false;
        size_t v = keyEnd + 6;
        while (v < text_.size() && isSpace(text_[v])) ++v;
        static constexpr std::string_view kValues[] = {"<string>", "<data>", "<integer>", "<real>", "<date>"};
        size_t open = 0;
        for (std::string_view element : kValues) {
            if (text_.compare(v, element.size(), element) == 0) open = element.size();
        }
        if (open == 0) {
            // Other value elements (<dict>, <array>, <true/>) hold no secret of their own.
            return v < text_.size() && text_[v] == '<' && text_.compare(v, 2, "</") != 0;
        }
        if (keyEnd - gt - 1 > kMaxName) return true;
        const SecretKind kind = classify(decodedName(text_.substr(gt + 1, keyEnd - gt - 1)));
        if (kind == SecretKind::None) return true;
        const size_t begin = v + open;
        const size_t next = text_.find('<', begin);
        const size_t end = next == npos ? lineContentEnd(text_, begin) : next;
        if (end > begin) found_.push_back({lt, begin, end, end - 1, kind});
        return true;
    }

    std::string_view text_;
    std::vector<Secret>& found_;
    Finder cdataEnd_;
};

bool isOptionNameChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'; }

// Command-line options followed by their value: "--password VALUE",
// "-token 'VALUE'". Placeholders such as "<password>" are no values.
void findSecretOptions(std::string_view text, std::vector<Secret>& found) {
    for (size_t at = text.find('-'); at != npos; at = text.find('-', at + 1)) {
        if (at > 0 && !isSpace(text[at - 1]) && text[at - 1] != '"' && text[at - 1] != '\'') continue;
        size_t nameBegin = at + 1;
        if (nameBegin < text.size() && text[nameBegin] == '-') ++nameBegin;
        if (nameBegin >= text.size() || !isLetter(text[nameBegin])) continue;
        size_t nameEnd = nameBegin;
        while (nameEnd < text.size() && nameEnd - nameBegin <= 64 && isOptionNameChar(text[nameEnd])) ++nameEnd;
        if (nameEnd >= text.size() || !isBlank(text[nameEnd])) continue;
        const SecretKind kind = classify(lowered(text.substr(nameBegin, nameEnd - nameBegin)));
        if (kind == SecretKind::None) continue;
        size_t v = nameEnd;
        while (v < text.size() && isBlank(text[v])) ++v;
        if (v >= text.size() || std::string_view("-<[\r\n").find(text[v]) != npos) continue;
        size_t end;
        char quote = 0;
        if (text[v] == '"' || text[v] == '\'') {
            bool closed = false;
            quote = text[v];
            end = quotedValueEnd(text, v + 1, quote, closed);
            if (end == v + 1) continue;
        } else {
            end = v;
            while (end < text.size() && !isSpace(text[end])) ++end;
        }
        found.push_back({at, v, end, end - 1, kind, quote});
        at = end - 1;
    }
}

// The length of a line break at POS: "\n", "\r\n", or "\n" written in JSON.
size_t lineBreakAt(std::string_view text, size_t pos) {
    if (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) return 1;
    if (pos + 1 < text.size() && text[pos] == '\\' && (text[pos + 1] == 'n' || text[pos + 1] == 'r')) return 2;
    return 0;
}

// The body of "-----BEGIN ... PRIVATE KEY-----" blocks, to their END line or,
// cut short, to the end of the text; also with its line breaks escaped.
void findPrivateKeys(std::string_view text, std::vector<Secret>& found) {
    constexpr std::string_view kBegin = "-----BEGIN ";
    Finder endLine(text, "-----END", false);
    for (size_t at = text.find(kBegin); at != npos; at = text.find(kBegin, at + 1)) {
        const size_t labelBegin = at + kBegin.size();
        const size_t labelEnd = text.substr(0, std::min(text.size(), labelBegin + 64)).find("-----", labelBegin);
        if (labelEnd == npos || !contains(text.substr(labelBegin, labelEnd - labelBegin), "PRIVATE KEY")) continue;
        size_t body = labelEnd + 5;
        while (size_t n = lineBreakAt(text, body)) body += n;
        const size_t endAt = endLine.find(body);
        size_t end = endAt == npos ? text.size() : endAt;
        while (end > body) {
            if (text[end - 1] == '\n' || text[end - 1] == '\r') {
                --end;
            } else if (end - body >= 2 && lineBreakAt(text, end - 2) == 2) {
                end -= 2;
            } else {
                break;
            }
        }
        const size_t last = endAt == npos ? text.size() - 1 : endAt;
        if (end > body) found.push_back({at, body, end, std::max(last, end - 1), SecretKind::PrivateKey});
        if (endAt == npos) return;
        at = endAt;
    }
}

// The password of "scheme://user:password@host".
void findUserInfoPasswords(std::string_view text, std::vector<Secret>& found) {
    for (size_t pos = text.find("://"); pos != npos; pos = text.find("://", pos + 3)) {
        size_t begin = pos + 3;
        size_t end = begin;
        while (end < text.size() && !isSpace(text[end]) && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
               text[end] != '"') {
            ++end;
        }
        std::string_view authority = text.substr(begin, end - begin);
        size_t at = authority.rfind('@');
        if (at == npos) continue;
        size_t colon = authority.substr(0, at).find(':');
        if (colon == npos || colon + 1 == at) continue;
        found.push_back({begin, begin + colon + 1, begin + at, begin + at - 1, SecretKind::Password});
    }
}

// Every secret in TEXT, in no particular order.
std::vector<Secret> findSecrets(std::string_view text) {
    std::vector<Secret> found;
    findUserInfoPasswords(text, found);
    AssignmentScanner(text, found).run();
    ElementScanner(text, found).run();
    findSecretOptions(text, found);
    findPrivateKeys(text, found);
    return found;
}

// ---- the searchers, built once ----

struct Searchers {
    Needle pass{"pass"};
    Needle lt{"&lt;"};
    Needle gt{"&gt;"};
    Needle was{"was"};
    std::deque<Needle> personal;
    EscapedElement script{{"&lt;", "script"}, {"&lt;", "/script", "&gt;"}};
    EscapedElement select{{"&lt;", "select"}, {"&lt;", "/select", "&gt;"}};
    std::vector<std::string_view> syncSentence{"was", "found", "and", "syncing", "is", "in", "progress."};

    Searchers() {
        // "weightstone" also covers "weightStoneLbs".
        for (std::string_view word :
             {"username", "birthdayofmonth", "birthmonth", "birthyear", "fullname", "gender", "heightcm", "heightfeet",
              "heightinch", "timezone", "weightkg", "weightlbs", "weightstone", "greeting"}) {
            personal.emplace_back(word);
        }
    }
};

const Searchers& searchers() {
    // Never destroyed: threads that log may still scrub while the process
    // runs its exit handlers.
    static const Searchers* const instance = new Searchers();
    return *instance;
}

}  // namespace

std::string stripPasswordLines(const std::string& text) {
    const Searchers& s = searchers();
    const std::string low = lowered(text);
    std::vector<Edit> edits;
    markLinesContaining(edits, text, low, s.pass, kPasswordMarker);
    return applyEdits(text, edits);
}

std::string stripPasswordURLParameters(const std::string& text) {
    std::vector<Edit> edits;
    for (const Secret& s : findSecrets(text)) edits.push_back({s.begin, s.end, markerFor(s.kind), s.quote, s.keep});
    return applyEdits(text, edits);
}

std::string stripHeaderValue(const std::string& name, const std::string& value) {
    const SecretKind kind = classifyHeader(lowered(name));
    if (kind == SecretKind::None) return stripPasswordURLParameters(value);
    if (value.empty()) return value;
    const size_t scheme = kind == SecretKind::Credentials ? schemeLength(value, 0, value.size()) : 0;
    return value.substr(0, scheme) + std::string(markerFor(kind));
}

std::string stripPersonalDataLines(const std::string& text) {
    const Searchers& s = searchers();
    const std::string low = lowered(text);
    std::vector<Edit> edits;
    for (const Needle& word : s.personal) markLinesContaining(edits, text, low, word, kPersonalMarker);
    markEscapedElements(edits, text, low, s.lt, s.gt, s.script, kPersonalMarker);
    markEscapedElements(edits, text, low, s.lt, s.gt, s.select, kPersonalMarker);
    markWordSequences(edits, text, low, s.was, s.syncSentence, kPersonalMarker);
    return applyEdits(text, edits);
}

std::string stripMusicDataLines(const std::string& text) {
    std::vector<Secret> secrets = findSecrets(text);
    // In order, so that further secrets on lines already marked extend the
    // marked span instead of looking for their lines again.
    std::sort(secrets.begin(), secrets.end(), [](const Secret& a, const Secret& b) { return a.from < b.from; });
    std::vector<Edit> edits;
    for (const Secret& s : secrets) markLines(edits, text, s.from, s.lastByte, markerFor(s.kind));
    return applyEdits(text, edits);
}

std::string maskedPSK(const std::string& psk) {
    if (psk.size() >= 9) return psk.substr(0, 4) + "...." + psk.substr(psk.size() - 4);
    if (psk.size() >= 5) return psk.substr(psk.size() - 4);
    return std::string(kPskMarker);
}

}  // namespace VelmoraClientCommon
