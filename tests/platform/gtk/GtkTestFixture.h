#pragma once
// The fixture of the tests on real GTK widgets: installs the GTK back end (a
// test skips when there is no display), runs the main loop until a condition
// holds, reads the screen and keeps screenshots as test artifacts. Each
// GtkFooTest.cpp of this folder builds on it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/GtkWebBackend.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace gtktest {

// The real back end (with web views), except that addresses for the browser
// are only recorded.
class RecordingGtkBackend : public platform::ui::gtk::GtkWebBackend {
public:
    static std::unique_ptr<RecordingGtkBackend> create();
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

class GtkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // LIMIT only bounds a failing wait; a passing one returns as soon as DONE holds.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // DONE, looked at no more often than every PERIOD (for checks that are
    // costly to the display server, which the page's frames also go through).
    static bool runUntilEvery(std::chrono::milliseconds period, const std::function<bool()>& done,
                              std::chrono::milliseconds limit);

    // One pixel of the screen (0 when it cannot be read).
    static guint32 screenPixel(int x, int y);
    // The whole screen as another X client sees it, taken with ImageMagick's
    // `import` and kept as a test artifact under the build folder
    // (test-artifacts/shell/NAME). Answers the image, or null.
    static GdkPixbuf* keepScreenshot(const std::string& name);
    static guint32 pixel(GdkPixbuf* image, int x, int y);
    // A rectangle of the screen as another X client sees it (null when it cannot be read).
    static GdkPixbuf* screenArea(int x, int y, int width, int height);
    // The contrast ratio (1 to 21) of two opaque colours 0xRRGGBB, as the
    // accessibility guidelines measure it from their relative luminance.
    static double contrastRatio(guint32 a, guint32 b);
    // The strongest contrast of a pixel of IMAGE against BACKGROUND: for a
    // text drawn on BACKGROUND, the contrast of its colour (a glyph's stem
    // covers whole pixels).
    static double strongestContrast(GdkPixbuf* image, guint32 background);
    // The contrast of the weakest mark of IMAGE drawn on BACKGROUND: each
    // run of touching pixels unlike the background (a dot, a ring, with its
    // soft edge) is one mark, read by its pixel that stands out most; 0 when
    // nothing but the background shows.
    static double weakestMarkContrast(GdkPixbuf* image, guint32 background);
    // The strongest contrast against BACKGROUND of the pixels the screen
    // shows in VIEW's SIZE (its text's contrast), once anything but
    // BACKGROUND shows there (a loaded machine may draw late; 1 when nothing
    // did within a minute); 0 while VIEW is not on the screen.
    double contrastOfView(const platform::ui::View& view, platform::ui::Size size, guint32 background) const;
    // The keyboard's focus marks of WINDOW's controls, read from the screen:
    // from the control that has the focus, TAB (the person's Tab key) after
    // TAB, at most STOPS controls or until the focus comes round again. Each
    // control's look with the focus and then without it (once each look is
    // drawn whole): its mark is the pixels whose colour changed by at least
    // 3:1 (WCAG's "focus appearance"), from what the control sits on to the
    // mark (the one control of a window, which Tab leaves focused, is read
    // without the focus by taking it away). Each focused look is kept as a
    // screenshot NAME-<n>.png.
    struct FocusStop {
        std::string name;  // the control's type and accessible name
        int width = 0, height = 0;
        int markPixels = 0;  // changed by at least 3:1
        // A mark at least as large as a 1-pixel line round the control.
        bool standsOut() const { return markPixels >= 2 * (width + height); }
    };
    static std::vector<FocusStop> focusStops(GtkWindow* window, int stops, const std::string& name,
                                             const std::function<void()>& tab);
    // A rectangle of the screen once two looks a moment apart agree (null
    // when it cannot be read; the last look after ten seconds of change).
    static GdkPixbuf* settledScreenArea(int x, int y, int width, int height);
    // The pixels whose colour differs by at least 3:1 between two looks of
    // one area: a focus mark, from its look WITH the focus and WITHOUT.
    static int markPixels(GdkPixbuf* with, GdkPixbuf* without);
    // One text or control mark of a window as the screen shows it.
    struct ShownContrast {
        std::string name;     // the widget's type and its text or accessible name
        double contrast = 1;  // its pixel that stands out most, against the ground around it
        double needed = 4.5;  // 4.5 for small text; 3 for large text and marks
    };
    // Every text and mark WINDOW shows now (each label, entry and text view
    // with text, check box's box, spinner, picture on a button, and picture
    // the views draw themselves: an image view), read from one settled look
    // of the screen: the ground is the
    // commonest colour of the rim of what shows of the widget (clipped by
    // what holds it; of a text, of all of it), its contrast that of its
    // pixel that stands out most from the ground; a drawn picture's that of
    // its weakest mark (one that shows nothing is not read). A control that
    // cannot be used now (insensitive) is exempt, as the accessibility
    // guidelines have it. Large text is 24 px, or 18.7 px bold, as they
    // count it.
    static std::vector<ShownContrast> shownContrasts(GtkWidget* window);
    // Makes NAME the toolkit's theme ("" for its default), as the desktop's
    // setting does, once every window has taken it.
    static void useTheme(const std::string& name);
    // Expects every text and mark WINDOW shows (shownContrasts) to reach
    // what it needs in the default theme and in both high-contrast ones;
    // SCREEN names the screen in failures and in a screenshot of each
    // theme (contrast-SCREEN-THEME.png). Leaves the default theme on.
    static void expectReadableInEveryTheme(platform::ui::Window& window, const std::string& screen);
    // The same for a toplevel WINDOW of the toolkit's own (a pop-over's).
    static void expectReadableInEveryTheme(GtkWidget* window, const std::string& screen);
    // COLOR as the screen shows it when opaque: 0xRRGGBB.
    static guint32 rgb(const platform::ui::Color& color);
    // The result of SCRIPT in VIEW's page as JSON text ("" on error).
    static std::string evaluate(platform::ui::WebView& view, const std::string& script);
    // A press and release of the first button at X, Y of WIDGET's allocation,
    // handed to the widget as the toolkit hands a person's click (a web
    // view passes it to its page as a real click, a user gesture).
    static void click(GtkWidget* widget, int x, int y);
    // The first file chooser dialog shown on the screen, or null.
    static GtkWindow* shownFileChooser();

    RecordingGtkBackend* backend = nullptr;
};

}  // namespace gtktest
