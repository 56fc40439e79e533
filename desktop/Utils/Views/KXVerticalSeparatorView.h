#pragma once
// A vertical line, 1 point wide, down the middle of the view, with spacing
// on both sides: intrinsic width 2 × spacing + 1 and the frame's height;
// zero while hidden. The line is black until set. Interface-file attributes:
// "__lineColor" (hex text), "__spacing" (number). Main thread only.

#include <memory>
#include <optional>

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/ui/SeparatorView.h"

class KXVerticalSeparatorView : public KXBaseView {
public:
    static std::shared_ptr<KXVerticalSeparatorView> create();

    const std::optional<platform::ui::Color>& lineColor() const { return lineColor_; }
    void setLineColor(std::optional<platform::ui::Color> color);
    double spacing() const { return spacing_; }
    // Invalidates the intrinsic size when the value changes.
    void setSpacing(double spacing);
    // Invalidates the intrinsic size when the visibility changes.
    void setHidden(bool hidden) override;
    platform::ui::Size intrinsicContentSize() const override;

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

    std::shared_ptr<platform::ui::View> platformView() const override { return view_; }
    const std::shared_ptr<platform::ui::SeparatorView>& separatorView() const { return view_; }

protected:
    KXVerticalSeparatorView();
    void platformSetHidden(bool hidden) override { view_->setHidden(hidden); }

private:
    std::shared_ptr<platform::ui::SeparatorView> view_;
    std::optional<platform::ui::Color> lineColor_;
    double spacing_ = 0;
};
