#pragma once
// A small paged container: the pages named by arrangedObjects(), one shown
// at a time in a page switcher, with "Back" and "Next" arrow buttons and a
// breadcrumb picture under them. The delegate supplies the controller of
// each page.
//
// Guarantees:
// - Main thread only. The delegate is not retained; the shown page's
//   controller is (selectedViewController()), until another page is shown.
// - updateView() (after loading, setSelectedIndex(), navigateBack(),
//   navigateForward()): with pages and an index not below 0, the delegate's
//   controller for the identifier at the index becomes the shown page (its
//   view the switcher's only page; asked again for the page already shown, it
//   stays and stays alive); then the previous button is hidden at index 0,
//   the next button at the last index, and the breadcrumb is hidden with
//   fewer than 2 pages, else shows "Breadcrumb_One", "Breadcrumb_Two",
//   "Breadcrumb_Three" for index 0, 1, 2 and "Breadcrumb_Four" above.
// - navigateBack() does nothing at index 0, navigateForward() nothing at the
//   last page (both still update the view).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Utils/Views/KXHostedView.h"
#include "desktop/Utils/Views/KXViewController.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PageSwitcher.h"

class KXPageViewController;

class KXPageViewControllerDelegate {
public:
    virtual ~KXPageViewControllerDelegate() = default;
    virtual std::shared_ptr<KXViewController> pageControllerViewControllerForIdentifier(KXPageViewController&,
                                                                                        const std::string&) {
        return nullptr;
    }
    virtual std::optional<std::string> pageControllerIdentifierForObject(KXPageViewController&,
                                                                         const KXViewController&) {
        return std::nullopt;
    }
};

class KXPageViewController : public KXViewController {
public:
    static constexpr int kWidth = 780, kHeight = 420;

    static std::shared_ptr<KXPageViewController> newInstance();

    std::vector<std::string> arrangedObjects() const { return arrangedObjects_; }
    void setArrangedObjects(std::vector<std::string> objects) {
        VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
        arrangedObjects_ = std::move(objects);
    }
    long selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(long index);
    const std::shared_ptr<KXViewController>& selectedViewController() const { return selected_; }
    KXPageViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXPageViewControllerDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXPageViewController");
        delegate_ = delegate;
    }

    void navigateBack(KXActionSender* sender = nullptr);
    void navigateForward(KXActionSender* sender = nullptr);
    void updateView();

    // The outlets, loaded with the view.
    KXMusicNextButton& nextButton();
    KXMusicPreviousButton& previousButton();
    KXHostedView<platform::ui::ImageView>& breadCrumb();
    // The breadcrumb's image name ("" while none is shown).
    const std::string& breadCrumbImageName() const { return breadCrumbImage_; }
    // The breadcrumb picture of NAME (four dots, the current one turquoise).
    static platform::ui::Picture breadCrumbPicture(const std::string& name);

protected:
    std::shared_ptr<KXBaseView> makeView() override;
    void viewDidLoad() override;

private:
    void setupView();
    void showSelectedPage();
    void updateBreadCrumb();

    std::vector<std::string> arrangedObjects_;
    long selectedIndex_ = 0;
    std::shared_ptr<KXViewController> selected_;
    KXPageViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<KXMusicNextButton> nextButton_;
    std::shared_ptr<KXMusicPreviousButton> previousButton_;
    std::shared_ptr<KXHostedView<platform::ui::ImageView>> breadCrumb_;
    std::shared_ptr<KXHostedView<platform::ui::PageSwitcher>> pages_;
    std::string breadCrumbImage_;
};
