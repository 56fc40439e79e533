/*
 * Plays the user's edits on a text area held in memory: typing, pasting and backspace, all at the
 * end of the text. Typed and pasted text goes through append(), which fits it to the room left
 * under the byte limit, and the delegate hears of a change before the call returns. The delegate
 * runs in the middle of these calls, so they hold a shared_ptr to the area, which must therefore
 * be owned by one.
 */
#include "platform/headless/HeadlessTextArea.h"

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

namespace {
// UTF-8 bytes after the first have the form 10xxxxxx: in "é" (C3 A9), C3 starts the character and
// A9 continues it.
bool continuesCodePoint(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

void HeadlessTextArea::setMaximumLength(size_t bytes) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
    maximum_ = bytes;
    text_ = normalizedText(text_, maximum_);
}

bool HeadlessTextArea::append(const std::string& addition) {
    // The comparison keeps the unsigned subtraction from wrapping around when the text already
    // fills the limit.
    const size_t room = maximum_ > text_.size() ? maximum_ - text_.size() : 0;
    const std::string fitting = normalizedText(addition, room);
    if (fitting.empty()) return false;
    text_ += fitting;
    return true;
}

bool HeadlessTextArea::type(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
    if (!takesKeys()) return false;
    const auto keep = shared_from_this();  // the delegate may drop the area's owner
    for (size_t at = 0; at < text.size() && takesKeys();) {
        size_t end = at + 1;
        while (end < text.size() && continuesCodePoint(text[end])) ++end;
        const bool changed = append(text.substr(at, end - at));
        at = end;
        // A refused character is not reported, and the loop still tries the ones after it.
        if (changed && delegate_) delegate_->textAreaTextChanged(*this);
    }
    return true;
}

bool HeadlessTextArea::paste(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
    if (!takesKeys()) return false;
    const auto keep = shared_from_this();
    if (append(text) && delegate_) delegate_->textAreaTextChanged(*this);
    return true;
}

bool HeadlessTextArea::deleteBackward() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessTextArea");
    if (!takesKeys() || text_.empty()) return false;
    const auto keep = shared_from_this();
    // Steps back to the character's first byte: in "aé" (61 C3 A9) start goes from 2 to 1, and "a"
    // is left.
    size_t start = text_.size() - 1;
    while (start > 0 && continuesCodePoint(text_[start])) --start;
    text_.erase(start);
    if (delegate_) delegate_->textAreaTextChanged(*this);
    return true;
}

}  // namespace platform::ui::headless
