#include "desktop/Utils/Controls/KXProximaTextFieldCell.h"

std::unique_ptr<KXBaseTextFieldCell> KXProximaTextFieldCell::copy() const {
    return std::unique_ptr<KXBaseTextFieldCell>(new KXProximaTextFieldCell(*this));
}
