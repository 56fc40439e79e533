#pragma once
// A text cell in the brand typeface, by style and size; it behaves as
// KXProximaButtonCell does on a button (see KXProximaButtonCell.h), with the
// attributes "__proximaStyle" and "__proximaSize". Main thread only.

#include <memory>

#include "desktop/Utils/Controls/KXTextFieldCell.h"

class KXProximaTextFieldCell : public KXTextFieldCell {
public:
    KXProximaTextFieldCell() = default;
    std::unique_ptr<KXBaseTextFieldCell> copy() const override;

    unsigned proximaFontStyle() const { return style_; }
    void setProximaFontStyle(unsigned style);
    double proximaFontSize() const { return size_; }
    void setProximaFontSize(double size);
    void setFont(const platform::ui::Font& font) override;

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

protected:
    KXProximaTextFieldCell(const KXProximaTextFieldCell& other) = default;

private:
    void applyBrandFont();

    unsigned style_ = 0;
    double size_ = 0;
};
