#pragma once
// A view that fills itself with a background colour: an opaque colour is
// copied, a translucent one blended over what lies beneath; no colour draws
// nothing of its own. Interface-file attribute: "__backgroundClr" (hex text,
// read back as the colour's hex representation). Main thread only.

#include <memory>
#include <optional>

#include "desktop/Utils/Views/KXView.h"

class KXColoredView : public KXView {
public:
    static std::shared_ptr<KXColoredView> create();

    void setBackgroundColor(std::optional<platform::ui::Color> color);
    const std::optional<platform::ui::Color>& backgroundColor() const { return backgroundColor_; }

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

protected:
    KXColoredView() = default;

private:
    std::optional<platform::ui::Color> backgroundColor_;
};
