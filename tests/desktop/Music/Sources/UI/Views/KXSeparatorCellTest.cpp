/*
 * Checks how a separator cell fills its frame: not at all without a colour, replacing what is
 * there with an opaque one, and blending with a translucent one. Every reading draws on a new
 * cairo surface, so none depends on an earlier one.
 */
#include "desktop/Music/Sources/UI/Views/KXSeparatorCell.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

// One pixel of a 4×1 image that was half-transparent blue before the cell drew over its first two pixels.
uint32_t drawnPixel(const KXSeparatorCell& cell, int x) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
    cairo_paint(cr);
    cell.drawWithFrame(cr, {0, 0, 2, 1});
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // The pixels belong to the surface, so the value is copied out before the surface is
    // destroyed.
    const uint32_t pixel = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface))[x];
    cairo_surface_destroy(surface);
    return pixel;
}

TEST(KXSeparatorCellTest, AnOpaqueColourReplacesAnyOtherBlends) {
    KXSeparatorCell cell;
    // Cairo stores colours multiplied by alpha, so blue at half alpha reads 0x80 in both the alpha
    // and the blue byte.
    EXPECT_EQ(drawnPixel(cell, 0), 0x80000080u) << "no colour draws nothing";
    cell.setColor(platform::ui::Color{1, 0, 0, 1});
    EXPECT_EQ(drawnPixel(cell, 0), 0xFFFF0000u);
    EXPECT_EQ(drawnPixel(cell, 3), 0x80000080u) << "outside the frame";
    cell.setColor(platform::ui::Color{1, 0, 0, 0.5});
    const uint32_t blended = drawnPixel(cell, 0);
    EXPECT_EQ(blended >> 24, 0xC0u) << "source over: alpha 0.5 + 0.5 × 0.5";
    EXPECT_GT(blended & 0xFF, 0u) << "the blue beneath shows through";
    auto copy = cell.copy();
    cell.setColor(std::nullopt);
    EXPECT_EQ(copy->color(), (platform::ui::Color{1, 0, 0, 0.5})) << "a copy carries its own colour";
}

}  // namespace
