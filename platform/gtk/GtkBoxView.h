#pragma once
// A box as a GtkBox: a fixed length is the child's size request along the
// box, an expanding child is packed to expand and fill; padding is the
// children's margins. GTK shares the space as boxFrames() does. Gives the guarantees of
// BoxView (see platform/ui/BoxView.h).

#include <memory>
#include <utility>
#include <vector>

#include "platform/gtk/GtkView.h"
#include "platform/ui/BoxView.h"

namespace platform::ui::gtk {

class GtkBoxView : public BoxView, public GtkView {
public:
    GtkBoxView();
    ~GtkBoxView() override;

    void setOrientation(BoxOrientation orientation) override;
    BoxOrientation orientation() const override { return orientation_; }
    void setSpacing(int points) override;
    void setPadding(int points) override;
    void addView(std::shared_ptr<View> view, BoxItem item) override;
    void removeView(const View& view) override;
    size_t viewCount() const override { return views_.size(); }
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return box_; }

private:
    void pack(GtkWidget* child, BoxItem item);
    void applyPadding();

    GtkWidget* box_;
    std::vector<std::pair<std::shared_ptr<View>, BoxItem>> views_;
    BoxOrientation orientation_ = BoxOrientation::Vertical;
    int padding_ = 0;
};

}  // namespace platform::ui::gtk
