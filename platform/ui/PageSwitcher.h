#pragma once
// A view that holds named pages and shows one of them at a time, switching
// with a transition (a cross-fade or a slide) of a given duration.
//
// Guarantees:
// - Main thread only; nothing is reported.
// - The first page added is shown until another is asked for; showing a name
//   that is no page changes nothing and answers false. Removing the shown page
//   shows the first one left.
// - visiblePage() is the page asked for at once, while its transition runs.
// - The switcher holds its pages (shared) until they are removed.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

enum class PageTransition { None, Crossfade, SlideLeft, SlideRight, SlideUp, SlideDown };

class PageSwitcher : public View {
public:
    // A page of that name already there is replaced.
    virtual void addPage(const std::string& name, std::shared_ptr<View> page) = 0;
    virtual void removePage(const std::string& name) = 0;
    virtual bool showPage(const std::string& name, PageTransition transition = PageTransition::Crossfade) = 0;
    virtual std::string visiblePage() const = 0;
    virtual std::vector<std::string> pageNames() const = 0;
    // 250 ms at first.
    virtual void setTransitionDuration(std::chrono::milliseconds duration) = 0;
    virtual std::chrono::milliseconds transitionDuration() const = 0;
    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
