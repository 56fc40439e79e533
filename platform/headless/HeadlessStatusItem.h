#pragma once
// A status item without a panel: what it shows is plain state, and a test
// opens its menu and chooses items as the user would. Gives the guarantees
// of StatusItem (see platform/ui/StatusItem.h).

#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/StatusItem.h"

namespace platform::ui::headless {

class HeadlessStatusItem : public StatusItem {
public:
    explicit HeadlessStatusItem(std::string id) : id_(std::move(id)) {}

    void setDelegate(StatusItemDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessStatusItem");
        delegate_ = delegate;
    }
    void setIconThemePath(const std::string& folder) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessStatusItem");
        iconThemePath_ = folder;
    }
    void setIcon(const std::string& name, const std::string& alternateName) override;
    std::string icon() const override { return icon_; }
    std::string alternateIcon() const override { return alternateIcon_; }
    void setToolTip(const std::string& text) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessStatusItem");
        toolTip_ = text;
    }
    std::string toolTip() const override { return toolTip_; }
    void setMenu(std::vector<StatusMenuItem> items) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessStatusItem");
        items_ = std::move(items);
    }
    const std::vector<StatusMenuItem>& menu() const override { return items_; }

    const std::string& id() const { return id_; }
    const std::string& iconThemePath() const { return iconThemePath_; }
    // Every icon shown, in order (a repeat of the same icon is not counted).
    const std::vector<std::string>& iconHistory() const { return iconHistory_; }

    // The user's side. openMenu() tells the delegate the menu opens;
    // choose() runs the action of the item with TAG (or, for the text form,
    // the first item with that title) and answers false when there is no
    // such item or it is disabled.
    void openMenu();
    bool choose(int tag);
    bool choose(const std::string& title);
    // The item with TAG, if any.
    std::optional<StatusMenuItem> item(int tag) const;

private:
    bool run(const StatusMenuItem* item);

    std::string id_;
    StatusItemDelegate* delegate_ = nullptr;
    std::string iconThemePath_;
    std::string icon_;
    std::string alternateIcon_;
    std::vector<std::string> iconHistory_;
    std::string toolTip_;
    std::vector<StatusMenuItem> items_;
};

}  // namespace platform::ui::headless
