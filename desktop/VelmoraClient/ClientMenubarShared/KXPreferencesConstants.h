#pragma once
// The names the client and the menu-bar program share: their user-defaults
// domains, the menu-bar program's desktop file and executable, and the host
// of the maker's pages. Constants only, so that code which needs a name (the
// music context opens the client's domain) does not link the preferences
// object. KXPreferences offers them as its own (KXPreferences::kClientDomain).

struct KXPreferencesConstants {
    // The client program's user-defaults domain.
    static constexpr const char* kClientDomain = "com.korvex.VelmoraClient";
    // The menu-bar program's identifier, which is also its user-defaults domain.
    static constexpr const char* kMenubarHelperBundleId = "com.korvex.VelmoraMenubar";
    // The desktop file the menu-bar program is launched from.
    static constexpr const char* kMenubarDesktopId = "com.korvex.VelmoraMenubar.desktop";
    // The menu-bar program's executable (and kernel command) name.
    static constexpr const char* kMenubarProgramName = "VelmoraMenubar";
    // The host of the maker's pages in the URL defaults.
    static constexpr const char* kPageHost = "www.korvex.com";
};
