/*
 * Centres labels in fixed frames and loads built-in view descriptions, aborting when one does not
 * read.
 */
#include "desktop/Music/Sources/UI/KXMusicPageLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLog.h"

void KXMusicPageLayout::centreHorizontally(KXTextField& field, int width) {
    const auto frame = field.frame();
    const double text = std::ceil(field.intrinsicContentSize().width) + 4;  // room for rounding in the toolkit
    const int fieldWidth = static_cast<int>(std::min<double>(width, text));
    // For a width of 300 and a text 96.2 wide, the field becomes 97 + 4 = 101 wide and starts at
    // (300 - 101) / 2 = 99.
    field.setFrame({(width - fieldWidth) / 2, frame.y, fieldWidth, frame.height});
}

KXViewTree KXMusicPageLayout::builtInTree(const std::string& xml, const char* tag, const char* what) {
    auto tree = KXViewDescription::load(xml, "");
    if (!tree) {
        KXLogError("[%s] The %s's description does not read: %s", tag, what, tree.error().message.c_str());
        std::abort();
    }
    return std::move(*tree);
}
