#pragma once
// A page switcher without a screen: its pages and the shown one are plain
// state; the last transition asked for is kept for tests. Gives the
// guarantees of PageSwitcher (see platform/ui/PageSwitcher.h).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/PageSwitcher.h"

namespace platform::ui::headless {

class HeadlessPageSwitcher : public PageSwitcher {
public:
    void addPage(const std::string& name, std::shared_ptr<View> page) override;
    void removePage(const std::string& name) override;
    bool showPage(const std::string& name, PageTransition transition) override;
    std::string visiblePage() const override { return visible_; }
    std::vector<std::string> pageNames() const override;
    void setTransitionDuration(std::chrono::milliseconds duration) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPageSwitcher");
        duration_ = duration;
    }
    std::chrono::milliseconds transitionDuration() const override { return duration_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPageSwitcher");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    std::shared_ptr<View> page(const std::string& name) const;
    PageTransition lastTransition() const { return lastTransition_; }

private:
    std::vector<std::pair<std::string, std::shared_ptr<View>>> pages_;
    std::string visible_;
    PageTransition lastTransition_ = PageTransition::None;
    std::chrono::milliseconds duration_{250};
    bool hidden_ = false;
};

}  // namespace platform::ui::headless
