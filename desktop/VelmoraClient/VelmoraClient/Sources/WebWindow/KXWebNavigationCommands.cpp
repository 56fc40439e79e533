/*
 * Turns the URLs a page navigates to into client commands and decides whether the web view may
 * load them. decidePolicyForNavigation lets commandFromURL sort the URL, refuses a code that is
 * switched off, lets ordinary pages through and passes the remaining commands to perform. A
 * command's navigation is refused even after the command was carried out, because its URL is an
 * order and not an address to load. perform then acts through the window's side or the platform
 * backend.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebNavigationCommands.h"

#include <array>
#include <cctype>

#include "common/ClientCommon/PasswordStripper.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/BlockWebWindowController.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

namespace {

bool startsWithIgnoringCase(const std::string& text, size_t at, const std::string& word) {
    // AT must not lie beyond the end of the text, or the unsigned subtraction would wrap to a huge
    // number. The callers here keep to this: they pass a position they have already reached or a
    // difference they have checked.
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

// Gives the text before the first colon, or nothing when it holds a character no scheme may have.
// "/a?t=1:2" therefore has no scheme, because the slash and the question mark come before its
// colon.
std::string schemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos) return {};
    const std::string scheme = url.substr(0, colon);
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    return scheme;
}

// Whether HOST is DOMAIN or a name under it, compared without case
// ("www.Example.com" is under "example.com", "evilexample.com" is not).
bool isHostInDomain(const std::string& host, const std::string& domain) {
    if (host.size() < domain.size()) return false;
    const size_t at = host.size() - domain.size();
    if (!startsWithIgnoringCase(host, at, domain)) return false;
    return at == 0 || host[at - 1] == '.';
}

// The outside sign-in providers' domains the pages use.
const std::array<const char*, 3> kSignInDomainSuffixes = {"accounts.google.com", "facebook.com", "appleid.apple.com"};

// A word is matched as the beginning of what follows "korvex:", so text after it does not prevent
// a match. takesURL marks the words whose remaining text is a target address.
struct CommandWord {
    const char* word;
    int code;
    bool takesURL;
};

// The first match wins, so a longer word must stand before a word it begins with: "closeandgoto:"
// and "closepopup" before "close", and "musicNative" before "music". With "close" first,
// "korvex:closepopup" would close the whole window.
const std::array<CommandWord, 15> kCommandWords = {{
    {"closeandgoto:", KXWebNavigationCommands::CommandCloseAndGoto, true},
    {"closepopup", KXWebNavigationCommands::CommandClosePopup, false},
    {"getpopupurl", KXWebNavigationCommands::CommandGetPopupURL, false},
    {"close", KXWebNavigationCommands::CommandClose, false},
    {"restart", KXWebNavigationCommands::CommandRestart, false},
    {"startservice", KXWebNavigationCommands::CommandStartService, false},
    {"musicNative", KXWebNavigationCommands::CommandMusicNative, false},
    {"music", KXWebNavigationCommands::CommandMusic, false},
    {"goto:", KXWebNavigationCommands::CommandGoto, true},
    {"firmware", KXWebNavigationCommands::CommandFirmware, false},
    {"forcesync", KXWebNavigationCommands::CommandForceSync, false},
    {"exportlogs", KXWebNavigationCommands::CommandExportLogs, false},
    {"preferences", KXWebNavigationCommands::CommandPreferences, false},
    {"checkforupdates", KXWebNavigationCommands::CommandCheckForUpdates, false},
    {"mainmenu", KXWebNavigationCommands::CommandMainMenu, false},
}};

}  // namespace

// Example: " Korvex:musicNative?username=a" has its leading space skipped, matches the prefix
// without regard to case, then matches "musicNative" and answers CommandMusicNative. ACTUALURL may
// be null; otherwise it is emptied first, so no address from an earlier call survives.
int KXWebNavigationCommands::commandFromURL(const std::string& url, std::optional<std::string>* actualURL) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebNavigationCommands");
    if (actualURL) actualURL->reset();
    size_t at = 0;
    while (at < url.size() && std::isspace(static_cast<unsigned char>(url[at]))) ++at;
    // A command only when "korvex" is the URL's own scheme: the prefix
    // anywhere else (a query, a path) is just text.
    const std::string prefix = "korvex:";
    if (startsWithIgnoringCase(url, at, prefix)) {
        at += prefix.size();
        for (const auto& command : kCommandWords) {
            if (!startsWithIgnoringCase(url, at, command.word)) continue;
            // A target that fails the test below leaves actualURL empty but does not change the
            // code. "goto:" then opens nothing, and "closeandgoto:" still closes the window.
            if (command.takesURL && actualURL) {
                const std::string target = url.substr(at + std::string(command.word).size());
                const std::string scheme = schemeOf(target);
                if ((scheme == "http" || scheme == "https") && BlockWebWindowController::isBrowserURL(target))
                    *actualURL = target;
            }
            return command.code;
        }
        return KXWebNavigationCommands::CommandNone;
    }
    // Tested before the general web case, since a provider's http or https page would otherwise
    // come out as CommandWebPage. actualURL stays empty for a provider's page.
    const std::string host = URLHelper::hostOfURL(url);
    for (const char* suffix : kSignInDomainSuffixes)
        if (!host.empty() && isHostInDomain(host, suffix)) return KXWebNavigationCommands::CommandSignInProvider;
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https") {
        if (actualURL) *actualURL = url;
        return KXWebNavigationCommands::CommandWebPage;
    }
    return KXWebNavigationCommands::CommandNone;
}

void KXWebNavigationCommands::enableCommand(int command) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebNavigationCommands");
    // Switching off is not counted: one enable undoes any number of earlier disables of the same
    // code.
    disabled_.erase(command);
}

void KXWebNavigationCommands::disableCommand(int command) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebNavigationCommands");
    disabled_.insert(command);
}

bool KXWebNavigationCommands::isCommandEnabled(int command) const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebNavigationCommands");
    return !disabled_.count(command);
}

void KXWebNavigationCommands::enableAll() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebNavigationCommands");
    disabled_.clear();
}

bool KXWebNavigationCommands::decidePolicyForNavigation(const platform::ui::NavigationAction& action) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebNavigationCommands");
    std::optional<std::string> actual;
    const int code = commandFromURL(action.url, &actual);
    // This comes before the codes are told apart, so it also holds for the page codes: switching
    // off CommandWebPage, for example, would block ordinary web pages.
    if (!isCommandEnabled(code)) return false;
    if (code == CommandNone || code == CommandSignInProvider || code == CommandWebPage) return true;
    // Commands steer the client: only the main frame of a page the bridge serves gives them.
    const std::string source = action.sourceURL.empty() ? webView_.mainFrameURL() : action.sourceURL;
    if (!action.mainFrame || !window_.isBridgeAllowedForURL(source)) {
        // The source address passes through the password stripper before it is logged. The command
        // appears only as its number, because the URL of "musicNative" can carry the typed user
        // name and password.
        KXLogWarning("%s: command %d refused from %s", "webViewDecidePolicyForNavigation", code,
                     VelmoraClientCommon::stripPasswordURLParameters(source).c_str());
        return false;
    }
    perform(code, actual, action.url);
    return false;
}

void KXWebNavigationCommands::perform(int code, const std::optional<std::string>& actual, const std::string& url) {
    auto& backend = platform::ui::Backend::current();
    switch (code) {
        case CommandClose: window_.closeWindow(); break;
        case CommandRestart: window_.showPageForCurrentMode(); break;
        case CommandGoto:
            if (actual) backend.openURL(*actual);
            break;
        case CommandCloseAndGoto:
            if (actual) backend.openURL(*actual);
            window_.closeWindow();
            break;
        case CommandFirmware: window_.loadURLWithMode("firmware"); break;
        case CommandForceSync: window_.loadURLWithMode("forcesync"); break;
        case CommandExportLogs: window_.exportLogs(); break;
        case CommandPreferences: window_.showPreferences(); break;
        case CommandClosePopup: window_.closeLoginPopupsAndRefuseNew(); break;
        case CommandCheckForUpdates:
            // Updates come through the system's package manager.
            KXLogInfo("%s: updates are installed by the system's package manager", "webViewDecidePolicyForNavigation");
            break;
        case CommandStartService: window_.restartDaemon(); break;
        case CommandMusic:
            // One command has two meanings: on a music sign-in page it is the way back to the web
            // mode, and elsewhere it opens the music mode.
            if (window_.isMusicLoginMode()) {
                window_.onMusicLoginBackButtonTapped();
                window_.openWindowWithMode(kWindowModeWeb);
            } else {
                window_.openWindowWithMode(kWindowModeMusic);
            }
            break;
        case CommandMusicNative: {
            // Our sign-in form sends its fields as the command's query.
            const size_t query = url.find('?');
            // Everything after the first "?" is handed on undecoded:
            // "korvex:musicNative?username=a&password=b" gives "username=a&password=b". Decoding
            // here could turn an escaped "&" inside a password into a separator. Without a query
            // the handler is still called, with an empty text.
            const std::string params = query == std::string::npos ? std::string() : url.substr(query + 1);
            window_.processNativeMusicActionWithParams(params);
            break;
        }
        case CommandMainMenu: window_.openWindowWithMode(kWindowModeWeb); break;
        default: break;  // getpopupurl: nothing here
    }
}
