#pragma once
// A keyboard user's walk over one screen of the music window, as a property:
// from the screen's start, Tab after Tab, every control the keyboard stops on
// is met with a role and a name; then, for each stop, the screen is brought
// to its start again, the stop is reached by Tab and its action keys are
// pressed, one walk per key (Return, Space, Escape everywhere; Delete and
// Alt+Up, Alt+Down on a list, after Down picked its first row), and where a
// key moved the keyboard to another control (a field, a row, another
// screen), one walk more per key of that control after it: afterwards
// the window is gone, or another window took the keys (a pop-over, a dialog,
// a sheet, a chooser: closed again by Escape, as a person would), or a
// showing control of the window that takes keys has the focus, with a role
// and a name. Keys are the X server's (XTest). Main thread only; include it
// last (Xlib's names).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "tests/platform/gtk/XTestKeyboard.h"

namespace focuswalk {

struct Screen {
    std::string name;
    // Shows the screen at its start, its window holding the X input focus;
    // answers the window (null when it could not be shown).
    std::function<GtkWindow*()> prepare;
    // What the screen has to finish after a key before its focus is judged
    // (a playlist's transfer, a refresh); LIMIT bounds a failing wait.
    std::function<bool()> settled = [] { return true; };
    int maxStops = 24;
};

// "role: name" of WIDGET as a screen reader meets it.
inline std::string spokenAs(GtkWidget* widget) {
    AtkObject* object = gtk_widget_get_accessible(widget);
    const char* name = object ? atk_object_get_name(object) : nullptr;
    const AtkRole role = object ? atk_object_get_role(object) : ATK_ROLE_INVALID;
    return std::string(atk_role_get_name(role) ? atk_role_get_name(role) : "?") + ": " + (name ? name : "") + " (" +
           G_OBJECT_TYPE_NAME(widget) + ")";
}

// A role a screen reader can tell the person and a name that is not empty.
inline bool isNamed(GtkWidget* widget) {
    AtkObject* object = gtk_widget_get_accessible(widget);
    if (!object) return false;
    const AtkRole role = atk_object_get_role(object);
    const char* name = atk_object_get_name(object);
    return role != ATK_ROLE_INVALID && role != ATK_ROLE_UNKNOWN && role != ATK_ROLE_FILLER && role != ATK_ROLE_PANEL &&
           name && *name;
}

// WINDOW's focus widget when it shows and takes keys; null otherwise.
inline GtkWidget* showingFocus(GtkWindow* window) {
    GtkWidget* focus = gtk_window_get_focus(window);
    if (!focus || !gtk_widget_get_mapped(focus) || !gtk_widget_is_sensitive(focus) || !gtk_widget_get_can_focus(focus))
        return nullptr;
    return focus;
}

class Walker {
public:
    explicit Walker(Screen screen) : screen_(std::move(screen)) {}

    // What went wrong, one line each; empty when the screen keeps the property.
    std::vector<std::string> walk() {
        VELMORA_ASSERT_MAIN_THREAD("Walker");
        auto& stops = stops_;
        GtkWindow* window = screen_.prepare();
        if (!window) return {screen_.name + ": the screen never showed"};
        for (int n = 0; n < screen_.maxStops; ++n) {
            tab();
            GtkWidget* focus = showingFocus(window);
            if (!focus) {
                problems_.push_back(screen_.name + ": Tab " + std::to_string(n + 1) + " left the focus nowhere");
                break;
            }
            const std::string spoken = spokenAs(focus);
            if (!stops.empty() && spoken == stops.front()) break;
            if (!isNamed(focus)) problems_.push_back(screen_.name + ": a stop without a role or a name: " + spoken);
            stops.push_back(spoken);
        }
        if (stops.empty()) problems_.push_back(screen_.name + ": Tab stops nowhere");
        // Each stop's keys; where a key moved the focus on, that control's keys after it.
        for (size_t i = 0; i < stops.size(); ++i)
            for (const auto& key : keysFor(stops[i])) {
                const std::string moved = act(i, stops[i], {key});
                if (!moved.empty() && moved != stops[i])
                    for (const auto& next : keysFor(moved)) act(i, stops[i], {key, next});
            }
        return problems_;
    }
    int walks() const { return walks_; }
    // The stops Tab met, "role: name (widget type)".
    const std::vector<std::string>& stops() const { return stops_; }
    // One line: how many walks over which stops.
    std::string summary() const {
        VELMORA_ASSERT_MAIN_THREAD("Walker");
        std::string text = screen_.name + ": " + std::to_string(walks_) + " walks over";
        for (const auto& stop : stops_) text += " [" + stop + "]";
        return text;
    }

private:
    struct Key {
        std::string name;
        KeySym sym;
        bool alt = false;
    };

    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return platform::EventLoop::main().runUntil(done, limit);
    }
    void tab() {
        keys_.press(XK_Tab);
        keys_.settle();
        platform::EventLoop::main().drain();
    }
    static bool isList(const std::string& spoken) { return spoken.rfind("list: ", 0) == 0; }
    static std::vector<Key> keysFor(const std::string& spoken) {
        std::vector<Key> keys = {{"Return", XK_Return}, {"Space", XK_space}, {"Escape", XK_Escape}};
        if (isList(spoken)) {
            keys.push_back({"Delete", XK_Delete});
            keys.push_back({"Alt+Up", XK_Up, true});
            keys.push_back({"Alt+Down", XK_Down, true});
        }
        return keys;
    }

    // The program's windows that show now (each referenced until released).
    static std::vector<GtkWindow*> shownWindows() {
        std::vector<GtkWindow*> shown;
        GList* all = gtk_window_list_toplevels();
        for (GList* it = all; it; it = it->next)
            if (gtk_widget_get_mapped(GTK_WIDGET(it->data))) shown.push_back(GTK_WINDOW(g_object_ref(it->data)));
        g_list_free(all);
        return shown;
    }
    static void release(std::vector<GtkWindow*>& windows) {
        for (GtkWindow* w : windows) g_object_unref(w);
        windows.clear();
    }
    // A window of this program that came since BEFORE, shows and takes keys
    // (a pop-over that took the focus, a dialog, a sheet, a chooser); null for none.
    static GtkWindow* newWindowWithKeys(const std::vector<GtkWindow*>& before) {
        GList* all = gtk_window_list_toplevels();
        GtkWindow* found = nullptr;
        for (GList* it = all; it && !found; it = it->next) {
            auto* other = GTK_WINDOW(it->data);
            if (std::find(before.begin(), before.end(), other) != before.end()) continue;
            if (!gtk_widget_get_mapped(GTK_WIDGET(other)) || !gtk_window_get_accept_focus(other)) continue;
            if (g_str_has_prefix(G_OBJECT_TYPE_NAME(other), "GtkTooltip")) continue;
            found = other;
        }
        g_list_free(all);
        return found;
    }

    // While a key's walk runs, a window that took the keys is closed as a
    // person would close it (Escape, given the keys first); also inside a
    // modal loop that the key started.
    struct Closer {
        Closer(const std::vector<GtkWindow*>& windows, Display* x) : before(windows), display(x) {}
        const std::vector<GtkWindow*>& before;
        Display* display;
        bool tookKeys = false;
        std::string taker;
        int presses = 0;
        static gboolean tick(gpointer data) {
            auto* closer = static_cast<Closer*>(data);
            GtkWindow* other = newWindowWithKeys(closer->before);
            if (!other) return G_SOURCE_CONTINUE;
            closer->tookKeys = true;
            closer->taker = spokenAs(GTK_WIDGET(other));
            if (closer->presses++ > 20) return G_SOURCE_CONTINUE;
            GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(other));
            if (shown) XSetInputFocus(closer->display, GDK_WINDOW_XID(shown), RevertToParent, CurrentTime);
            const KeyCode code = XKeysymToKeycode(closer->display, XK_Escape);
            XTestFakeKeyEvent(closer->display, code, True, CurrentTime);
            XTestFakeKeyEvent(closer->display, code, False, CurrentTime);
            XFlush(closer->display);
            return G_SOURCE_CONTINUE;
        }
    };

    // From the screen's start, Tab to STOP, then KEYS one after the other
    // (each on the control the one before left the focus on). Answers the
    // control the focus is on after the last key ("" when the window went,
    // another window took the keys, or the walk could not go on).
    std::string act(size_t index, const std::string& stop, const std::vector<Key>& keys) {
        ++walks_;
        std::string what = screen_.name + ": on " + stop + ",";
        for (const auto& key : keys) what += " " + key.name;
        GtkWindow* window = screen_.prepare();
        if (!window) return problems_.push_back(what + ": the screen never showed again"), "";
        // Tab until the stop (Tab's way in from no focus may differ from walk to walk).
        GtkWidget* focus = nullptr;
        for (size_t n = 0; n <= index + 2 * size_t(screen_.maxStops); ++n) {
            tab();
            if ((focus = showingFocus(window)) && spokenAs(focus) == stop) break;
        }
        if (!focus || spokenAs(focus) != stop)
            return problems_.push_back(what + ": Tab reached " + (focus ? spokenAs(focus) : "nothing") + " instead"),
                   "";
        std::string on = stop;
        g_object_ref(window);
        for (const auto& key : keys) {
            on = press(window, on, key, what);
            if (on.empty()) break;
        }
        g_object_unref(window);
        return on;
    }

    // KEY on the control ON (a list: after Down picked a row); the property
    // checked afterwards. Answers as act() does.
    std::string press(GtkWindow* window, const std::string& on, const Key& key, const std::string& what) {
        if (isList(on)) {
            keys_.press(XK_Down);
            keys_.settle();
        }
        auto before = shownWindows();
        Closer closer(before, keys_.display);
        const guint source = g_timeout_add(150, &Closer::tick, &closer);
        if (key.alt)
            keys_.press(key.sym, {XK_Alt_L});
        else
            keys_.press(key.sym);
        keys_.settle();
        platform::EventLoop::main().drain();  // what the key set off has begun
        const auto gone = [&] {
            return gtk_widget_in_destruction(GTK_WIDGET(window)) || !gtk_widget_get_visible(GTK_WIDGET(window));
        };
        runUntil([&] { return gone() || screen_.settled(); }, std::chrono::minutes(2));
        // The window that took the keys is closed, the keys are back in the window.
        runUntil([&] { return gone() || !newWindowWithKeys(before); }, std::chrono::seconds(20));
        g_source_remove(source);
        if (!gone() && closer.tookKeys) {
            if (GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window)))
                XSetInputFocus(keys_.display, GDK_WINDOW_XID(shown), RevertToParent, CurrentTime);
            keys_.settle();
        }
        GtkWidget* after = nullptr;
        const bool ok =
            gone() || runUntil([&] { return (after = showingFocus(window)) != nullptr; }, std::chrono::seconds(10));
        if (!ok)
            problems_.push_back(what + ": the focus went nowhere" +
                                (closer.tookKeys ? " (after " + closer.taker + " took the keys)" : ""));
        else if (after && !isNamed(after))
            problems_.push_back(what + ": the focus went to a control without a role or a name: " + spokenAs(after));
        const bool stayed = !gone() && newWindowWithKeys(before);
        if (stayed) problems_.push_back(what + ": a window that took the keys stayed");
        release(before);
        return ok && after && !stayed && !closer.tookKeys ? spokenAs(after) : "";
    }

    Screen screen_;
    gtktest::XTestKeyboard keys_;
    std::vector<std::string> problems_, stops_;
    int walks_ = 0;
};

// Walks SCREEN; each problem found fails the test. The walk's summary is printed.
inline void expectTheKeyboardNeverGoesNowhere(Screen screen) {
    Walker walker(std::move(screen));
    const auto problems = walker.walk();
    std::string all;
    for (const auto& problem : problems) all += problem + "\n";
    EXPECT_TRUE(problems.empty()) << all;
    EXPECT_GT(walker.walks(), 0);
    std::printf("%s\n", walker.summary().c_str());
}

}  // namespace focuswalk
