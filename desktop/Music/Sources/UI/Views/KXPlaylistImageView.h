#pragma once
// The artwork of a playlist row: one picture, or a 2x2 mosaic of the first
// four, drawn with cairo in the largest square centred in the view.
//
// - No pictures: nothing. One to three: the first fills the square. Four or
//   more: tiles of side floor(s / 2) (s the square's side); picture 0 at the
//   square's lower left, 1 to its right, 2 above 0, 3 above 1 (the layout of
//   a view whose y grows upward).
// - A picture that is not square is fitted into its frame with its
//   proportions kept (each side scaled by the frame's side over the
//   picture's longer side) and centred; a square one fills its frame.
//
// Guarantees: main thread only; made by the installed UI back end. Setting
// a different array of pictures redraws; the same pictures change nothing.
// Pictures are shared, never copied; an invalid one is skipped.

#include <memory>
#include <vector>

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/ui/DrawingView.h"
#include "platform/ui/ImageView.h"

struct KXImageFrame {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const KXImageFrame&) const = default;
};

class KXPlaylistImageView : public KXBaseView, private platform::ui::DrawingViewDelegate {
public:
    using PicturePtr = std::shared_ptr<const platform::ui::Picture>;

    static std::shared_ptr<KXPlaylistImageView> create();
    ~KXPlaylistImageView() override;

    const std::vector<PicturePtr>& images() const { return images_; }
    void setImages(std::vector<PicturePtr> images);

    // The frames (top-left origin) the pictures are drawn in for a view of SIZE with COUNT pictures.
    static std::vector<KXImageFrame> tileFrames(platform::ui::Size size, size_t count);
    // Where a WIDTH x HEIGHT picture lies in FRAME.
    static KXImageFrame fittedFrame(int width, int height, const KXImageFrame& frame);
    // Draws the view's pictures into CR over SIZE.
    void draw(cairo_t* cr, platform::ui::Size size) const;

    std::shared_ptr<platform::ui::View> platformView() const override { return view_; }
    const std::shared_ptr<platform::ui::DrawingView>& drawingView() const { return view_; }

protected:
    KXPlaylistImageView();
    void platformSetHidden(bool hidden) override { view_->setHidden(hidden); }

private:
    void drawingViewDraw(platform::ui::DrawingView&, cairo_t* cr, platform::ui::Size size) override { draw(cr, size); }

    std::shared_ptr<platform::ui::DrawingView> view_;
    std::vector<PicturePtr> images_;
};
