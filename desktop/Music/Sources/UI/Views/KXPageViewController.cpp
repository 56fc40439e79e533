/*
 * Steps through a list of page identifiers, showing one page at a time with two buttons and a
 * drawn row of dots below it. updateView() is where list, index and delegate come together: it
 * puts up the page, hides the buttons at the ends and redraws the dots. The index setter and both
 * button actions end in it, while setting the list or the delegate only stores the value, so a
 * caller must update the view afterwards. Before the view is loaded updateView() does nothing, and
 * viewDidLoad() runs it for the first time.
 */
#include "desktop/Music/Sources/UI/Views/KXPageViewController.h"

#include <algorithm>
#include <cmath>

#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

const char* const kBreadCrumbNames[] = {"Breadcrumb_One", "Breadcrumb_Two", "Breadcrumb_Three", "Breadcrumb_Four"};
constexpr int kDots = 4, kDotSize = 8, kDotSpacing = 16;
constexpr int kBarTop = 372, kButtonWidth = 120, kButtonHeight = 32;
constexpr int kCrumbWidth = kDots * kDotSpacing, kCrumbHeight = kDotSize + 4;

void fillDot(platform::ui::Picture& picture, int centreX, int centreY, const platform::ui::Color& color) {
    const double radius = kDotSize / 2.0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            // Measured from the pixel's centre, which keeps the disc symmetric around a
            // whole-number centre. Coverage falls from 1 to 0 over one pixel: with radius 4 it is
            // 1 up to distance 3.5, 0.5 at 4 and 0 from 4.5 on.
            const double dx = x + 0.5 - centreX, dy = y + 0.5 - centreY;
            const double coverage = std::clamp(radius + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            // Each call walks the whole picture, so pixels outside this dot must be left alone or
            // the dots drawn before would be erased.
            if (coverage <= 0) continue;
            uint8_t* pixel = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
            pixel[0] = static_cast<uint8_t>(color.red * 255);
            pixel[1] = static_cast<uint8_t>(color.green * 255);
            pixel[2] = static_cast<uint8_t>(color.blue * 255);
            // The soft edge lives in the alpha byte alone; the colour bytes are not multiplied by
            // the coverage.
            pixel[3] = static_cast<uint8_t>(coverage * 255);
        }
}

}  // namespace

std::shared_ptr<KXPageViewController> KXPageViewController::newInstance() {
    VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
    return std::make_shared<KXPageViewController>();
}

platform::ui::Picture KXPageViewController::breadCrumbPicture(const std::string& name) {
    VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
    // An unknown name gives the end of the table, so current is 4, matches no dot and all four are
    // drawn grey.
    const auto* found = std::find(std::begin(kBreadCrumbNames), std::end(kBreadCrumbNames), name);
    const long current = found - std::begin(kBreadCrumbNames);
    platform::ui::Picture picture;
    picture.width = kCrumbWidth;
    picture.height = kCrumbHeight;
    picture.rgba.assign(static_cast<size_t>(picture.width) * picture.height * 4, 0);
    const auto& theme = KXMusicTheme::defaultTheme();
    // The dot centres fall at x 8, 24, 40 and 56 in a picture 64 wide and 12 high.
    for (int dot = 0; dot < kDots; ++dot)
        fillDot(picture, dot * kDotSpacing + kDotSpacing / 2, picture.height / 2,
                dot == current ? theme.turquoiseMarkColor() : theme.grayMarkColor());
    return picture;
}

std::shared_ptr<KXBaseView> KXPageViewController::makeView() {
    auto& backend = platform::ui::Backend::current();
    auto root = KXColoredView::create();
    root->setBackgroundColor(platform::ui::Color{1, 1, 1, 1});  // covers what lies beneath
    root->setFrame({0, 0, kWidth, kHeight});
    pages_ = KXHostedView<platform::ui::PageSwitcher>::create(backend.createPageSwitcher());
    // The pages end at y 360, 12 points above the button bar.
    pages_->setFrame({0, 0, kWidth, kBarTop - 12});
    previousButton_ = KXMusicPreviousButton::create(true);
    previousButton_->setFrame({24, kBarTop, kButtonWidth, kButtonHeight});
    nextButton_ = KXMusicNextButton::create(true);
    nextButton_->setFrame({kWidth - 24 - kButtonWidth, kBarTop, kButtonWidth, kButtonHeight});
    breadCrumb_ = KXHostedView<platform::ui::ImageView>::create(backend.createImageView());
    breadCrumb_->setFrame(
        {(kWidth - kCrumbWidth) / 2, kBarTop + (kButtonHeight - kCrumbHeight) / 2, kCrumbWidth, kCrumbHeight});
    for (const auto& view :
         std::initializer_list<std::shared_ptr<KXBaseView>>{pages_, previousButton_, nextButton_, breadCrumb_})
        root->addSubview(view);
    return root;
}

void KXPageViewController::viewDidLoad() {
    // The buttons belong to this controller, so they get a weak reference; a strong one would form
    // a cycle that keeps both alive.
    const std::weak_ptr<KXActionTarget> self = weak_from_this();
    previousButton_->setTarget(self);
    previousButton_->setAction(&KXPageViewController::navigateBack);
    nextButton_->setTarget(self);
    nextButton_->setAction(&KXPageViewController::navigateForward);
    setupView();
    updateView();
}

void KXPageViewController::setupView() {
    // Loading starts at the first page, whatever index was set before. Clearing selected_ makes
    // showSelectedPage() put up a page instead of taking it as already shown.
    selectedIndex_ = 0;
    selected_ = nullptr;
    previousButton_->setTitle(platform::localized("Back"));
    nextButton_->setTitle(platform::localized("Next"));
}

void KXPageViewController::setSelectedIndex(long index) {
    VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
    // The index is not checked here. Outside the list, showSelectedPage() leaves the current page
    // up, while the breadcrumb clamps the index for itself.
    selectedIndex_ = index;
    updateView();
}

void KXPageViewController::navigateBack(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
    if (selectedIndex_ > 0) --selectedIndex_;
    updateView();
}

void KXPageViewController::navigateForward(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
    // The size is cast to signed so that the comparison also holds for a negative index; with an
    // empty list 0 + 1 < 0 is false and the index stays.
    if (selectedIndex_ + 1 < static_cast<long>(arrangedObjects_.size())) ++selectedIndex_;
    updateView();
}

void KXPageViewController::updateView() {
    VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
    if (!isViewLoaded()) return;
    showSelectedPage();
    const long last = static_cast<long>(arrangedObjects_.size()) - 1;
    previousButton_->setHidden(selectedIndex_ == 0);
    nextButton_->setHidden(selectedIndex_ == last);
    updateBreadCrumb();
}

void KXPageViewController::showSelectedPage() {
    if (arrangedObjects_.empty() || selectedIndex_ < 0 || !delegate_) return;
    if (selectedIndex_ >= static_cast<long>(arrangedObjects_.size())) return;
    const std::string& identifier = arrangedObjects_[static_cast<size_t>(selectedIndex_)];
    auto controller = delegate_->pageControllerViewControllerForIdentifier(*this, identifier);
    // Controllers are compared, not identifiers, so the page changes only when the delegate hands
    // out a different controller.
    if (!controller || controller == selected_) return;
    auto& switcher = pages_->view();
    // The new page is added and shown before the others are removed, so the switcher is not left
    // without a page in between.
    switcher.addPage(identifier, controller->view()->platformView());
    switcher.showPage(identifier, platform::ui::PageTransition::None);
    for (const auto& name : switcher.pageNames())
        if (name != identifier) switcher.removePage(name);
    // Replaced last, so the old controller is held until its view has left the switcher.
    selected_ = std::move(controller);
}

void KXPageViewController::updateBreadCrumb() {
    const size_t count = arrangedObjects_.size();
    breadCrumb_->setHidden(count < 2);
    if (count < 2) {
        breadCrumbImage_.clear();
        breadCrumb_->view().clear();
        return;
    }
    // The clamp keeps the lookup inside the table: index 6 uses the fourth name, a negative index
    // the first.
    breadCrumbImage_ = kBreadCrumbNames[std::clamp<long>(selectedIndex_, 0, kDots - 1)];
    breadCrumb_->view().setPicture(breadCrumbPicture(breadCrumbImage_));
}

KXMusicNextButton& KXPageViewController::nextButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
    // The button pointers are null until makeView() has run, so the view is loaded before the
    // pointer is followed.
    return loadView(), *nextButton_;
}
KXMusicPreviousButton& KXPageViewController::previousButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
    return loadView(), *previousButton_;
}
KXHostedView<platform::ui::ImageView>& KXPageViewController::breadCrumb() {
    VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
    return loadView(), *breadCrumb_;
}
