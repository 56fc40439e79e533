#pragma once
// The brand-typeface behaviour shared by the button and text cells, as a
// mix-in over the cell it extends (KXProximaButtonCell over KXButtonCell,
// KXProximaTextFieldCell over KXTextFieldCell). Interface-file attributes:
// "__proximaStyle" (a style name; an unknown name is ignored) and
// "__proximaSize" (points).
//
// - A non-zero style or any size applies the brand font; a size of 0 or less
//   first becomes the system font size (and is kept). The system's
//   sans-serif face stands in for a missing brand face.
// - Style 0 sets the system font at the system size through setFont(), which
//   also clears style and size: a font set from outside wins over the brand
//   settings.
// Main thread only. Instantiated for the two cells above only (see the .cpp).

#include <optional>
#include <string>

#include "platform/ui/Drawing.h"

template <class Cell>
class KXProximaFontCell : public Cell {
public:
    unsigned proximaFontStyle() const { return style_; }
    void setProximaFontStyle(unsigned style);
    double proximaFontSize() const { return size_; }
    void setProximaFontSize(double size);
    void setFont(const platform::ui::Font& font) override;

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

protected:
    KXProximaFontCell() = default;
    KXProximaFontCell(const KXProximaFontCell& other) = default;

private:
    void applyBrandFont();

    unsigned style_ = 0;
    double size_ = 0;
};
