#include "desktop/Music/Sources/UI/KXMusicPageLayout.h"

#include <algorithm>
#include <cmath>

#include "desktop/Utils/Views/KXTextField.h"

void KXMusicPageLayout::centreHorizontally(KXTextField& field, int width) {
    const auto frame = field.frame();
    const double text = std::ceil(field.intrinsicContentSize().width) + 4;  // room for rounding in the toolkit
    const int fieldWidth = static_cast<int>(std::min<double>(width, text));
    field.setFrame({(width - fieldWidth) / 2, frame.y, fieldWidth, frame.height});
}
