#pragma once
// The base of every page of the music flow (the main screen, the first-run
// page, the connecting page): an open state and two hooks in which a page
// starts and stops its listeners, timers and automatic connection. The flow
// opens a page when it shows it and closes it when it leaves it.
//
// Guarantees:
// - Main thread only.
// - open() on a closed page loads the view first (makeView, viewDidLoad),
//   then marks the page open, then calls pageDidOpen(); open() on an open
//   page does nothing. close() on an open page marks it closed, then calls
//   pageDidClose(); on a closed page it does nothing. So the hooks alternate,
//   beginning with pageDidOpen(), and isOpen() already answers the new state
//   inside each.
// - Pages are made with makePage(): releasing the last reference to an open
//   page calls pageDidClose() (the page's own override) before the page goes.
// - A page follows the size its view is shown at: its designed size (its
//   view's frame when loaded) is what its view asks of the window at least,
//   and whenever the shown size changes, on a later pass of the main loop,
//   layOutForSize() lays the page out anew for it (never below the designed
//   size in either direction).

#include <memory>
#include <utility>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

#include "desktop/Utils/Views/KXViewControllerWithNavigation.h"
#include "platform/base/MainThreadChecker.h"

class KXMusicPageController : public KXViewControllerWithNavigation {
public:
    // A new page of type PAGE, closed; its release closes it first.
    template <class Page, class... Args>
    static std::shared_ptr<Page> makePage(Args&&... args) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicPageController");
        return std::shared_ptr<Page>(new Page(std::forward<Args>(args)...), [](Page* page) {
            page->close();
            delete page;
        });
    }

    void open();
    void close();
    bool isOpen() const { return isOpen_; }
    void viewDidLoad() override;
    // The size the page was last laid out for.
    platform::ui::Size laidOutSize() const { return laidOutSize_; }

protected:
    KXMusicPageController() = default;
    virtual void pageDidOpen() {}
    virtual void pageDidClose() {}
    virtual void layOutForSize(platform::ui::Size) {}

private:
    void followShownSize();

    bool isOpen_ = false;
    platform::ui::Size designedSize_;
    platform::ui::Size laidOutSize_;
    std::unique_ptr<platform::ui::ViewGeometryWatch> geometryWatch_;
};
