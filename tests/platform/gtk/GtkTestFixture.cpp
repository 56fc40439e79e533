/*
 * Puts real GTK widgets on an X display and measures what the screen then shows of them. Waits run
 * the main event loop, so the widgets go on drawing while a condition is polled. Screen areas come
 * from the root window as pixbufs whose reference the caller drops, pixel() turns them into
 * 0xRRGGBB, and contrastRatio() is the measure under the checks. focusStops() compares each
 * control's look before and after the Tab. expectReadableInEveryTheme() sets a theme, has
 * shownContrasts() read the widgets from one settled look, and holds each reading against the
 * contrast it needs.
 */
#include "tests/platform/gtk/GtkTestFixture.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include <unistd.h>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkImageView.h"
#include "platform/gtk/GtkWindow.h"
#include "platform/process/Process.h"

namespace gtktest {

std::unique_ptr<RecordingGtkBackend> RecordingGtkBackend::create() {
    // Comes before GTK is initialised, so that what it prepares is in place when GTK starts.
    prepareEnvironment();
    // Unlike gtk_init, the check returns false when no display opens instead of ending the
    // program, so SetUp can skip the test.
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return std::unique_ptr<RecordingGtkBackend>(new RecordingGtkBackend);
}

// Each skip returns before the install and leaves the backend field null, which is how TearDown
// knows that there is nothing to take down.
void GtkTest::SetUp() {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under xvfb-run";
    auto b = RecordingGtkBackend::create();
    if (!b) GTEST_SKIP() << "the display refused GTK";
    // The raw pointer is taken before the move: the installed back end is owned elsewhere, and
    // this field only borrows it until TearDown.
    backend = b.get();
    platform::ui::Backend::install(std::move(b));
}

void GtkTest::TearDown() {
    if (backend) platform::ui::Backend::install(nullptr);
}

bool GtkTest::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return platform::EventLoop::main().runUntil(done, limit);
}

bool GtkTest::runUntilEvery(std::chrono::milliseconds period, const std::function<bool()>& done,
                            std::chrono::milliseconds limit) {
    // Starting at the present moment makes the first poll look at once instead of after a whole
    // period.
    auto next = std::chrono::steady_clock::now();
    return runUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (now < next) return false;
            // The period counts from the start of a look. With 100 ms, a look begun at 0 is
            // followed by one at 100 or later; one that itself takes 150 ms may be followed at the
            // next poll.
            next = now + period;
            return done();
        },
        limit);
}

guint32 GtkTest::screenPixel(int x, int y) {
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    // Black also answers 0, so a caller cannot tell a black pixel from an unreadable one.
    if (!shot) return 0;
    const guint32 p = pixel(shot, 0, 0);
    g_object_unref(shot);
    return p;
}

GdkPixbuf* GtkTest::keepScreenshot(const std::string& name) {
    const char* build = std::getenv("VELMORA_BUILD_DIR");
    // A variable that is set but empty counts as unset, and the pictures then go below the working
    // directory.
    const std::string dir = std::string(build && *build ? build : ".") + "/test-artifacts/shell";
    // This overload throws when the folder cannot be made, which fails the test at once.
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    // Made beside its place and moved there whole: another run of the same
    // program may keep the same picture at the same time.
    const std::string made = dir + "/." + std::to_string(::getpid()) + "-" + name;
    // NAME stays at the end of the temporary name because import picks the image format from the
    // suffix. It has to be a bare file name: a slash in it would point into a folder that is not
    // created here.
    platform::LaunchOptions options;
    options.arguments = {"import", "-window", "root", made};
    options.searchPath = true;
    const auto status = platform::Process::run(options);
    // The image is loaded before the file is moved, so a failed rename loses only the artifact and
    // the caller still gets its picture. A file that cannot be loaded is removed below.
    GdkPixbuf* shot = status && status->succeeded() ? gdk_pixbuf_new_from_file(made.c_str(), nullptr) : nullptr;
    std::error_code error;
    if (shot)
        std::filesystem::rename(made, path, error);
    else
        std::filesystem::remove(made, error);
    return shot;
}

guint32 GtkTest::pixel(GdkPixbuf* image, int x, int y) {
    // Rows may be padded, so the step from row to row is the rowstride, not width times channels.
    // With a rowstride of 32 and 4 channels, x 2 in row 1 starts at byte 32 + 8 = 40. X and Y must
    // lie inside the image.
    const guchar* p =
        gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) + x * gdk_pixbuf_get_n_channels(image);
    // An alpha byte, where there is one, is left out: bytes 12 34 56 (hex) give 0x123456.
    return (p[0] << 16) | (p[1] << 8) | p[2];
}

GdkPixbuf* GtkTest::screenArea(int x, int y, int width, int height) {
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
}

// The order of the colours does not matter, as the lighter one is put on top. White on black gives
// 1.05 / 0.05 = 21; the grey 0x777777 on white gives about 4.48, just short of the 4.5 that small
// text needs.
double GtkTest::contrastRatio(guint32 a, guint32 b) {
    const auto luminance = [](guint32 c) {
        // Undoes the sRGB curve, since luminance is a weighted sum of linear light and not of the
        // stored channel values.
        const auto linear = [](guint32 channel) {
            const double v = channel / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear((c >> 16) & 0xFF) + 0.7152 * linear((c >> 8) & 0xFF) + 0.0722 * linear(c & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double GtkTest::strongestContrast(GdkPixbuf* image, guint32 background) {
    // 1 is the lowest ratio there is, so an image of nothing but BACKGROUND answers exactly 1.
    // contrastOfView() relies on this to tell that nothing has been drawn yet.
    double best = 1;
    for (int y = 0; y < gdk_pixbuf_get_height(image); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(image); ++x)
            best = std::max(best, contrastRatio(pixel(image, x, y), background));
    return best;
}

double GtkTest::contrastOfView(const platform::ui::View& view, platform::ui::Size size, guint32 background) const {
    double contrast = 0;
    platform::EventLoop::main().runUntil(
        [&] {
            // The place is asked for anew at every poll, so a view that moves during the wait is
            // still read where it stands.
            const auto at = backend->screenPointOfView(view, {0, 0});
            GdkPixbuf* area = at ? screenArea(int(at->x), int(at->y), int(size.width), int(size.height)) : nullptr;
            // Ends the wait, not the test: the last reading is returned, which is 0 if no look has
            // succeeded so far.
            if (!area) return true;
            contrast = strongestContrast(area, background);
            g_object_unref(area);
            return contrast > 1.0;
        },
        std::chrono::seconds(60));
    return contrast;
}

namespace {

// WIDGET's allocation on the screen (empty while it is not shown).
GdkRectangle screenRectOf(GtkWidget* widget) {
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkRectangle rect{0, 0, 0, 0};
    int x = 0, y = 0, ox = 0, oy = 0;
    // The toplevel's GDK window is checked here because the origin below is read from it.
    if (!gtk_widget_get_mapped(widget) || !gtk_widget_get_window(top) ||
        !gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y))
        return rect;
    // The translated point counts from the toplevel, so the toplevel's own place is added: a
    // widget at 20,30 in a window at 100,50 lies at 120,80 on the screen.
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return {ox + x, oy + y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
}

bool samePixels(GdkPixbuf* a, GdkPixbuf* b) {
    // A missing picture equals nothing, not even another missing one. The equal lengths also keep
    // the comparison below from reading past the end of B.
    if (!a || !b || gdk_pixbuf_get_byte_length(a) != gdk_pixbuf_get_byte_length(b)) return false;
    return std::equal(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(a) + gdk_pixbuf_get_byte_length(a),
                      gdk_pixbuf_read_pixels(b));
}

std::string describeWidget(GtkWidget* widget) {
    std::string text = G_OBJECT_TYPE_NAME(widget);
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
    if (name && *name) text += std::string(" \"") + name + "\"";
    return text;
}

}  // namespace

// Keeps the previous look and ends when the next one is identical, so at least two looks are
// taken, 100 ms apart. An area that cannot be read never counts as settled: the call uses its
// whole ten seconds and then answers null. The caller owns the result.
GdkPixbuf* GtkTest::settledScreenArea(int x, int y, int width, int height) {
    GdkPixbuf* last = nullptr;
    runUntilEvery(
        std::chrono::milliseconds(100),
        [&] {
            GdkPixbuf* now = screenArea(x, y, width, height);
            const bool same = samePixels(last, now);
            // Only the newest look is kept; the older one is released as soon as it has been
            // compared.
            if (last) g_object_unref(last);
            last = now;
            return same;
        },
        std::chrono::seconds(10));
    return last;
}

int GtkTest::markPixels(GdkPixbuf* with, GdkPixbuf* without) {
    // Looks that are missing or differ in size cannot be matched pixel by pixel and count as no
    // mark at all.
    if (!with || !without || gdk_pixbuf_get_width(with) != gdk_pixbuf_get_width(without) ||
        gdk_pixbuf_get_height(with) != gdk_pixbuf_get_height(without))
        return 0;
    int marked = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(with); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(with); ++x)
            marked += contrastRatio(pixel(with, x, y), pixel(without, x, y)) >= 3.0;
    return marked;
}

std::vector<GtkTest::FocusStop> GtkTest::focusStops(GtkWindow* window, int stops, const std::string& name,
                                                    const std::function<void()>& tab) {
    std::vector<FocusStop> found;
    GtkWidget* first = nullptr;
    for (int n = 0; n < stops; ++n) {
        GtkWidget* focus = gtk_window_get_focus(window);
        // The first control is remembered, and meeting it again means that the Tab order has come
        // full circle. No focus at all ends the walk too.
        if (!focus || focus == first) break;
        if (!first) first = focus;
        const GdkRectangle rect = screenRectOf(focus);
        FocusStop stop{describeWidget(focus), rect.width, rect.height, 0};
        const bool shown = rect.width > 0 && rect.height > 0;
        // This look and the kept screenshot must both come before tab(), while the control still
        // has the focus.
        GdkPixbuf* with = shown ? settledScreenArea(rect.x, rect.y, rect.width, rect.height) : nullptr;
        if (GdkPixbuf* shot = keepScreenshot(name + "-" + std::to_string(n) + ".png")) g_object_unref(shot);
        tab();
        // The one control of a window keeps the focus: its look without it is read with the focus taken away.
        if (!runUntil([&] { return gtk_window_get_focus(window) != focus; }, std::chrono::seconds(5)))
            gtk_window_set_focus(window, nullptr);
        // Reads the rectangle measured before the Tab, so the control must not move or scroll in
        // between; otherwise the shift itself would count as a mark.
        GdkPixbuf* without = with ? settledScreenArea(rect.x, rect.y, rect.width, rect.height) : nullptr;
        // FocusStop::standsOut() weighs this count against the control's outline: a control of 80
        // by 30 needs 2 * (80 + 30) = 220 changed pixels.
        stop.markPixels = markPixels(with, without);
        if (with) g_object_unref(with);
        if (without) g_object_unref(without);
        found.push_back(stop);
    }
    return found;
}

namespace {

// What shows of WIDGET within WINDOW: its allocation in WINDOW's
// coordinates, clipped by each widget that holds it (empty when nothing does).
GdkRectangle shownRectIn(GtkWidget* widget, GtkWidget* window) {
    GdkRectangle shown{0, 0, 0, 0};
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y)) return shown;
    shown = {x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    // Goes up through every parent and cuts the rectangle by each. A label 300 wide at x 10 inside
    // a holder 100 wide at x 0 keeps the 90 pixels from 10 to 100.
    for (GtkWidget* holder = gtk_widget_get_parent(widget); holder; holder = gtk_widget_get_parent(holder)) {
        int hx = 0, hy = 0;
        if (!gtk_widget_translate_coordinates(holder, window, 0, 0, &hx, &hy)) return {0, 0, 0, 0};
        const GdkRectangle bounds{hx, hy, gtk_widget_get_allocated_width(holder),
                                  gtk_widget_get_allocated_height(holder)};
        if (!gdk_rectangle_intersect(&shown, &bounds, &shown)) return {0, 0, 0, 0};
    }
    return shown;
}

// What lies in RECT beside CHILD (shown within WINDOW): the wider of the
// strips to its left and to its right; RECT whole without a CHILD.
GdkRectangle beside(GdkRectangle rect, GtkWidget* child, GtkWidget* window) {
    if (!child) return rect;
    const GdkRectangle inner = shownRectIn(child, window);
    // Both sides are measured because the box changes sides in right-to-left layouts. For a button
    // at 0 that is 120 wide, with its title at 24 and 96 wide, left is 24 and right is 0, so the
    // left strip is taken.
    const int left = inner.x - rect.x, right = rect.x + rect.width - (inner.x + inner.width);
    return left >= right ? GdkRectangle{rect.x, rect.y, left, rect.height}
                         : GdkRectangle{inner.x + inner.width, rect.y, right, rect.height};
}

// Whether the text WIDGET shows is large: 24 px, or 18.7 px bold.
bool isLargeText(GtkWidget* widget) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    PangoFontDescription* font = nullptr;
    // The font is a copy that belongs to this function, so its size and weight are read before it
    // is freed.
    gtk_style_context_get(style, gtk_style_context_get_state(style), GTK_STYLE_PROPERTY_FONT, &font, nullptr);
    if (!font) return false;
    double pixels = pango_font_description_get_size(font) / double(PANGO_SCALE);
    // A size that is not absolute is in points, turned into pixels at 96 per inch: 18 pt gives 24
    // px, and 14 pt gives 18.67 px, which is why the bold limit below is 18.66.
    if (!pango_font_description_get_size_is_absolute(font)) pixels *= 96.0 / 72.0;
    const bool bold = pango_font_description_get_weight(font) >= PANGO_WEIGHT_BOLD;
    pango_font_description_free(font);
    return pixels >= 24 || (bold && pixels >= 18.66);
}

// Whether WIDGET is a picture the views draw themselves (an image view).
bool isDrawnPicture(GtkWidget* widget) {
    // The type alone would match any drawing area; the widget name tells the image views from the
    // others.
    return GTK_IS_DRAWING_AREA(widget) &&
           g_strcmp0(gtk_widget_get_name(widget), platform::ui::gtk::GtkImageView::kWidgetName) == 0;
}

// The text WIDGET shows of its own: a label's, an entry's, a text view's;
// "" for any other widget.
std::string shownText(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    // A placeholder is not part of an entry's text, so an entry showing only that answers "" and
    // shownContrasts() passes it over.
    if (GTK_IS_ENTRY(widget)) return gtk_entry_get_text(GTK_ENTRY(widget));
    if (!GTK_IS_TEXT_VIEW(widget)) return "";
    GtkTextIter start, end;
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // FALSE leaves out text that tags make invisible, since it does not show on the screen. The
    // returned string has to be freed, hence the copy.
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

// Lists a widget before its children. One that is hidden or unmapped ends the descent, so nothing
// inside it is listed. gtk_container_forall also reaches the internal children that a container
// adds itself.
void collectShown(GtkWidget* widget, std::vector<GtkWidget*>& shown) {
    if (!gtk_widget_is_drawable(widget)) return;
    shown.push_back(widget);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer list) { collectShown(child, *static_cast<std::vector<GtkWidget*>*>(list)); },
            &shown);
}

}  // namespace

// Flood-fills from each unvisited pixel that is not the ground, takes the strongest contrast
// within that mark, and answers the lowest of these. Two dots reading 5 and 2 give 2, where
// strongestContrast() would give 5 and hide the faint one.
double GtkTest::weakestMarkContrast(GdkPixbuf* image, guint32 ground) {
    const int width = gdk_pixbuf_get_width(image), height = gdk_pixbuf_get_height(image);
    std::vector<char> seen(size_t(width) * height, 0);
    double weakest = 0;
    for (int y0 = 0; y0 < height; ++y0)
        for (int x0 = 0; x0 < width; ++x0) {
            if (seen[size_t(y0) * width + x0] || pixel(image, x0, y0) == ground) continue;
            double strongest = 1;
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            // A pixel is marked when it is queued, not when it is read, so it enters the list only
            // once however many neighbours reach it.
            seen[size_t(y0) * width + x0] = 1;
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                strongest = std::max(strongest, contrastRatio(pixel(image, x, y), ground));
                // Diagonal neighbours belong to the same mark, and the limits keep the search
                // inside the image at its edges.
                for (int ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
                    for (int nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
                        char& mark = seen[size_t(ny) * width + nx];
                        if (mark || pixel(image, nx, ny) == ground) continue;
                        mark = 1;
                        todo.emplace_back(nx, ny);
                    }
            }
            // 0 means that no mark has been read yet. It cannot be mistaken for a reading, as a
            // contrast is at least 1.
            weakest = weakest == 0 ? strongest : std::min(weakest, strongest);
        }
    return weakest;
}

std::vector<GtkTest::ShownContrast> GtkTest::shownContrasts(GtkWidget* window) {
    std::vector<ShownContrast> found;
    const GdkRectangle whole = screenRectOf(window);
    // One look serves for all the widgets. Its corner is WINDOW's corner, so the rectangles from
    // shownRectIn() index straight into it.
    GdkPixbuf* look = whole.width > 0 ? settledScreenArea(whole.x, whole.y, whole.width, whole.height) : nullptr;
    if (!look) return found;
    std::vector<GtkWidget*> widgets;
    collectShown(window, widgets);
    for (GtkWidget* widget : widgets) {
        // A control that cannot be used now is exempt, as the guidelines have it.
        if (!gtk_widget_is_sensitive(widget)) continue;
        ShownContrast shown;
        // Text is sorted out first, as it alone has a limit that depends on its size; the marks
        // below all need 3.
        const bool isText = GTK_IS_LABEL(widget) || GTK_IS_ENTRY(widget) || GTK_IS_TEXT_VIEW(widget);
        if (isText) {
            const std::string text = shownText(widget);
            if (text.empty()) continue;
            const char* kind = GTK_IS_LABEL(widget) ? "label" : GTK_IS_ENTRY(widget) ? "entry" : "text view";
            shown = {std::string(kind) + " \"" + text.substr(0, 60) + "\"", 1, isLargeText(widget) ? 3.0 : 4.5};
        } else if (GTK_IS_CHECK_BUTTON(widget)) {
            // This kind takes in radio buttons as well, which GTK derives from the check button.
            // The title is a label of its own and is read separately.
            shown = {describeWidget(widget) + "'s box", 1, 3.0};
        } else if (GTK_IS_SPINNER(widget)) {
            shown = {"spinner", 1, 3.0};
        } else if (GTK_IS_IMAGE(widget) && gtk_image_get_storage_type(GTK_IMAGE(widget)) != GTK_IMAGE_EMPTY &&
                   gtk_widget_get_ancestor(widget, GTK_TYPE_BUTTON)) {
            // Named after the button that holds it, so that a failure tells which control the
            // picture belongs to.
            shown = {describeWidget(gtk_widget_get_ancestor(widget, GTK_TYPE_BUTTON)) + "'s picture", 1, 3.0};
        } else if (isDrawnPicture(widget)) {
            shown = {"picture's weakest mark", 1, 3.0};
        } else {
            // Plain containers and buttons end here; the labels and pictures inside them are in
            // the list as widgets of their own.
            continue;
        }
        GdkRectangle rect = shownRectIn(widget, window);
        // A check box's box: what lies beside its title.
        if (GTK_IS_CHECK_BUTTON(widget)) rect = beside(rect, gtk_bin_get_child(GTK_BIN(widget)), window);
        const GdkRectangle bounds{0, 0, gdk_pixbuf_get_width(look), gdk_pixbuf_get_height(look)};
        // Cuts the rectangle to the look, as pixel() does not check its range. What is less than 2
        // pixels wide or high is passed over.
        if (!gdk_rectangle_intersect(&rect, &bounds, &rect) || rect.width < 2 || rect.height < 2) continue;
        // The ground: the commonest colour of the rim; of a text, of its whole
        // box (a text covers less of it than its ground does, and a focus
        // frame drawn along its rim is not what it stands on).
        std::map<guint32, int> rim;
        if (isText) {
            for (int y = rect.y; y < rect.y + rect.height; ++y)
                for (int x = rect.x; x < rect.x + rect.width; ++x) ++rim[pixel(look, x, y)];
        } else {
            // Walks the four edges. The corners are counted twice, so a 10 by 4 area gives 28
            // counts, which hardly moves the commonest colour.
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                ++rim[pixel(look, x, rect.y)];
                ++rim[pixel(look, x, rect.y + rect.height - 1)];
            }
            for (int y = rect.y; y < rect.y + rect.height; ++y) {
                ++rim[pixel(look, rect.x, y)];
                ++rim[pixel(look, rect.x + rect.width - 1, y)];
            }
        }
        // The rectangle is at least 2 by 2, so there is a colour to find. Of equally common
        // colours the lowest value wins, as the map is sorted by colour and the first maximum is
        // kept.
        const guint32 ground =
            std::max_element(rim.begin(), rim.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        // Shares the look's pixels instead of copying them, and so has the look's rowstride, which
        // pixel() takes into account.
        GdkPixbuf* area = gdk_pixbuf_new_subpixbuf(look, rect.x, rect.y, rect.width, rect.height);
        // A drawn picture's marks each stand on their own (the page dots); a
        // picture that shows nothing now (no image) has no mark to read.
        shown.contrast = isDrawnPicture(widget) ? weakestMarkContrast(area, ground) : strongestContrast(area, ground);
        g_object_unref(area);
        // Only weakestMarkContrast() can answer 0; strongestContrast() starts from 1.
        if (shown.contrast == 0) continue;
        char where[64];
        // The place is given in WINDOW's coordinates, not the screen's.
        std::snprintf(where, sizeof where, " at %d,%d on #%06X", rect.x, rect.y, ground);
        shown.name += where;
        found.push_back(shown);
    }
    g_object_unref(look);
    return found;
}

void GtkTest::useTheme(const std::string& name) {
    GtkSettings* settings = gtk_settings_get_default();
    g_object_set(settings, "gtk-theme-name", name.empty() ? "Adwaita" : name.c_str(), nullptr);
    // Waits for the setting to read back and also for the event queue to run empty, so that
    // redraws the change has queued are handled before anything is measured.
    runUntil([&] {
        gchar* now = nullptr;
        g_object_get(settings, "gtk-theme-name", &now, nullptr);
        const bool taken = now && (name.empty() ? std::string("Adwaita") : name) == now;
        g_free(now);
        return taken && !gtk_events_pending();
    });
}

void GtkTest::expectReadableInEveryTheme(platform::ui::Window& shown, const std::string& screen) {
    // The cast is to a reference, so a window of another back end throws here instead of passing
    // on a null pointer.
    expectReadableInEveryTheme(GTK_WIDGET(dynamic_cast<platform::ui::gtk::GtkUiWindow&>(shown).nativeWindow()), screen);
}

void GtkTest::expectReadableInEveryTheme(GtkWidget* window, const std::string& screen) {
    for (const std::string theme : {"", "HighContrast", "HighContrastInverse"}) {
        useTheme(theme);
        const auto readings = shownContrasts(window);
        // Without this a window that shows nothing would pass, as the loop below would have
        // nothing to check.
        EXPECT_FALSE(readings.empty()) << screen << " shows nothing";
        for (const auto& each : readings)
            EXPECT_GE(each.contrast, each.needed) << screen << ", theme " << (theme.empty() ? "default" : theme) << ": "
                                                  << each.name << " reads at " << each.contrast << ":1";
        if (GdkPixbuf* shot = keepScreenshot("contrast-" + screen + "-" + (theme.empty() ? "default" : theme) + ".png"))
            g_object_unref(shot);
    }
    // The theme holds for the whole process, so one left on would change what later tests read.
    // The checks above are EXPECTs, which let the run reach this line after a failure.
    useTheme("");
}

guint32 GtkTest::rgb(const platform::ui::Color& c) {
    // Adding 0.5 rounds to the nearest step where a bare cast would cut off: 0.5 * 255 = 127.5
    // becomes 128, or 0x80. The channels are expected between 0 and 1.
    return (guint32(c.red * 255 + 0.5) << 16) | (guint32(c.green * 255 + 0.5) << 8) | guint32(c.blue * 255 + 0.5);
}

std::string GtkTest::evaluate(platform::ui::WebView& view, const std::string& script) {
    // An answer that comes after the wait gave up lands in state of its own,
    // never in this call's frame, which is gone by then.
    struct Answer {
        std::optional<std::string> json;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    // A failed script sets done without any JSON, so the wait ends at once instead of running out
    // its minute.
    view.evaluateJavaScript(script, [answer](std::optional<std::string> json, std::optional<platform::Error>) {
        answer->json = std::move(json);
        answer->done = true;
    });
    runUntil([&] { return answer->done; }, std::chrono::seconds(60));
    // An error and a wait that ran out both give "".
    return answer->json.value_or("");
}

GtkWindow* GtkTest::shownFileChooser() {
    GList* all = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* it = all; it && !found; it = it->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data)))
            found = GTK_WINDOW(it->data);
    // Frees only the list; the windows in it still belong to GTK, and the one returned is
    // borrowed.
    g_list_free(all);
    return found;
}

void GtkTest::click(GtkWidget* widget, int x, int y) {
    // The widget must be realised by now, since the event needs its GDK window.
    GdkWindow* window = gtk_widget_get_window(widget);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    // A widget without a window of its own draws into its parent's at its allocation.
    const int wx = gtk_widget_get_has_window(widget) ? x : x + allocation.x;
    // A point 5 down in a widget allocated at y 40 of its parent's window becomes 45.
    const int wy = gtk_widget_get_has_window(widget) ? y : y + allocation.y;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event holds a reference of its own, because gdk_event_free drops one on the window.
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = wx;
        event->button.y = wy;
        gint ox = 0, oy = 0;
        // Read again for the release, so that a window moved by the press still gets the right
        // root position.
        gdk_window_get_origin(window, &ox, &oy);
        event->button.x_root = ox + wx;
        event->button.y_root = oy + wy;
        event->button.button = 1;
        gdk_event_set_device(event, pointer);
        // Delivers the event before returning, so the press has been handled by the time the
        // release is made.
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
}

}  // namespace gtktest
