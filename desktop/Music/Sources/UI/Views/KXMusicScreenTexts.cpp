/*
 * Replaces the texts held by a tree's views with their translations and fills values into formats
 * by plain text replacement.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicScreenTexts.h"

#include <memory>

#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXViewDescription.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"

void KXMusicScreenTexts::localizeTexts(const KXViewTree& tree) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenTexts");
    for (const auto& [id, view] : tree.views) {
        // The current title is itself the lookup key, so a second run would look up text that is
        // already translated.
        if (auto button = std::dynamic_pointer_cast<KXButton>(view); button && !button->title().empty())
            button->setTitle(platform::localized(button->title()));
        auto field = std::dynamic_pointer_cast<KXTextField>(view);
        if (field && !field->isEditable() && !field->stringValue().empty())
            field->setStringValue(platform::localized(field->stringValue()));
    }
}

std::string KXMusicScreenTexts::withValue(std::string format, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicScreenTexts");
    // Just the first placeholder is filled: "%@ of %@" with "3" becomes "3 of %@". A "%@" inside
    // the value stays as it is.
    if (const size_t at = format.find("%@"); at != std::string::npos) format.replace(at, 2, value);
    return format;
}
