#include "desktop/Utils/Controls/KXProximaButtonCell.h"

std::unique_ptr<KXBaseButtonCell> KXProximaButtonCell::copy() const {
    return std::unique_ptr<KXBaseButtonCell>(new KXProximaButtonCell(*this));
}
