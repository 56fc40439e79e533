#pragma once
// A menu without a screen: where it was popped up is plain state, and a test
// chooses an item or dismisses it as the user would. Gives the guarantees of
// Menu (see platform/ui/PopUpMenu.h).

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/PopUpMenu.h"

namespace platform::ui::headless {

class HeadlessPopUpMenu : public PopUpMenu, public std::enable_shared_from_this<HeadlessPopUpMenu> {
public:
    void setDelegate(PopUpMenuDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopUpMenu");
        delegate_ = delegate;
    }
    void setItems(std::vector<StatusMenuItem> items) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopUpMenu");
        items_ = std::move(items);
    }
    const std::vector<StatusMenuItem>& items() const override { return items_; }
    void popUpAtPoint(View& view, Point point) override;
    void popUpUnderView(View& view) override;
    void dismiss() override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopUpMenu");
        close();
    }
    bool isOpen() const override { return open_; }

    // Where it was last popped up: the view, and the point (none: under the view).
    const View* anchorView() const { return anchor_; }
    std::optional<Point> anchorPoint() const { return point_; }

    // The user's side: false when the menu is closed or the item cannot be chosen.
    bool choose(size_t index);
    bool dismissByUser() {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopUpMenu");
        return close();
    }

private:
    bool close();

    PopUpMenuDelegate* delegate_ = nullptr;
    std::vector<StatusMenuItem> items_;
    const View* anchor_ = nullptr;
    std::optional<Point> point_;
    bool open_ = false;
};

}  // namespace platform::ui::headless
