#pragma once
// A view that shows part of a larger document view and lets the user scroll
// it vertically (and horizontally when the document is wider). The document
// view keeps the size it is given; the scroll view shows scrollers only where
// the document is larger than the view.
//
// Guarantees:
// - Main thread only. The delegate is never retained; scrollViewDidScroll()
//   follows every change of the offset, the user's and the program's, on the
//   main loop from the toolkit's event handling or inside scrollTo().
// - The offset stays within 0 … document size − view size (0 when the
//   document is smaller).
// - The scroll view holds its document view (shared) until replaced.
// - The scroll view may be dropped inside its own delegate call.

#include <memory>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView&) {}
};

class ScrollView : public View {
public:
    virtual void setDelegate(ScrollViewDelegate* delegate) = 0;
    // VIEW (made by the same back end; null for none) at SIZE.
    virtual void setDocumentView(std::shared_ptr<View> view, Size size) = 0;
    virtual void setDocumentSize(Size size) = 0;
    virtual Size documentSize() const = 0;
    virtual Point scrollOffset() const = 0;
    virtual void scrollTo(Point offset) = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
