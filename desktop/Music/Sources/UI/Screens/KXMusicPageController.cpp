/*
 * Keeps a page's open state and re-lays it out as its shown size changes. Loading the view takes
 * its frame as the least size and starts a geometry watch, whose reports go through one function
 * that calls the layout hook only for a new size.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicPageController.h"

#include <algorithm>

#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"
#include "desktop/Utils/Views/KXView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

void KXMusicPageController::open() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPageController");
    // Without a view the page stays closed, so neither hook runs for it.
    if (isOpen_ || !view()) return;
    isOpen_ = true;
    pageDidOpen();
}

void KXMusicPageController::close() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPageController");
    if (!isOpen_) return;
    isOpen_ = false;
    pageDidClose();
}

void KXMusicPageController::viewDidLoad() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPageController");
    KXViewControllerWithNavigation::viewDidLoad();
    const auto root = view();
    designedSize_ = laidOutSize_ = {double(root->frame().width), double(root->frame().height)};
    if (const auto* container = dynamic_cast<const KXView*>(root.get()))
        container->colorView()->setMinimumSize(designedSize_);
    geometryWatch_ =
        platform::ui::Backend::current().watchViewGeometry(*root->platformView(), [this] { followShownSize(); });
}

void KXMusicPageController::followShownSize() {
    const auto shown = KXMusicPageLayout::shownSize(*view()->platformView());
    if (!shown) return;
    // Designed at 780 x 560 and shown at 900 x 500, the page is laid out for 900 x 560; a later
    // 900 x 520 clamps to the same size and stops below.
    const platform::ui::Size size{std::max(shown->width, designedSize_.width),
                                  std::max(shown->height, designedSize_.height)};
    if (size == laidOutSize_) return;
    laidOutSize_ = size;
    layOutForSize(size);
}
