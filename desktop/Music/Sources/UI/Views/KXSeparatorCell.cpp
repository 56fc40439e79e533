/*
 * Fills the frame through cairo, returning early when no colour is set or the context is null.
 */
#include "desktop/Music/Sources/UI/Views/KXSeparatorCell.h"

#include "platform/base/MainThreadChecker.h"

#include <cairo.h>

void KXSeparatorCell::drawWithFrame(cairo_t* cr, const platform::ui::Rect& frame) const {
    VELMORA_ASSERT_MAIN_THREAD("KXSeparatorCell");
    if (!color_ || !cr) return;
    // Operator and source colour are context state, so the save and restore pair keeps them from
    // later drawing.
    cairo_save(cr);
    cairo_set_operator(cr, color_->alpha == 1.0 ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, color_->red, color_->green, color_->blue, color_->alpha);
    cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
    cairo_fill(cr);
    cairo_restore(cr);
}
