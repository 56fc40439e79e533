#pragma once
// A view that lays its views out in a row or a column, for screens whose
// geometry is not fixed by frames: each view gets a fixed length along the
// box or a share of what is left, the full breadth across it less the padding.
//
// Guarantees:
// - Main thread only; nothing is reported.
// - boxFrames() is where each view lies in a box of a given size, the same in
//   both back ends: padding on all sides, spacing between views, fixed
//   lengths first, the rest shared equally by the expanding views (none left:
//   they get 0). A box smaller than its fixed lengths keeps them (they overflow).
// - The box holds its views (shared) until they are removed.

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

enum class BoxOrientation { Horizontal, Vertical };

struct BoxItem {
    std::optional<int> length;  // points along the box; none: expands
};

std::vector<Rect> boxFrames(BoxOrientation orientation, int spacing, int padding, const std::vector<BoxItem>& items,
                            Size size);

class BoxView : public View {
public:
    virtual void setOrientation(BoxOrientation orientation) = 0;
    virtual BoxOrientation orientation() const = 0;
    virtual void setSpacing(int points) = 0;
    virtual void setPadding(int points) = 0;
    // VIEW (made by the same back end) at the end; a view already held moves there.
    virtual void addView(std::shared_ptr<View> view, BoxItem item) = 0;
    virtual void removeView(const View& view) = 0;
    virtual size_t viewCount() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
