#include "common/ClientCommon/PasswordStripper.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

namespace VelmoraClientCommon {
namespace {

constexpr std::string_view kPasswordMarker = "<!-- password omitted from log -->";
constexpr std::string_view kPskMarker = "<!-- psk omitted from log -->";
constexpr std::string_view kKeyMarker = "<!-- key omitted from log -->";
constexpr std::string_view kTokenMarker = "<!-- token omitted from log -->";
constexpr std::string_view kSecretMarker = "<!-- secret omitted from log -->";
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

// One replacement: [begin, end) of the text becomes MARKER, between two
// QUOTE characters when QUOTE is set. Markers are constants, so edits own
// nothing.
struct Edit {
    size_t begin;
    size_t end;
    std::string_view marker;
    char quote = 0;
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
void markLinesContaining(std::vector<Edit>& edits, std::string_view text, std::string_view low,
                         const Needle& needle, std::string_view marker) {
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
void markWordSequences(std::vector<Edit>& edits, std::string_view text, std::string_view low,
                       const Needle& first, const std::vector<std::string_view>& words, std::string_view marker) {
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

void markEscapedElements(std::vector<Edit>& edits, std::string_view text, std::string_view low,
                         const Needle& lt, const Needle& gt, const EscapedElement& element,
                         std::string_view marker) {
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

// ---- secret names and their values ----

enum class SecretKind { None, Password, Psk, Key, Token, Secret };

std::string_view markerFor(SecretKind kind) {
    switch (kind) {
        case SecretKind::Password: return kPasswordMarker;
        case SecretKind::Psk: return kPskMarker;
        case SecretKind::Key: return kKeyMarker;
        case SecretKind::Token: return kTokenMarker;
        case SecretKind::Secret: return kSecretMarker;
        case SecretKind::None: break;
    }
    return {};
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

SecretKind classify(std::string_view lowName) {
    if (lowName.find("pass") != npos) return SecretKind::Password;
    if (endsWith(lowName, "psk")) return SecretKind::Psk;
    if (endsWith(lowName, "key")) return SecretKind::Key;
    if (endsWith(lowName, "token")) return SecretKind::Token;
    if (endsWith(lowName, "secret")) return SecretKind::Secret;
    return SecretKind::None;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '[' || c == ']' || c == '$' || c == '@' || c == '%';
}

// A secret name with its value: "name=value", "name: value",
// "\"name\" : \"value\"", "'name' = value".
struct Assignment {
    size_t nameBegin;
    size_t valueBegin;
    size_t valueEnd;
    bool parameterForm;  // unquoted name and "=": the whole parameter is replaced
    char valueQuote;  // the value's quote character, or 0
    SecretKind kind;
};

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

// The end of a value starting at POS (after its opening quote when QUOTE).
// CLOSED tells whether a quoted value ends in its closing quote.
size_t valueEnd(std::string_view text, size_t pos, char quote, bool parameterForm, bool& closed) {
    closed = false;
    if (quote != 0) {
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
    size_t i = pos;
    while (i < text.size()) {
        char c = text[i];
        if (isSpace(c) || c == '"') break;
        if (c == '&' && !(parameterForm && i > pos && ampersandInValue(text, i))) break;
        if (!parameterForm && (c == ',' || c == '}' || c == ']' || c == ';')) break;
        ++i;
    }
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

// Calls FOUND for every secret assignment in TEXT, left to right.
template <typename Found>
void forEachSecretAssignment(std::string_view text, Found&& found) {
    size_t pos = 0;
    while ((pos = text.find_first_of("=:", pos)) != npos) {
        const size_t separator = pos++;
        size_t nameEnd = separator;
        while (nameEnd > 0 && isBlank(text[nameEnd - 1])) --nameEnd;
        char nameQuote = 0;
        if (nameEnd > 0 && (text[nameEnd - 1] == '"' || text[nameEnd - 1] == '\'')) {
            nameQuote = text[--nameEnd];
            if (nameEnd > 0 && text[nameEnd - 1] == '\\') --nameEnd;  // an escaped quote: \"name\"
        }
        size_t nameBegin = nameEnd;
        while (nameBegin > 0 && isNameChar(text[nameBegin - 1])) --nameBegin;
        if (nameBegin == nameEnd) continue;
        if (nameQuote != 0) {
            if (nameBegin == 0 || text[nameBegin - 1] != nameQuote) continue;
        }
        SecretKind kind = classify(lowered(text.substr(nameBegin, nameEnd - nameBegin)));
        if (kind == SecretKind::None) continue;

        size_t v = separator + 1;
        // A quoted name is JSON or a property list, whose value may follow on
        // the next line.
        while (v < text.size() && (nameQuote != 0 ? isSpace(text[v]) : isBlank(text[v]))) ++v;
        if (v >= text.size() || text[v] == '{' || text[v] == '[') continue;
        const bool parameterForm = nameQuote == 0 && text[separator] == '=';
        const size_t nameStart = nameQuote != 0 ? nameBegin - 1 : nameBegin;
        if (text[v] == '\\' && v + 1 < text.size() && (text[v + 1] == '"' || text[v + 1] == '\'')) {
            // JSON quoted inside a quoted text ({\"password\":\"x\"}): the
            // value runs to the next escaped quote, or to the end of the line.
            const char closing[] = {'\\', text[v + 1], '\0'};
            size_t end = text.find(closing, v + 2);
            size_t closingLength = end == npos ? 0 : 2;
            end = end == npos ? text.size() : end + 2;
            if (size_t nl = text.substr(v, end - v).find('\n'); nl != npos) {
                end = v + nl;
                closingLength = 0;
            }
            found(Assignment{nameStart, v, end, parameterForm, 0, kind});
            pos = resumeAfterValue(text, v, end, closingLength, false);
            continue;
        }
        const char valueQuote = text[v] == '"' || text[v] == '\'' ? text[v] : 0;
        bool closed = false;
        const size_t end = valueEnd(text, valueQuote != 0 ? v + 1 : v, valueQuote, parameterForm, closed);
        if (end == v) continue;  // nothing to hide
        found(Assignment{nameStart, v, end, parameterForm, valueQuote, kind});
        // An unquoted value that is not a parameter's ends at characters a
        // parameter's value runs on over.
        const bool parameterRunsOn = valueQuote == 0 && !parameterForm && end < text.size() &&
                                     std::string_view("&,;}]").find(text[end]) != npos;
        pos = resumeAfterValue(text, v, end, closed ? 1 : 0, parameterRunsOn);
    }
}

// The password of "scheme://user:password@host" becomes the marker.
void markUserInfoPasswords(std::vector<Edit>& edits, std::string_view text) {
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
        edits.push_back({begin + colon + 1, begin + at, kPasswordMarker});
    }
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
        for (std::string_view word : {"username", "birthdayofmonth", "birthmonth", "birthyear", "fullname", "gender",
                                      "heightcm", "heightfeet", "heightinch", "timezone", "weightkg", "weightlbs",
                                      "weightstone", "greeting"}) {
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
    markUserInfoPasswords(edits, text);
    forEachSecretAssignment(text, [&](const Assignment& a) {
        std::string_view marker = markerFor(a.kind);
        if (a.parameterForm) {
            edits.push_back({a.nameBegin, a.valueEnd, marker});
        } else {
            edits.push_back({a.valueBegin, a.valueEnd, marker, a.valueQuote});
        }
    });
    return applyEdits(text, edits);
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
    std::vector<Edit> edits;
    forEachSecretAssignment(text, [&](const Assignment& a) {
        markLines(edits, text, a.nameBegin, a.valueEnd > a.nameBegin ? a.valueEnd - 1 : a.nameBegin,
                  markerFor(a.kind));
    });
    return applyEdits(text, edits);
}

}  // namespace VelmoraClientCommon
