#pragma once
// What the GTK views of the shared widgets have in common: colours and fonts
// as CSS text and as cairo and Pango settings, and one CSS provider per
// widget whose rules win over the theme's. Main thread only.

#include <string>

#include "platform/ui/Drawing.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _cairo cairo_t;
typedef struct _PangoFontDescription PangoFontDescription;

namespace platform::ui::gtk {

// "rgba(r,g,b,a)" with each component clamped into its range.
std::string cssColor(const Color& color);
// The font's family (none for the system face), weight and size in pixels.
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
