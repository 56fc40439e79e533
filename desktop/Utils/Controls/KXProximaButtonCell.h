#pragma once
// A button cell whose title is drawn in the brand typeface by style and size
// (see KXFontHelper.h). Interface-file attributes: "__proximaStyle" (a style
// name; an unknown name is ignored) and "__proximaSize" (points).
//
// - A non-zero style or any size applies the brand font; a size of 0 or less
//   first becomes the system font size (and is kept). The system's
//   sans-serif face stands in for a missing brand face.
// - Style 0 sets the system font at the system size through setFont(), which
//   also clears style and size: a font set from outside wins over the brand
//   settings.
// Main thread only.

#include <memory>

#include "desktop/Utils/Controls/KXButtonCell.h"

class KXProximaButtonCell : public KXButtonCell {
public:
    KXProximaButtonCell() = default;
    std::unique_ptr<KXBaseButtonCell> copy() const override;

    unsigned proximaFontStyle() const { return style_; }
    void setProximaFontStyle(unsigned style);
    double proximaFontSize() const { return size_; }
    void setProximaFontSize(double size);
    void setFont(const platform::ui::Font& font) override;

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

protected:
    KXProximaButtonCell(const KXProximaButtonCell& other) = default;

private:
    void applyBrandFont();

    unsigned style_ = 0;
    double size_ = 0;
};
