/*
 * Loads a controller's view on first demand and hands out the same one afterwards.
 */
#include "desktop/Utils/Views/KXViewController.h"

#include "desktop/Utils/Views/KXView.h"
#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXBaseView> KXViewController::view() {
    VELMORA_ASSERT_MAIN_THREAD("KXViewController");
    loadView();
    return view_;
}

void KXViewController::loadView() {
    VELMORA_ASSERT_MAIN_THREAD("KXViewController");
    if (viewLoaded_) return;
    view_ = makeView();
    // Set before viewDidLoad(), so that a call to view() from there returns the view instead of
    // loading again.
    viewLoaded_ = true;
    viewDidLoad();
}

std::shared_ptr<KXBaseView> KXViewController::makeView() { return KXView::create(); }
