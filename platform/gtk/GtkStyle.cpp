/*
 * Turns the shared views' colours, fonts and lengths into what GTK, cairo and Pango accept, and
 * settles who holds a widget when it leaves its container. Lengths are multiplied by textScale(),
 * which asks the screen anew on each call, so a length converted earlier does not follow a later
 * change of resolution. Colour components are clamped on their way out, so values beyond the range
 * still give a usable colour. A WidgetStyle owns one CSS provider, whose rules reach just the
 * widgets it was attached to.
 */
#include "platform/gtk/GtkStyle.h"
#include "platform/gtk/GtkView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/MainThreadChecker.h"
#include "platform/base/SystemLog.h"

namespace platform::ui::gtk {

namespace {
// std::clamp would hand NaN through, since comparisons with NaN are false, so it is tested for
// first.
double clamp01(double v) { return v != v ? 0 : std::clamp(v, 0.0, 1.0); }  // NaN counts as 0

// The relative luminance of an opaque colour, as WCAG defines it.
double luminance(const Color& c) {
    const auto channel = [](double v) {
        v = clamp01(v);
        // Makes the component linear before weighting: 0.5 becomes (0.555 / 1.055)^2.4, about
        // 0.214.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

constexpr Color kMarkDark{0x1B / 255.0, 0x25 / 255.0, 0x2B / 255.0, 1};
constexpr Color kMarkWhite{1, 1, 1, 1};
}  // namespace

double contrastRatio(const Color& a, const Color& b) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter; white on
    // black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color focusMarkOn(const Color& face) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    // A tie goes to near-black. On a grey of 0.5 white reaches about 3.98 and near-black about
    // 3.92, so white is taken.
    return contrastRatio(kMarkDark, face) >= contrastRatio(kMarkWhite, face) ? kMarkDark : kMarkWhite;
}

Color fixedInk() {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    return kMarkDark;
}

Color focusMarkBesideText(const Color& text) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    // The threshold is on luminance, not on the component: a grey of 0.5 has about 0.214 and
    // counts as dark text.
    return luminance(text) >= 0.5 ? kMarkWhite : kMarkDark;
}

double textScale() {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
    // No screen or no set resolution (-1) gives 1.0; 144 dpi gives 1.5.
    return dpi > 0 && std::isfinite(dpi) ? std::clamp(dpi / 96.0, 0.5, 4.0) : 1.0;
}

int scaledLength(double length) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    // Rounding makes the way back inexact: at a scale of 1.25, 10 becomes 13 pixels, and
    // designLength(13) is 10.4.
    return static_cast<int>(std::lround(length * textScale()));
}

double designLength(double pixels) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    return pixels / textScale();
}

Rect designRect(int x, int y, int width, int height) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    const double scale = textScale();
    // Each value is rounded by itself, so x + width can differ by one from the rounded right edge.
    const auto design = [scale](int pixels) { return static_cast<int>(std::lround(pixels / scale)); };
    return {design(x), design(y), design(width), design(height)};
}

std::string cssColor(const Color& color) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    char text[96];
    std::snprintf(text, sizeof text, "rgba(%d,%d,%d,%.3f)", static_cast<int>(clamp01(color.red) * 255 + 0.5),
                  static_cast<int>(clamp01(color.green) * 255 + 0.5), static_cast<int>(clamp01(color.blue) * 255 + 0.5),
                  clamp01(color.alpha));
    return text;
}

std::string cssFont(const Font& font) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    std::string css;
    if (!font.family.empty()) {
        std::string family;
        for (char c : font.family)
            if (c != '"' && c != '\\' && c != '\n' && c != ';' && c != '}') family += c;  // the name stays one token
        css += "font-family: \"" + family + "\";";
    }
    char rest[96];
    std::snprintf(rest, sizeof rest, " font-weight: %d; font-size: %.1fpx;", std::clamp(font.weight, 100, 900),
                  std::clamp(font.size, 1.0, 512.0) * textScale());
    return css + rest + (font.underline ? " text-decoration-line: underline;" : "");
}

void setSourceColor(cairo_t* cr, const Color& color) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    cairo_set_source_rgba(cr, clamp01(color.red), clamp01(color.green), clamp01(color.blue), clamp01(color.alpha));
}

PangoFontDescription* pangoFont(const Font& font) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.family.empty() ? "sans-serif" : font.family.c_str());
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(std::clamp(font.weight, 100, 900)));
    // Uses the same clamps and scale as cssFont(), so text measured with Pango matches text styled
    // by CSS: size 12 at a scale of 1.5 is 18 pixels in both.
    pango_font_description_set_absolute_size(desc, std::clamp(font.size, 1.0, 512.0) * textScale() * PANGO_SCALE);
    return desc;
}

void showOnlyOnRequest(GtkWidget* widget) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    // Must come first: once no-show-all is set, gtk_widget_show_all() passes the widget over.
    gtk_widget_show_all(widget);
    gtk_widget_set_no_show_all(widget, TRUE);
}

void takeFromParent(GtkWidget* widget) {
    VELMORA_ASSERT_MAIN_THREAD("GtkView");
    if (GtkWidget* parent = widget ? gtk_widget_get_parent(widget) : nullptr)
        gtk_container_remove(GTK_CONTAINER(parent), widget);
}

void removeFromContainer(GtkWidget* container, const View* view) {
    VELMORA_ASSERT_MAIN_THREAD("GtkView");
    // The parent check leaves alone a view that has since moved to another container.
    if (GtkWidget* child = widgetOf(view); child && gtk_widget_get_parent(child) == container)
        gtk_container_remove(GTK_CONTAINER(container), child);
}

void detachAndRelease(GtkWidget* widget) {
    VELMORA_ASSERT_MAIN_THREAD("GtkStyle");
    // The container drops its reference here; the view's own keeps the widget valid until the
    // unref below.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_container_remove(GTK_CONTAINER(parent), widget);
    g_object_unref(widget);
}

WidgetStyle::WidgetStyle() : provider_(gtk_css_provider_new()) {}

WidgetStyle::~WidgetStyle() { g_object_unref(provider_); }

void WidgetStyle::attach(GtkWidget* widget) {
    VELMORA_ASSERT_MAIN_THREAD("WidgetStyle");
    // A provider on a style context does not reach child widgets, so each widget to be styled
    // needs its own attach().
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void WidgetStyle::load(const std::string& css) {
    VELMORA_ASSERT_MAIN_THREAD("WidgetStyle");
    GError* error = nullptr;
    if (!gtk_css_provider_load_from_data(provider_, css.c_str(), static_cast<gssize>(css.size()), &error)) {
        systemLogf(SystemLogPriority::Warning, "A widget's style was refused: %s", error ? error->message : "unknown");
        g_clear_error(&error);
    }
}

}  // namespace platform::ui::gtk
