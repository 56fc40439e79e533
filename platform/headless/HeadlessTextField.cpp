/*
 * Measures a text field by arithmetic instead of real fonts, and plays the user's clicks and keys
 * on it. Edits change the text at its end and report through reportChange() inside the call, one
 * character at a time. The delegate may hide the field, end editing or drop its owner during such
 * a report, so typing asks takesKeys() again before each character, and the field must be owned by
 * a shared_ptr.
 */
#include "platform/headless/HeadlessTextField.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

namespace {
bool continuesCodePoint(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text's code points, as counts per word and space.
size_t codePoints(const std::string& text) {
    return std::count_if(text.begin(), text.end(), [](char c) { return !continuesCodePoint(c); });
}

// Splits at single spaces and keeps empty words, so that each space still counts in the wrapping:
// "a  b" gives 1, 0, 1, and an empty text gives one word of length 0.
std::vector<size_t> wordLengths(const std::string& text) {
    std::vector<size_t> words;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t space = text.find(' ', start);
        const size_t end = space == std::string::npos ? text.size() : space;
        words.push_back(codePoints(text.substr(start, end - start)));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    return words;
}
}  // namespace

Size HeadlessTextField::measure(std::optional<double> wrapWidth) const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
    const double charWidth = 0.6 * font_.size;
    const double lineHeight = std::ceil(1.25 * font_.size);
    const double oneLine = static_cast<double>(codePoints(text_)) * charWidth;
    if (!wrapWidth || oneLine <= *wrapWidth || charWidth <= 0) return {oneLine, lineHeight};
    // With 0 characters a line, the loop that breaks long words would never end.
    const size_t perLine = std::max<size_t>(1, static_cast<size_t>(*wrapWidth / charWidth));
    size_t lines = 1, used = 0, widest = 0;
    for (size_t word : wordLengths(text_)) {
        if (used > 0 && used + 1 + word <= perLine) {
            used += 1 + word;
        } else {
            if (used > 0) ++lines;
            // A word of 7 at 3 a line goes 7, 4, 1: two full lines, then 1 character on the line
            // that following words may join.
            for (; word > perLine; word -= perLine) {  // a word longer than a line breaks inside
                widest = perLine;
                ++lines;
            }
            used = word;
        }
        widest = std::max(widest, used);
    }
    return {static_cast<double>(widest) * charWidth, static_cast<double>(lines) * lineHeight};
}

bool HeadlessTextField::click() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
    if (hidden_) return false;
    const auto keep = shared_from_this();
    // Without the link cursor the delegate's own answer counts, and an editable field answers
    // false unasked. A shown link answers true even without a delegate.
    if (!linkCursor_) return !editable_ && delegate_ && delegate_->textFieldPressed(*this);
    if (delegate_) delegate_->textFieldClicked(*this);
    return true;
}

bool HeadlessTextField::type(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
    if (!takesKeys()) return false;
    const auto keep = shared_from_this();  // the delegate may drop the field's owner
    for (size_t at = 0; at < text.size() && takesKeys();) {
        size_t end = at + 1;
        while (end < text.size() && continuesCodePoint(text[end])) ++end;
        text_.append(text, at, end - at);
        at = end;
        reportChange();
    }
    return true;
}

bool HeadlessTextField::deleteBackward() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
    if (!takesKeys() || text_.empty()) return false;
    const auto keep = shared_from_this();
    size_t start = text_.size() - 1;
    while (start > 0 && continuesCodePoint(text_[start])) --start;
    text_.erase(start);
    reportChange();
    return true;
}

void HeadlessTextField::reportChange() {
    if (delegate_) delegate_->textFieldTextChanged(*this);
}

bool HeadlessTextField::pressReturn() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
    // A wrapping field answers neither Return nor Escape; pressEscape() keeps the same rule.
    if (!takesKeys() || wraps_) return false;
    if (delegate_) delegate_->textFieldActivated(*this);
    return true;
}

bool HeadlessTextField::pressEscape() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextField");
    if (!takesKeys() || wraps_) return false;
    if (delegate_) delegate_->textFieldCancelled(*this);
    return true;
}

}  // namespace platform::ui::headless
