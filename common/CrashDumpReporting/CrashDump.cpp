/*
 * Turns a dump's file name into a state, a base name and three parts, and builds names back from
 * them. Initialize reads the state from the suffix, splits the name at its dashes, and falls back
 * to Unknown when the base name lacks the form required for that state. getTargetName appends the
 * suffix of the current state, so changing the state field alone yields the name the file should
 * take next.
 */
#include "common/CrashDumpReporting/CrashDump.h"

#include <cctype>
#include <string_view>

namespace {

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool allOf(std::string_view text, bool (*pred)(char)) {
    for (char c : text)
        if (!pred(c)) return false;
    return true;
}

bool isTagChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool CrashDump::isRawDumpId(const std::string& text) {
    // Group lengths of the id: 32 digits and 4 dashes, 36 characters in all.
    static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
    size_t at = 0;
    for (size_t g = 0; g < 5; ++g) {
        if (g > 0) {
            if (at >= text.size() || text[at] != '-') return false;
            ++at;
        }
        if (text.size() < at + kGroups[g] || !allOf(std::string_view(text).substr(at, kGroups[g]), isUpperHex))
            return false;
        at += kGroups[g];
    }
    // Anything after the last group, even one character, makes the text no id.
    return at == text.size();
}

bool CrashDump::isAdoptedDumpId(const std::string& text) {
    const size_t first = text.find('-');
    // When there is no first dash, npos is carried over, so one test covers both missing dashes.
    const size_t second = first == std::string::npos ? first : text.find('-', first + 1);
    if (second == std::string::npos) return false;
    const std::string_view all(text);
    const auto seconds = all.substr(0, first), tag = all.substr(first + 1, second - first - 1),
               guid = all.substr(second + 1);
    // The last part is everything after the second dash, so a further dash fails the hexadecimal
    // test.
    return !seconds.empty() && seconds.size() <= 20 && seconds[0] != '0' && allOf(seconds, isDigit) && !tag.empty() &&
           tag.size() <= 32 && allOf(tag, isTagChar) && guid.size() == 32 && allOf(guid, isUpperHex);
}

void CrashDump::Initialize(const std::string& name) {
    fileName = name;
    state = Unknown;
    baseName = name;
    // The state doubles as the index into kFileSuffix, so the enum and that array must keep the
    // same order.
    for (int s = RawMinidump; s <= Sended; ++s) {
        if (endsWith(name, kFileSuffix[s])) {
            state = static_cast<CrashDumpFileState>(s);
            baseName = name.substr(0, name.size() - std::string_view(kFileSuffix[s]).size());
            break;
        }
    }
    // The parts are cut from the full name, so the last one still carries the suffix until the
    // erase below. A raw name AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE.dmp gives AAAAAAAA, BBBB and
    // CCCC, which is why getID answers with the base name for raw dumps.
    std::string* parts[] = {&timestamp, &tag, &guid};
    size_t start = 0;
    for (int i = 0; i < 3 && start <= name.size(); ++i) {
        const size_t end = name.find('-', start);
        *parts[i] = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (const size_t dot = guid.rfind('.'); dot != std::string::npos) guid.erase(dot);
    // Only the forms the crash handler and the store make are dumps.
    const bool ours = state == RawMinidump ? isRawDumpId(baseName) : state != Unknown && isAdoptedDumpId(baseName);
    if (!ours) state = Unknown;
}

std::string CrashDump::getID() const {
    if (state == RawMinidump) return baseName;
    if (timestamp.empty() && tag.empty() && guid.empty()) return baseName;
    return timestamp + "-" + tag + "-" + guid;
}

std::string CrashDump::getTargetName() const {
    // Unknown is -1 and would index before the start of kFileSuffix.
    if (state == Unknown) return getID();
    return getID() + kFileSuffix[state];
}
