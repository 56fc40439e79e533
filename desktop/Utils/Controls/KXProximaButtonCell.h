#pragma once
// A button cell whose title is drawn in the brand typeface by style and size
// (see KXFontHelper.h); the behaviour and the interface-file attributes
// "__proximaStyle" and "__proximaSize" are those of KXProximaFontCell.h.
// Main thread only.

#include <memory>

#include "desktop/Utils/Controls/KXButtonCell.h"
#include "desktop/Utils/Controls/KXProximaFontCell.h"

extern template class KXProximaFontCell<KXButtonCell>;

class KXProximaButtonCell : public KXProximaFontCell<KXButtonCell> {
public:
    KXProximaButtonCell() = default;
    std::unique_ptr<KXBaseButtonCell> copy() const override;

protected:
    KXProximaButtonCell(const KXProximaButtonCell& other) = default;
};
