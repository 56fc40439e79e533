#pragma once
// The common base of everything a window can hold as its content (web views
// now; tables, panels and other widgets as they arrive). Views are created by
// the installed Backend and belong to the back end that made them. A view
// keeps what a screen reader is told of it (Backend::setAccessibility).

#include "platform/ui/Accessibility.h"

namespace platform::ui {

class Backend;

class View {
public:
    virtual ~View() = default;
    View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    const Accessibility& accessibility() const { return accessibility_; }

private:
    friend class Backend;
    Accessibility accessibility_;
};

// What watches a view for its owner; dropping it ends the watch.
class ViewGeometryWatch {
public:
    virtual ~ViewGeometryWatch() = default;
};

}  // namespace platform::ui
