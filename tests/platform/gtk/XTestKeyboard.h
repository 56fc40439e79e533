#pragma once
// Keys pressed through the X server itself (XTest), as a person's keyboard
// presses them: the server delivers them to the window that has the input
// focus, so a key reaches only what the keyboard can really reach (a widget
// that takes no focus, or one under a modal overlay, never sees it). Link
// PkgConfig::XTST. Main thread only, like GTK.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <initializer_list>
#include <string>
#include "platform/base/MainThreadChecker.h"

namespace gtktest {

struct XTestKeyboard {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

    void key(KeySym sym, bool down) {
        VELMORA_ASSERT_MAIN_THREAD("XTestKeyboard");
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code == 0) return;
        XTestFakeKeyEvent(display, code, down, CurrentTime);
        XFlush(display);
    }
    // A press and release of SYM with MODIFIERS held (XK_Shift_L, XK_Control_L ...).
    void press(KeySym sym, std::initializer_list<KeySym> modifiers = {}) {
        VELMORA_ASSERT_MAIN_THREAD("XTestKeyboard");
        for (const KeySym m : modifiers) key(m, true);
        key(sym, true);
        key(sym, false);
        for (auto m = modifiers.end(); m != modifiers.begin();) key(*--m, false);
    }
    // Types printable ASCII, with Shift where the key's first level is not the character.
    void type(const std::string& text) {
        VELMORA_ASSERT_MAIN_THREAD("XTestKeyboard");
        for (const char c : text) {
            if (c == ' ') {
                press(XK_space);
            } else if (c >= 'A' && c <= 'Z') {
                press(static_cast<KeySym>(c - 'A' + 'a'), {XK_Shift_L});
            } else {
                const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
                const KeyCode code = XKeysymToKeycode(display, sym);
                if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != sym)
                    press(sym, {XK_Shift_L});
                else
                    press(sym);
            }
        }
    }
    // Gives CHOOSER (a file chooser dialog) the keyboard as a person's click
    // on it would, opens its location field (Ctrl+L) and types PATH there in
    // place of what it held. WAIT(done) waits for the state DONE answers.
    // "" once the field shows PATH, else what went wrong.
    template <class Wait>
    std::string typeIntoFileChooser(GtkWindow* chooser, const std::string& path, Wait wait) {
        VELMORA_ASSERT_MAIN_THREAD("XTestKeyboard");
        XSetInputFocus(display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(chooser))), RevertToParent,
                       CurrentTime);
        if (!wait([&] { return bool(gtk_window_is_active(chooser)); })) return "the chooser never took the keys";
        const auto field = [chooser] {
            GtkWidget* focus = gtk_window_get_focus(chooser);
            return focus && GTK_IS_ENTRY(focus) && gtk_widget_get_mapped(focus) ? focus : nullptr;
        };
        // The keys go up once the field is there to take them.
        key(XK_Control_L, true);
        key(XK_l, true);
        const bool located = wait([&] { return field() != nullptr; });
        key(XK_l, false);
        key(XK_Control_L, false);
        if (!located) return "the chooser's location field never took the keys";
        press(XK_a, {XK_Control_L});
        type(path);
        if (!wait([&] { return field() && gtk_entry_get_text(GTK_ENTRY(field())) == path; }))
            return "the typed path never showed";
        return "";
    }
    // Presses Tab (at most PRESSES times) until WIDGET has GTK's keyboard
    // focus; after each press WAIT(done) waits a little for DONE to hold (a
    // fixture's runUntil with a short limit). Whether WIDGET has it in the end.
    template <class Wait>
    bool tabUntilFocused(GtkWidget* widget, int presses, Wait wait) {
        VELMORA_ASSERT_MAIN_THREAD("XTestKeyboard");
        for (int i = 0; i < presses && !gtk_widget_has_focus(widget); ++i) {
            press(XK_Tab);
            settle();
            wait([widget] { return bool(gtk_widget_has_focus(widget)); });
        }
        return gtk_widget_has_focus(widget);
    }
    // Until GTK has handled every event the server made so far.
    void settle() {
        VELMORA_ASSERT_MAIN_THREAD("XTestKeyboard");
        XSync(display, False);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
};

}  // namespace gtktest
