#pragma once
// A view that holds other views at fixed frames and fills its background with
// one colour (or nothing). It is the container of the shared views: a screen
// is a tree of views whose inner nodes are colour views.
//
// Guarantees:
// - Main thread only. The delegate is never retained; its calls arrive inside
//   the toolkit's event handling on the main loop, never inside a call made
//   on this view.
// - The fill covers the whole view; a colour whose alpha is below 1 is
//   blended over what lies beneath, an opaque one replaces it. Subviews are
//   drawn over the fill, later ones over earlier ones.
// - With capturesClicks on, a press anywhere in the shown view reaches the
//   delegate's colorViewClicked() and nothing else: no view beneath it and
//   none of its subviews. A hidden view captures nothing.
// - The view holds its subviews (shared) until they are removed or it goes.
// - What the view asks of its window: room for every subview at its frame, or,
//   once a minimum size is set, that size alone. A window whose content has a
//   minimum can shrink to it however far a subview's frame reaches; what lies
//   beyond the view's edge is cut. A view whose subviews follow its size
//   (laid out anew from visibleRectOfView) sets one, so that laying them out
//   large never keeps its window from shrinking again.
// - The view may be dropped inside its own delegate call; it goes once the
//   call has returned.

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace platform::ui {

class ColorView;

class ColorViewDelegate {
public:
    virtual ~ColorViewDelegate() = default;
    virtual void colorViewClicked(ColorView&) {}
};

class ColorView : public View {
public:
    virtual void setDelegate(ColorViewDelegate* delegate) = 0;
    // NONE (std::nullopt) draws nothing of its own.
    virtual void setBackgroundColor(std::optional<Color> color) = 0;
    virtual std::optional<Color> backgroundColor() const = 0;
    virtual void setCapturesClicks(bool captures) = 0;
    virtual bool capturesClicks() const = 0;

    // Places VIEW (made by the same back end) at FRAME, above the subviews
    // already there; a view already held only moves.
    virtual void addSubview(std::shared_ptr<View> view, const Rect& frame) = 0;
    virtual void setSubviewFrame(const View& view, const Rect& frame) = 0;
    virtual void removeSubview(const View& view) = 0;
    virtual size_t subviewCount() const = 0;
    // NONE (at first): room for the subviews' frames.
    virtual void setMinimumSize(std::optional<Size> size) = 0;
    virtual std::optional<Size> minimumSize() const = 0;

    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
