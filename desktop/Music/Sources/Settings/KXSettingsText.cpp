#include "desktop/Music/Sources/Settings/KXSettingsText.h"

#include "common/ClientCommon/Util/HexDigits.h"
#include "platform/defaults/UserDefaults.h"

namespace {

bool keptAsIs(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '%'; }

}  // namespace

namespace KXSettingsText {

std::string storedTextForBytes(const std::string& bytes) {
    bool plain = bytes.empty() || bytes.front() != '%';
    for (unsigned char c : bytes) plain = plain && (c >= 0x80 || keptAsIs(c));
    if (plain && platform::UserDefaults::isStorableText(bytes)) return bytes;
    std::string text = "%";
    for (unsigned char c : bytes) {
        if (keptAsIs(c)) {
            text += static_cast<char>(c);
        } else {
            text += '%';
            text += KX::kUpperHexDigits[c >> 4];
            text += KX::kUpperHexDigits[c & 0xF];
        }
    }
    return text;
}

std::string bytesForStoredText(const std::string& text) {
    if (text.empty() || text.front() != '%') return text;
    // Written here, the text holds at least one escape: the bytes began with
    // "%", or held a byte that is escaped.
    std::string bytes;
    bool escaped = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        const int byte = KX::percentEscapeValue(text, i);
        if (byte < 0) return text;  // not written here: the text stands for itself
        bytes += static_cast<char>(byte);
        escaped = true;
        i += 2;
    }
    return escaped ? bytes : text;
}

}  // namespace KXSettingsText
