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

namespace gtktest {

struct XTestKeyboard {
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());

    void key(KeySym sym, bool down) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code == 0) return;
        XTestFakeKeyEvent(display, code, down, CurrentTime);
        XFlush(display);
    }
    // A press and release of SYM with MODIFIERS held (XK_Shift_L, XK_Control_L ...).
    void press(KeySym sym, std::initializer_list<KeySym> modifiers = {}) {
        for (const KeySym m : modifiers) key(m, true);
        key(sym, true);
        key(sym, false);
        for (auto m = modifiers.end(); m != modifiers.begin();) key(*--m, false);
    }
    // Types printable ASCII, with Shift where the key's first level is not the character.
    void type(const std::string& text) {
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
    // Until GTK has handled every event the server made so far.
    void settle() {
        XSync(display, False);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
};

}  // namespace gtktest
