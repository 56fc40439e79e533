#pragma once
// An image view as a GtkDrawingArea that paints a GdkPixbuf with cairo, scaled
// to fit (see fittedRect) and clipped to rounded corners when asked. Encoded
// bytes are decoded with a GdkPixbufLoader that stops at the size limits
// before it decodes. Gives the guarantees of ImageView (see platform/ui/ImageView.h).

#include <memory>

#include "platform/gtk/GtkView.h"
#include "platform/ui/ImageView.h"

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _cairo cairo_t;

namespace platform::ui::gtk {

class GtkImageView : public ImageView, public GtkView {
public:
    // The widget name of every image view's drawing area: what tells a
    // picture apart from the other drawn views (a theme's rules, a reader
    // of the screen).
    static constexpr const char* kWidgetName = "picture";

    GtkImageView();
    ~GtkImageView() override;

    bool setImageData(const std::vector<uint8_t>& encoded) override;
    bool setPicture(const Picture& picture) override;
    void clear() override;
    bool hasImage() const override { return pixbuf_ != nullptr; }
    Size imageSize() const override;
    void setScalesUp(bool scalesUp) override;
    bool scalesUp() const override { return scalesUp_; }
    void setCornerRadius(double radius) override;
    double cornerRadius() const override { return radius_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return area_; }

private:
    void show(GdkPixbuf* pixbuf);
    static int onDraw(GtkWidget*, cairo_t* cr, void* self);

    GtkWidget* area_;
    GdkPixbuf* pixbuf_ = nullptr;
    bool scalesUp_ = false;
    double radius_ = 0;
};

}  // namespace platform::ui::gtk
