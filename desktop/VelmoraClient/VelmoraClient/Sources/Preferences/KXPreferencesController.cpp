/*
 * Keeps the page in the web view and the shared preferences object in step, with boxes_ as the
 * state between them. setupConfiguration() reads the settings into boxes_ and pushState() passes
 * them to the page as a script call. The other way round, the page posts a message, pageChanged()
 * checks it and an action method writes the setting. The constructor registers the controller with
 * the window, the web view and the preferences object, and the destructor undoes this.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/Preferences/KXPreferencesController.h"

#include <json/value.h>

#include "common/ClientCommon/Util/JsonReader.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXLocalPages.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {
// A message of the preferences page ({"box": ..., "on": ...}) is never longer.
constexpr std::size_t kMaxPageMessageLength = 4096;
}  // namespace

std::shared_ptr<KXPreferencesController> KXPreferencesController::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
    return std::shared_ptr<KXPreferencesController>(new KXPreferencesController());
}

KXPreferencesController::KXPreferencesController() : preferences_(KXPreferences::sharedPreferences()) {
    auto& backend = platform::ui::Backend::current();
    window_ = backend.createWindow({{0, 0, 420, 220}, platform::localized("Preferences"), true, false});
    webView_ = backend.createWebView();
    webView_->setDelegate(this);
    webView_->addScriptMessageHandler("preferences", [this](const std::string& json) { pageChanged(json); });
    window_->setContentView(webView_);
    window_->setDelegate(this);
    preferences_->setDelegate(this);
}

KXPreferencesController::~KXPreferencesController() {
    // Cleared only if it still points here, so a delegate set by someone else in the meantime
    // stays registered.
    if (preferences_->delegate() == this) preferences_->setDelegate(nullptr);
    webView_->setDelegate(nullptr);
    // Must come before close(): windowWillClose() calls shared_from_this(), which throws once the
    // last owner is gone.
    window_->setDelegate(nullptr);
    if (!window_->isClosed()) window_->close();
}

void KXPreferencesController::showWindow() {
    VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
    webView_->loadURL(KXLocalPages::urlForPage("Preferences.html"));
    window_->makeKeyAndOrderFront();
    preferences_->updateLogSettings();
    setupConfiguration();
}

void KXPreferencesController::setupConfiguration() {
    VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
    boxes_.showIcon = preferences_->keepMenubarHelperRunning();
    // An empty optional means the log setting is not known; the box is then shown disabled and
    // unchecked.
    const auto keep = preferences_->keepLog();
    boxes_.keepLogEnabled = keep.has_value();
    boxes_.keepLog = keep.value_or(false);
    pushState();
}

// The typeof test makes a push before the page has defined setState() do nothing.
// webViewDidFinishLoad() pushes boxes_ again, so the early state is not lost.
void KXPreferencesController::pushState() {
    webView_->evaluateJavaScript(std::string("if (typeof(setState) != \"undefined\") { setState({showIcon: ") +
                                     (boxes_.showIcon ? "true" : "false") +
                                     ", keepLogEnabled: " + (boxes_.keepLogEnabled ? "true" : "false") +
                                     ", keepLog: " + (boxes_.keepLog ? "true" : "false") + "}); }",
                                 {});
}

// The crash-dump calls enclose the switch: the client stops before the menu-bar program is turned
// on, and starts again only after it is turned off. Mixed writes nothing and just rereads the box.
void KXPreferencesController::showIconAction(BoxState state) {
    VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
    if (state == On) {
        if (delegate_) delegate_->stopProcessingCrashDumps();
        preferences_->setShowsIcon(true);
        preferences_->setKeepMenubarHelperRunning(true);
        preferences_->setStartOnLogin(true);
    } else if (state == Off) {
        preferences_->setShowsIcon(false);
        preferences_->setKeepMenubarHelperRunning(false);
        preferences_->setStartOnLogin(false);
        if (delegate_) delegate_->startProcessingCrashDumps();
    }
    boxes_.showIcon = preferences_->keepMenubarHelperRunning();
}

void KXPreferencesController::keepLogAction(BoxState state) {
    VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
    if (state == On)
        preferences_->setKeepLog(true);
    else if (state == Off)
        preferences_->setKeepLog(false);
}

void KXPreferencesController::pageChanged(const std::string& json) {
    const auto read = KX::readJson(json, kMaxPageMessageLength);
    // Anything but an object with a boolean "on" is dropped. An unknown "box" passes this test but
    // matches neither name below, so it changes nothing.
    if (!read || !read->isObject() || !(*read)["on"].isBool()) return;
    const Json::Value& message = *read;
    const BoxState state = message["on"].asBool() ? On : Off;
    if (message["box"] == "showIcon") showIconAction(state);
    if (message["box"] == "keepLog") keepLogAction(state);
}

bool KXPreferencesController::webViewDecidePolicyForNavigation(platform::ui::WebView&,
                                                               const platform::ui::NavigationAction& action) {
    VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
    // Only the program's own pages, compared as canonical paths.
    return KXLocalPages::isLocalPageURL(action.url);
}

void KXPreferencesController::windowWillClose(platform::ui::Window&) {
    VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
    // Holds the controller until this method returns, because the delegate may drop the last owner
    // in the call below.
    auto self = shared_from_this();
    // A closed window no longer hears the preferences object.
    if (preferences_->delegate() == this) preferences_->setDelegate(nullptr);
    if (delegate_) delegate_->preferencesControllerWindowWillClose(*this);
}
