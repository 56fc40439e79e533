#pragma once
// A text cell that can centre its text vertically. Interface-file attribute:
// "__vertCentered" (bool). With centring off it behaves as the plain cell.
// Main thread only.

#include <memory>

#include "desktop/Utils/Controls/KXBaseTextFieldCell.h"

class KXTextFieldCell : public KXBaseTextFieldCell {
public:
    KXTextFieldCell() = default;
    std::unique_ptr<KXBaseTextFieldCell> copy() const override;

    bool isVerticallyCentered() const { return verticallyCentered_; }
    void setVerticallyCentered(bool centered);

    // With centring on: the plain rectangle moved so that its y is
    // (bounds height − text height) / 2 + its own y, and as high as the text.
    platform::ui::Rect titleRectForBounds(const platform::ui::Rect& bounds, double textHeight) const override;
    bool drawsVerticallyCentered() const override { return verticallyCentered_; }

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

protected:
    KXTextFieldCell(const KXTextFieldCell& other) = default;

private:
    bool verticallyCentered_ = false;
};
