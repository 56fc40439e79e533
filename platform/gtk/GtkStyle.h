#pragma once
// What the GTK views of the shared widgets have in common: colours and fonts
// as CSS text and as cairo and Pango settings, and one CSS provider per
// widget whose rules win over the theme's. Main thread only.

#include <string>

#include "platform/ui/Drawing.h"
#include "platform/ui/Window.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _cairo cairo_t;
typedef struct _PangoFontDescription PangoFontDescription;

namespace platform::ui::gtk {

// How much larger than designed the desktop shows text: the screen's
// resolution as GTK has it (Xft.dpi or gtk-xft-dpi, times GDK_DPI_SCALE)
// over the 96 dots an inch the views are designed at, within 0.5 to 4. The
// back end shows every length of the shared views (frames, row heights,
// paddings, font sizes) this many times larger, so that a screen designed
// with fixed frames keeps its layout as its text grows; what it answers
// (a measured text, a shown size, a point of a view) it gives back in the
// design's lengths.
double textScale();
// LENGTH of the design in pixels on the screen, and back.
int scaledLength(double length);
double designLength(double pixels);
// A rectangle of the screen's pixels in the design's lengths, rounded.
Rect designRect(int x, int y, int width, int height);

// "rgba(r,g,b,a)" with each component clamped into its range.
std::string cssColor(const Color& color);
// The font's family (none for the system face), weight and size in pixels
// (the design's size times textScale()).
std::string cssFont(const Font& font);
void setSourceColor(cairo_t* cr, const Color& color);

// The contrast of two opaque colours as WCAG defines it (1 to 21).
double contrastRatio(const Color& a, const Color& b);
// The keyboard's focus mark on a coloured face: near-black or white,
// whichever stands out more from FACE.
Color focusMarkOn(const Color& face);
// The focus mark round text whose ground the widget does not know: light
// text (white on a coloured panel) sits on a dark or coloured ground, where
// white stands out; any other text sits on a light ground, where near-black
// does.
Color focusMarkBesideText(const Color& text);
// The ink of the marks the views draw without a colour of their own (the
// spinner's wheel): near-black in every theme, for the views paint their own
// light grounds, which a dark or high-contrast theme does not change.
Color fixedInk();
// A new description of FONT (free with pango_font_description_free).
PangoFontDescription* pangoFont(const Font& font);

// Keeps the widgets of a shared view out of a window's show_all (a hidden
// view stays hidden when its window is shown): shows WIDGET and what it holds
// now, and from then on only on request.
void showOnlyOnRequest(GtkWidget* widget);

// Takes WIDGET out of whatever holds it and gives back the view's reference.
void detachAndRelease(GtkWidget* widget);

// One widget's own style sheet, given at the application's priority.
class WidgetStyle {
public:
    WidgetStyle();
    ~WidgetStyle();
    WidgetStyle(const WidgetStyle&) = delete;
    WidgetStyle& operator=(const WidgetStyle&) = delete;

    void attach(GtkWidget* widget);
    // Replaces the rules; a malformed sheet leaves the old ones.
    void load(const std::string& css);

private:
    GtkCssProvider* provider_;
};

}  // namespace platform::ui::gtk
