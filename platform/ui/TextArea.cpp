#include "platform/ui/TextArea.h"

#include <algorithm>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui {

namespace {
// The length of the UTF-8 sequence starting at AT (shortest forms only, no
// surrogates, at most U+10FFFF), or 0 when none starts there.
size_t sequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}
}  // namespace

std::string TextArea::normalizedText(const std::string& text, size_t maximum) {
    VELMORA_ASSERT_MAIN_THREAD("TextArea");
    std::string out;
    out.reserve(std::min(text.size(), maximum));
    for (size_t at = 0; at < text.size();) {
        const size_t length = sequenceLength(text, at);
        if (length == 0 || text[at] == '\0') {  // not UTF-8, or NUL: the byte goes
            ++at;
            continue;
        }
        if (text[at] == '\r') {  // "\r\n" and "\r" end a line as "\n" does
            at += at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
            if (out.size() + 1 > maximum) break;
            out.push_back('\n');
            continue;
        }
        if (out.size() + length > maximum) break;
        out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace platform::ui
