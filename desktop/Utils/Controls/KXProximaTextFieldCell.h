#pragma once
// A text cell in the brand typeface, by style and size; it behaves as
// KXProximaButtonCell does on a button (see KXProximaFontCell.h), with the
// attributes "__proximaStyle" and "__proximaSize". Main thread only.

#include <memory>

#include "desktop/Utils/Controls/KXProximaFontCell.h"
#include "desktop/Utils/Controls/KXTextFieldCell.h"

extern template class KXProximaFontCell<KXTextFieldCell>;

class KXProximaTextFieldCell : public KXProximaFontCell<KXTextFieldCell> {
public:
    KXProximaTextFieldCell() = default;
    std::unique_ptr<KXBaseTextFieldCell> copy() const override;

protected:
    KXProximaTextFieldCell(const KXProximaTextFieldCell& other) = default;
};
