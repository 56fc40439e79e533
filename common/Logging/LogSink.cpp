/*
 * Scrubs a record in two passes before a sink stores it. The password stripper goes over the whole
 * text first; then, if a colon is left, the text is cut at line feeds and a line that opens with a
 * hyphenated header name has its value judged by that name. Sink::write() is not virtual, so a
 * derived sink gets its text through this step.
 */
#include "common/Logging/LogSink.h"

#include <string_view>

#include "common/ClientCommon/PasswordStripper.h"

namespace KX::Log {
namespace {

bool isNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// LINE (without its line feed) with the value of a hyphenated HTTP header
// judged by the header's name; any other line as it is.
std::string headerJudged(std::string_view line) {
    // For "  X-Session-Id: abc\r" the name spans offsets 2 to 14 and the value starts at 16. Only
    // "abc" goes to stripHeaderValue(); indent, name, colon and carriage return are put back as
    // they were.
    std::size_t nameStart = 0;
    while (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t')) ++nameStart;
    std::size_t nameEnd = nameStart;
    while (nameEnd < line.size() && isNameCharacter(line[nameEnd])) ++nameEnd;
    const std::string_view name = line.substr(nameStart, nameEnd - nameStart);
    if (nameEnd >= line.size() || line[nameEnd] != ':' || name.size() < 3 || name.find('-') == std::string_view::npos ||
        name.front() == '-' || name.back() == '-')
        return std::string(line);
    std::size_t valueStart = nameEnd + 1;
    while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) ++valueStart;
    std::size_t valueEnd = line.size();
    if (valueEnd > valueStart && line[valueEnd - 1] == '\r') --valueEnd;
    return std::string(line.substr(0, valueStart)) +
           VelmoraClientCommon::stripHeaderValue(std::string(name),
                                                 std::string(line.substr(valueStart, valueEnd - valueStart))) +
           std::string(line.substr(valueEnd));
}

}  // namespace

bool Sink::wants(int) const { return true; }

void Sink::write(int level, const std::string& text) { record(level, scrubbedLogText(text)); }

std::string scrubbedLogText(const std::string& text) {
    const std::string stripped = VelmoraClientCommon::stripPasswordURLParameters(text);
    // A header needs a colon, so without one the line pass would change nothing.
    if (stripped.find(':') == std::string::npos) return stripped;
    std::string result;
    result.reserve(stripped.size());
    std::size_t start = 0;
    while (start < stripped.size()) {
        const std::size_t end = stripped.find('\n', start);
        const std::size_t lineEnd = end == std::string::npos ? stripped.size() : end;
        result += headerJudged(std::string_view(stripped).substr(start, lineEnd - start));
        // The last line had no line feed, so none is added; a text that ends in one leaves through
        // the loop condition instead.
        if (end == std::string::npos) break;
        result += '\n';
        start = end + 1;
    }
    return result;
}

}  // namespace KX::Log
