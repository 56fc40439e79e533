#pragma once
// The application's URL scheme "korvex-connect": the URLs other programs
// (the menu-bar program above all) open to steer the client, built and parsed
// here. Pure functions; any thread.
//
// Parsing never trusts the URL: only the exact scheme "korvex-connect"
// followed by "://" counts; the host runs to the first "/", "?", "#" or the
// end. A URL without a host, or with a host that is not a plain page-mode
// word (letters, digits, "-", "_", at most 64), is command 7 (nothing to do).

#include <optional>
#include <string>

class KXURLCommands {
public:
    enum Command : int { Main = 0, Preferences = 4, PageMode = 5, Music = 6, None = 7 };
    static constexpr const char* kScheme = "korvex-connect";

    // The command of URL; for PageMode, *MODE (when given) receives the host.
    static int commandForURL(const std::optional<std::string>& url, std::string* mode = nullptr);

    static std::string mainCommandURL() { return build("main"); }
    static std::string pairingCommandURL() { return build("pairing"); }
    static std::string firmwareUpdateCommandURL() { return build("firmware"); }
    static std::string forceSyncCommandURL() { return build("forcesync"); }
    static std::string preferencesCommandURL() { return build("preferences"); }
    static std::string musicCommandURL() { return build("music"); }

private:
    static std::string build(const std::string& host) { return std::string(kScheme) + "://" + host; }
};
