#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebNavigationCommands.h"

#include <array>
#include <cctype>

#include "common/ClientCommon/PasswordStripper.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/BlockWebWindowController.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebLoginPopups.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/ui/Backend.h"

namespace {

bool startsWithIgnoringCase(const std::string& text, size_t at, const std::string& word) {
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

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

struct CommandWord {
    const char* word;
    int code;
    bool takesURL;
};

const std::array<CommandWord, 15> kCommandWords = {{
    {"closeandgoto:", KXWebViewWindowController::CommandCloseAndGoto, true},
    {"closepopup", KXWebViewWindowController::CommandClosePopup, false},
    {"getpopupurl", KXWebViewWindowController::CommandGetPopupURL, false},
    {"close", KXWebViewWindowController::CommandClose, false},
    {"restart", KXWebViewWindowController::CommandRestart, false},
    {"startservice", KXWebViewWindowController::CommandStartService, false},
    {"musicNative", KXWebViewWindowController::CommandMusicNative, false},
    {"music", KXWebViewWindowController::CommandMusic, false},
    {"goto:", KXWebViewWindowController::CommandGoto, true},
    {"firmware", KXWebViewWindowController::CommandFirmware, false},
    {"forcesync", KXWebViewWindowController::CommandForceSync, false},
    {"exportlogs", KXWebViewWindowController::CommandExportLogs, false},
    {"preferences", KXWebViewWindowController::CommandPreferences, false},
    {"checkforupdates", KXWebViewWindowController::CommandCheckForUpdates, false},
    {"mainmenu", KXWebViewWindowController::CommandMainMenu, false},
}};

}  // namespace

int KXWebNavigationCommands::commandFromURL(const std::string& url, std::optional<std::string>* actualURL) {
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
            if (command.takesURL && actualURL) {
                const std::string target = url.substr(at + std::string(command.word).size());
                const std::string scheme = schemeOf(target);
                if ((scheme == "http" || scheme == "https") && BlockWebWindowController::isBrowserURL(target))
                    *actualURL = target;
            }
            return command.code;
        }
        return KXWebViewWindowController::CommandNone;
    }
    const std::string host = URLHelper::hostOfURL(url);
    for (const char* suffix : kSignInDomainSuffixes)
        if (!host.empty() && isHostInDomain(host, suffix)) return KXWebViewWindowController::CommandSignInProvider;
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https") {
        if (actualURL) *actualURL = url;
        return KXWebViewWindowController::CommandWebPage;
    }
    return KXWebViewWindowController::CommandNone;
}

bool KXWebNavigationCommands::decidePolicyForNavigation(const platform::ui::NavigationAction& action) {
    using Controller = KXWebViewWindowController;
    std::optional<std::string> actual;
    const int code = commandFromURL(action.url, &actual);
    if (!isCommandEnabled(code)) return false;
    if (code == Controller::CommandNone || code == Controller::CommandSignInProvider ||
        code == Controller::CommandWebPage)
        return true;
    // Commands steer the client: only the main frame of a page the bridge serves gives them.
    const std::string source = action.sourceURL.empty() ? owner_.webView()->mainFrameURL() : action.sourceURL;
    if (!action.mainFrame || !owner_.isBridgeAllowedForURL(source)) {
        KXLogWarning("%s: command %d refused from %s", "webViewDecidePolicyForNavigation", code,
                     VelmoraClientCommon::stripPasswordURLParameters(source).c_str());
        return false;
    }
    perform(code, actual, action.url);
    return false;
}

void KXWebNavigationCommands::perform(int code, const std::optional<std::string>& actual, const std::string& url) {
    using Controller = KXWebViewWindowController;
    auto& backend = platform::ui::Backend::current();
    auto* delegate = owner_.delegate();
    switch (code) {
        case Controller::CommandClose: owner_.window()->close(); break;
        case Controller::CommandRestart: owner_.showPageForCurrentMode(); break;
        case Controller::CommandGoto:
            if (actual) backend.openURL(*actual);
            break;
        case Controller::CommandCloseAndGoto:
            if (actual) backend.openURL(*actual);
            owner_.window()->close();
            break;
        case Controller::CommandFirmware: owner_.loadURLWithMode("firmware"); break;
        case Controller::CommandForceSync: owner_.loadURLWithMode("forcesync"); break;
        case Controller::CommandExportLogs:
            if (delegate) delegate->webViewWindowControllerExportLogs(owner_);
            break;
        case Controller::CommandPreferences:
            if (delegate) delegate->webViewWindowControllerPreferences(owner_);
            break;
        case Controller::CommandClosePopup: owner_.loginPopups().closeAndRefuseNew(); break;
        case Controller::CommandCheckForUpdates:
            // Updates come through the system's package manager.
            KXLogInfo("%s: updates are installed by the system's package manager", "webViewDecidePolicyForNavigation");
            break;
        case Controller::CommandStartService: owner_.restartDaemon(); break;
        case Controller::CommandMusic:
            if (owner_.isMusicLoginMode()) {
                owner_.onMusicLoginBackButtonTapped();
                owner_.openWindowWithMode(Controller::kWindowModeWeb);
            } else {
                owner_.openWindowWithMode(Controller::kWindowModeMusic);
            }
            break;
        case Controller::CommandMusicNative: {
            // Our sign-in form sends its fields as the command's query.
            const size_t query = url.find('?');
            const std::string params = query == std::string::npos ? std::string() : url.substr(query + 1);
            owner_.processNativeMusicActionWithParams(params);
            break;
        }
        case Controller::CommandMainMenu: owner_.openWindowWithMode(Controller::kWindowModeWeb); break;
        default: break;  // getpopupurl: nothing here
    }
}
