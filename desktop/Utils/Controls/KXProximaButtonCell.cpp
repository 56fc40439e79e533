/*
 * Copies the cell as its own type, so the brand style and size survive.
 */
#include "desktop/Utils/Controls/KXProximaButtonCell.h"

#include "platform/base/MainThreadChecker.h"

std::unique_ptr<KXBaseButtonCell> KXProximaButtonCell::copy() const {
    VELMORA_ASSERT_MAIN_THREAD("KXProximaButtonCell");
    return std::unique_ptr<KXBaseButtonCell>(new KXProximaButtonCell(*this));
}
