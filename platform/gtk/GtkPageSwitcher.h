#pragma once
// A page switcher as a GtkStack: one named child per page, switched with the
// stack's transitions. Gives the guarantees of PageSwitcher (see
// platform/ui/PageSwitcher.h).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/GtkView.h"
#include "platform/ui/PageSwitcher.h"

namespace platform::ui::gtk {

class GtkPageSwitcher : public PageSwitcher, public GtkView {
public:
    GtkPageSwitcher();
    ~GtkPageSwitcher() override;

    void addPage(const std::string& name, std::shared_ptr<View> page) override;
    void removePage(const std::string& name) override;
    bool showPage(const std::string& name, PageTransition transition) override;
    std::string visiblePage() const override;
    std::vector<std::string> pageNames() const override;
    void setTransitionDuration(std::chrono::milliseconds duration) override;
    std::chrono::milliseconds transitionDuration() const override { return duration_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return stack_; }

private:
    std::shared_ptr<View> page(const std::string& name) const;

    GtkWidget* stack_;
    std::vector<std::pair<std::string, std::shared_ptr<View>>> pages_;
    std::chrono::milliseconds duration_{250};
};

}  // namespace platform::ui::gtk
