/*
 * Works out frames for views of a fixed design. pageAroundBlock() wraps a block in a page of equal
 * size, and placeBlock() centres it again for a given size, such as one from shownSize(). Nothing
 * here watches for resizing, so the caller has to place the block anew when the size changes.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/Logging/KXLog.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/ui/Backend.h"

void KXMusicPageLayout::centreHorizontally(KXTextField& field, int width) {
    const auto frame = field.frame();
    const double text = std::ceil(field.intrinsicContentSize().width) + 4;  // room for rounding in the toolkit
    // With a width of 300 and text 100.2 wide, the field becomes 101 + 4 = 105 wide and starts at
    // 97. Longer text is capped at the width and starts at 0.
    const int fieldWidth = static_cast<int>(std::min<double>(width, text));
    field.setFrame({(width - fieldWidth) / 2, frame.y, fieldWidth, frame.height});
}

KXViewTree KXMusicPageLayout::builtInTree(const std::string& xml, const char* tag, const char* what) {
    auto tree = KXViewDescription::load(xml, "");
    if (!tree) {
        KXLogError("[%s] The %s's description does not read: %s", tag, what, tree.error().message.c_str());
        std::abort();
    }
    return std::move(*tree);
}

std::shared_ptr<KXBaseView> KXMusicPageLayout::pageAroundBlock(const std::shared_ptr<KXBaseView>& block) {
    auto page = KXColoredView::create();
    // A block that is not a coloured view leaves the page's own background as it is.
    if (const auto* coloured = dynamic_cast<const KXColoredView*>(block.get()))
        page->setBackgroundColor(coloured->backgroundColor());
    const auto designed = block->frame();
    page->setFrame({0, 0, designed.width, designed.height});
    // The block's origin goes to zero because its frame now counts from the page, not from its
    // former place.
    block->setFrame({0, 0, designed.width, designed.height});
    page->addSubview(block);
    return page;
}

void KXMusicPageLayout::placeBlock(KXBaseView& block, platform::ui::Size size) {
    const auto frame = block.frame();
    // A block 400 wide starts at 300 in a page 1000 wide. In one 300 wide the clamp gives 0
    // instead of -50, so the overflow is at the right and bottom.
    block.setFrame({std::max(0, (static_cast<int>(size.width) - frame.width) / 2),
                    std::max(0, (static_cast<int>(size.height) - frame.height) / 2), frame.width, frame.height});
}

std::optional<platform::ui::Size> KXMusicPageLayout::shownSize(const platform::ui::View& view) {
    const auto shown = platform::ui::Backend::current().visibleRectOfView(view);
    if (!shown || shown->width <= 0 || shown->height <= 0) return std::nullopt;
    // These are the far edges of the visible part: x 20 and width 380 give 400, counting what is
    // hidden at the left.
    return platform::ui::Size{double(shown->x + shown->width), double(shown->y + shown->height)};
}
