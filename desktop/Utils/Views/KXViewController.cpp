#include "desktop/Utils/Views/KXViewController.h"

#include "desktop/Utils/Views/KXView.h"

std::shared_ptr<KXBaseView> KXViewController::view() {
    loadView();
    return view_;
}

void KXViewController::loadView() {
    if (viewLoaded_) return;
    view_ = makeView();
    viewLoaded_ = true;
    viewDidLoad();
}

std::shared_ptr<KXBaseView> KXViewController::makeView() { return KXView::create(); }
