// The main window's navigation commands ("korvex:" URLs) and its crash-dump prompt.

#include <array>
#include <cctype>

#include "common/ClientCommon/PasswordStripper.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/BlockWebWindowController.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/ui/Backend.h"

namespace {

// Navigations in the web view double as a command channel, and the code here tells the two apart.
// webViewDecidePolicyForNavigation has commandFromURL sort an address into a code, with a target
// address where one applies. Pages and sign-in providers are allowed to load; a command is carried
// out on the spot and its own load cancelled, provided that it is enabled and comes from a page
// that may give commands. The crash-dump methods hand their work to crashReportFlow_.
KXPreferences& preferences() { return *KXPreferences::sharedPreferences(); }

// AT must not exceed the size of TEXT: the subtraction is unsigned, and a larger AT would wrap to
// a huge length and let the loop read past the end. Whatever follows WORD in TEXT is ignored.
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
    // A colon can also stand in a path or query, so the part before it counts only when it is made
    // of scheme characters: "/a?t=1:2" gives an empty string, not "/a?t=1".
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    return scheme;
}

std::string hostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    std::string rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
    return rest.substr(0, rest.find(':'));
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

// The first entry that the text begins with wins, so a longer word must stand before a shorter one
// it starts with: with "close" ahead of "closepopup", "korvex:closepopup" would close the window.
// The array size has to match the entries, since a spare element would hold a null word.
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

int KXWebViewWindowController::commandFromURL(const std::string& url, std::optional<std::string>* actualURL) {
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
        return CommandNone;
    }
    const std::string host = hostOf(url);
    for (const char* suffix : kSignInDomainSuffixes)
        if (!host.empty() && isHostInDomain(host, suffix)) return CommandSignInProvider;
    const std::string scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https") {
        if (actualURL) *actualURL = url;
        return CommandWebPage;
    }
    return CommandNone;
}

bool KXWebViewWindowController::webViewDecidePolicyForNavigation(platform::ui::WebView&,
                                                                 const platform::ui::NavigationAction& action) {
    // Holds the controller until the return, even if a command such as closing the window drops
    // the last other reference.
    auto self = shared_from_this();
    KXLogExtended("%s: navigate to %s", __func__, VelmoraClientCommon::stripPasswordURLParameters(action.url).c_str());
    // The flag covers a single navigation: the first main-frame one uses it up and skips both the
    // sorting and the enabled check. A sub-frame's navigation in between leaves it set.
    if (isOurRequest_ && action.mainFrame) {
        isOurRequest_ = false;
        pageLoading_ = true;
        return true;
    }
    std::optional<std::string> actual;
    const int code = commandFromURL(action.url, &actual);
    // Applies to plain loads as well as commands. While startMusicFlow has CommandClose and
    // CommandCloseAndGoto disabled, they end here with no effect.
    if (!isCommandEnabled(code)) return false;
    const bool plainLoad = code == CommandNone || code == CommandSignInProvider || code == CommandWebPage;
    if (plainLoad) {
        pageLoading_ = true;
        return true;
    }
    // Commands steer the client: only the main frame of a page the bridge serves gives them.
    const std::string source = action.sourceURL.empty() ? webView_->mainFrameURL() : action.sourceURL;
    if (!action.mainFrame || !isBridgeAllowedForURL(source)) {
        KXLogWarning("%s: command %d refused from %s", __func__, code,
                     VelmoraClientCommon::stripPasswordURLParameters(source).c_str());
        return false;
    }
    auto& backend = platform::ui::Backend::current();
    switch (code) {
        case CommandClose: window_->close(); break;
        case CommandRestart: showPageForCurrentMode(); break;
        case CommandGoto:
            if (actual) backend.openURL(*actual);
            break;
        case CommandCloseAndGoto:
            if (actual) backend.openURL(*actual);
            window_->close();
            break;
        case CommandFirmware: loadURLWithMode("firmware"); break;
        case CommandForceSync: loadURLWithMode("forcesync"); break;
        case CommandExportLogs:
            if (delegate_) delegate_->webViewWindowControllerExportLogs(*this);
            break;
        case CommandPreferences:
            if (delegate_) delegate_->webViewWindowControllerPreferences(*this);
            break;
        case CommandClosePopup:
            enableLoginPopUp_ = false;
            dropLoginPopup();
            break;
        case CommandCheckForUpdates:
            // Updates come through the system's package manager.
            KXLogInfo("%s: updates are installed by the system's package manager", __func__);
            break;
        case CommandStartService: restartDaemon(); break;
        case CommandMusic:
            // On a sign-in page this command is the way back: it is reported as the back button
            // and returns to web mode.
            if (isMusicLoginMode()) {
                onMusicLoginBackButtonTapped();
                openWindowWithMode(kWindowModeWeb);
            } else {
                openWindowWithMode(kWindowModeMusic);
            }
            break;
        case CommandMusicNative: {
            // Our sign-in form sends its fields as the command's query.
            const size_t query = action.url.find('?');
            // "korvex:musicNative?username=a&password=b" passes on "username=a&password=b".
            // Without a "?" the parameters are empty, which still counts as a submitted form.
            processNativeMusicActionWithParams(query == std::string::npos ? std::string() : action.url.substr(query + 1));
            break;
        }
        case CommandMainMenu: openWindowWithMode(kWindowModeWeb); break;
        default: break;  // getpopupurl: nothing here
    }
    return false;
}

// ---- Crash dumps ----

// The menu-bar program handles the dumps while it runs; otherwise this
// window runs the approval flow.
void KXWebViewWindowController::startProcessingCrashDumps() {
    if (!gBunchCrashDumpSender_ || preferences().showsIcon()) return;
    KXLogInfo("%s: Client application has been opened. So check if we have pending crashdumps.", __func__);
    crashReportFlow_.startProcessingCrashDumps();
}

// Not conditional like the start: the icon preference may have changed since, and a running flow
// must still be stoppable.
void KXWebViewWindowController::stopProcessingCrashDumps() { crashReportFlow_.stopProcessingCrashDumps(); }

CrashDumpUIController& KXWebViewWindowController::crashDumpUIController() {
    return crashReportFlow_.crashDumpUIController();
}
