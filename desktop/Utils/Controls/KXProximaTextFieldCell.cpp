/*
 * Copies the text cell as its own type, so the brand style and size survive.
 */
#include "desktop/Utils/Controls/KXProximaTextFieldCell.h"

#include "platform/base/MainThreadChecker.h"

std::unique_ptr<KXBaseTextFieldCell> KXProximaTextFieldCell::copy() const {
    VELMORA_ASSERT_MAIN_THREAD("KXProximaTextFieldCell");
    return std::unique_ptr<KXBaseTextFieldCell>(new KXProximaTextFieldCell(*this));
}
