/*
 * Drives a WebKitGTK view: methods pass requests to the engine, and the engine's signals come back
 * through static callbacks that turn them into delegate calls. The views alive are kept in one
 * list, where callbacks given only a page id or a native view find their object. A URL of a
 * command scheme gets an error instead of a page: onDecidePolicy() notes it, and
 * onCommandRequest() ends it and uses a count of main-frame loads to tell whether it may be the
 * main frame's. If so, it waits for onLoadFailed() to settle it or for a commit in onLoadChanged()
 * to discard it; otherwise decideCommand() asks the delegate at once.
 */
#include "platform/gtk/GtkWebView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkWebExtensionChannel.h"

namespace platform::ui::gtk {

// One registered message name. Its address is the signal's user data, so it lives on the heap and
// must stay put until signalId is disconnected.
struct GtkWebView::Handler {
    std::string name;
    ScriptMessageHandler handler;
    gulong signalId = 0;
};

namespace {

// The views alive now, for the synchronous calls of their pages.
std::vector<GtkWebView*>& liveViews() {
    // Plain pointers, not owners: the constructor adds a view and the destructor takes it out.
    static std::vector<GtkWebView*> views;
    return views;
}

std::string jsonOf(JSCValue* value) {
    // undefined has no JSON form, so it is given as null, as is a value that cannot be converted.
    // The string hi comes out as "hi", quotes included.
    if (!value || jsc_value_is_undefined(value)) return "null";
    char* json = jsc_value_to_json(value, 0);
    std::string out = json ? json : "null";
    g_free(json);
    return out;
}

NavigationType navigationTypeOf(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return NavigationType::LinkClicked;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return NavigationType::FormResubmitted;
        default: return NavigationType::Other;
    }
}

NavigationAction actionOf(WebKitWebView* view, WebKitNavigationAction* action) {
    NavigationAction out;
    if (WebKitURIRequest* request = webkit_navigation_action_get_request(action))
        if (const char* uri = webkit_uri_request_get_uri(request)) out.url = uri;
    // The view's address at the time of the question, taken as the page the navigation starts
    // from; it stays empty when the view has none.
    if (const char* current = webkit_web_view_get_uri(view)) out.sourceURL = current;
    out.type = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
    out.userGesture = webkit_navigation_action_is_user_gesture(action);
    // True when the engine names no target frame. A link with target _blank carries that name and
    // so gives false.
    out.mainFrame = webkit_navigation_action_get_frame_name(action) == nullptr;
    return out;
}

std::string lowercaseScheme(const std::string& url) {
    // Without a colon find() gives npos and the whole text is taken. "Mailto:a" gives "mailto",
    // and "Abc" gives "abc".
    std::string scheme = url.substr(0, url.find(':'));
    // std::tolower() is undefined for negative values, which a plain char above 127 may be, hence
    // the cast.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

GtkWebView::GtkWebView(GtkWebView* related) {
    // Comes before the view is made, since the default context must be ready before its first web
    // process starts.
    WebExtensionChannel::prepare(&GtkWebView::dispatchSynchronousCall);
    content_ = webkit_user_content_manager_new();
    if (related)
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->view_,
                                             "user-content-manager", content_, nullptr));
    else
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_, nullptr));
    // A new widget's reference is floating; sinking it makes this object an owner, so the widget
    // survives removal from its container.
    g_object_ref_sink(view_);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_default_charset(settings, "UTF-8");
    // Lets window.open() without a user gesture get as far as onCreate(), where the delegate
    // decides.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    // Kept unchanged so that setApplicationNameForUserAgent() can build on it each time.
    if (const char* ua = webkit_settings_get_user_agent(settings)) baseUserAgent_ = ua;
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebView::onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebView::onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebView::onLoadFailed), this);
    g_signal_connect(view_, "create", G_CALLBACK(&GtkWebView::onCreate), this);
    g_signal_connect(view_, "ready-to-show", G_CALLBACK(&GtkWebView::onReadyToShow), this);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkWebView::onClose), this);
    liveViews().push_back(this);
}

GtkWebView::~GtkWebView() {
    auto& views = liveViews();
    // Leaves the list first, so that no lookup by page id or native view can find a view half
    // taken down.
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    // A container may still hold the widget after this object is gone, so its signals must stop
    // pointing here.
    g_signal_handlers_disconnect_by_data(view_, this);
    for (auto& handler : handlers_) {
        // Disconnected while the Handler still exists, because the signal holds its bare address.
        g_signal_handler_disconnect(content_, handler->signalId);
        webkit_user_content_manager_unregister_script_message_handler(content_, handler->name.c_str());
    }
    g_object_unref(view_);
    g_object_unref(content_);
}

GtkWidget* GtkWebView::widget() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    return GTK_WIDGET(view_);
}

void GtkWebView::loadURL(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    webkit_web_view_load_uri(view_, url.c_str());
}

void GtkWebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    // An empty base goes in as null, which WebKit takes as about:blank.
    webkit_web_view_load_html(view_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void GtkWebView::stopLoading() {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    webkit_web_view_stop_loading(view_);
}

std::string GtkWebView::mainFrameURL() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    // Null until something is loaded. It can already name a load that has not committed, unlike
    // committedURL_.
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? uri : "";
}

bool GtkWebView::isLoading() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    return webkit_web_view_is_loading(view_);
}

void GtkWebView::setApplicationNameForUserAgent(const std::string& name) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    appName_ = name;
    // Built from the base, not from the current agent, so names do not pile up: base "B" with
    // "One/1" and then "Two/2" ends as "B Two/2". An empty name brings the base back.
    const std::string agent = name.empty() ? baseUserAgent_ : baseUserAgent_ + " " + name;
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view_), agent.c_str());
}

std::string GtkWebView::userAgent() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    const char* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_));
    return ua ? ua : "";
}

void GtkWebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    // The C callback takes one pointer, so the completion travels on the heap. The callback's
    // unique_ptr frees it on each way out.
    auto* box = new JavaScriptCompletion(std::move(completion));
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<JavaScriptCompletion> done(static_cast<JavaScriptCompletion*>(data));
            GError* error = nullptr;
            // Called even when no completion was given, to collect the value or the error, which
            // then has to be released.
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!*done) {
                g_clear_error(&error);
                if (value) g_object_unref(value);
                return;
            }
            if (error) {
                // The message is copied into e before the GError holding it is freed.
                Error e{"WebKitJavascriptError", error->code, error->message ? error->message : ""};
                g_error_free(error);
                (*done)(std::nullopt, e);
                return;
            }
            const std::string json = jsonOf(value);
            if (value) g_object_unref(value);
            (*done)(json, std::nullopt);
        },
        box);
}

void GtkWebView::addUserScript(const std::string& source) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    // The two nulls are the allow and block lists: without them the script runs on every page's
    // top frame, before the page's own scripts.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    // The content manager keeps its own reference.
    webkit_user_script_unref(script);
}

void GtkWebView::addUserScript(const std::string& source, const std::vector<std::string>& urlPatterns) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    // No pattern means no page to run on, so nothing is added.
    if (urlPatterns.empty()) return;
    // Borrows the strings of urlPatterns, which outlive the call. The list ends with a null: two
    // patterns make three entries.
    std::vector<const char*> allow;
    for (const auto& pattern : urlPatterns) allow.push_back(pattern.c_str());
    allow.push_back(nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
}

// Finds the live view that shows PAGE_ID and asks its handler. A view without a handler, or an id
// that no live view has, gives no value.
std::optional<std::string> GtkWebView::dispatchSynchronousCall(uint64_t pageId, const std::string& frameURL,
                                                               bool mainFrame, const std::string& name,
                                                               const std::string& argumentsJSON) {
    for (GtkWebView* view : liveViews()) {
        if (webkit_web_view_get_page_id(view->view_) != pageId) continue;
        if (!view->syncHandler_) return std::nullopt;
        auto handler = view->syncHandler_;  // the handler may replace itself or drop the view
        // Returns straight from the loop: the handler may add or remove views, which would
        // invalidate the iteration.
        return handler(name, argumentsJSON, ScriptCaller{frameURL, mainFrame});
    }
    return std::nullopt;
}

void GtkWebView::addCommandScheme(const std::string& scheme) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    // SCHEME must be given in lower case: isCommandURL() lowers only the URL's side, so a stored
    // "App" would match nothing.
    commandSchemes_.push_back(scheme);
    static std::set<std::pair<WebKitWebContext*, std::string>> registered;
    WebKitWebContext* context = webkit_web_view_get_context(view_);
    // A scheme is registered once for a context, which views may share. A second view adding the
    // same scheme only extends its own list above.
    if (!registered.insert({context, scheme}).second) return;
    // The callback serves all views of the context, so it carries no view; onCommandRequest()
    // looks it up from the request.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer) { GtkWebView::onCommandRequest(request, nullptr); }, nullptr,
        nullptr);
}

bool GtkWebView::isCommandURL(const std::string& url) const {
    return std::find(commandSchemes_.begin(), commandSchemes_.end(), lowercaseScheme(url)) != commandSchemes_.end();
}

void GtkWebView::onCommandRequest(void* requestPtr, void*) {
    auto* request = static_cast<WebKitURISchemeRequest*>(requestPtr);
    WebKitWebView* native = webkit_uri_scheme_request_get_web_view(request);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    // Never loaded. In the main frame this ends as its load failure (see onLoadFailed).
    GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "command");
    // Finished before the checks below, so each early return leaves an answered request behind.
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    GtkWebView* self = nullptr;
    for (GtkWebView* view : liveViews())
        if (view->view_ == native) self = view;
    if (!self || !self->isCommandURL(uri)) return;
    auto& letGo = self->commandsLetGo_;
    // Takes the oldest entry when the same URL was let go more than once.
    const auto entry = std::find_if(letGo.begin(), letGo.end(), [&](const auto& e) { return e.first == uri; });
    if (entry == letGo.end()) return;  // not a navigation this view let go
    // Each entry holds the count of main-frame loads at its decision. Noted at 3, a main-frame
    // command starts a load and meets 4 here, so it may be the main frame's; one in a sub-frame
    // still meets 3 and is decided at once. A higher count is no proof, as another main load may
    // have started meanwhile.
    const bool mainLoadStarted = self->mainLoadsStarted_ > entry->second;
    // The count is read above because erasing invalidates the entry.
    letGo.erase(entry);
    // At most 64 commands wait; one beyond that is decided at once as a sub-frame's.
    if (mainLoadStarted && self->mainFrameCandidates_.size() < 64)
        self->mainFrameCandidates_.push_back(uri);
    else
        self->decideCommand(uri, false);
}

// Asks the delegate about a command. One allowed in the main frame has no page to show and is
// reported as a failed load, while one in a sub-frame ends without a report. With no delegate the
// command is dropped.
void GtkWebView::decideCommand(const std::string& url, bool mainFrame) {
    if (!delegate_) return;
    NavigationAction action;
    action.url = url;
    // The last committed page, not the view's current address, which the command's own load may
    // have changed.
    action.sourceURL = committedURL_;
    action.mainFrame = mainFrame;
    // The delegate may drop this view: nothing of it is touched afterwards.
    const bool follow = delegate_->webViewDecidePolicyForNavigation(*this, action);
    if (follow && mainFrame && delegate_) {
        const Error unsupported{"WebKitNetworkError", WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, "Unsupported URL scheme"};
        delegate_->webViewDidFailLoad(*this, unsupported, true);
    }
}

void GtkWebView::addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebView");
    // Registration fails for a name already taken; the earlier handler then stays and the new one
    // is dropped.
    if (!webkit_user_content_manager_register_script_message_handler(content_, name.c_str())) return;
    auto entry = std::make_unique<Handler>(Handler{name, std::move(handler)});
    // The part after :: limits the signal to messages sent under this name.
    const std::string signal = "script-message-received::" + name;
    entry->signalId = g_signal_connect(content_, signal.c_str(), G_CALLBACK(&GtkWebView::onScriptMessage), entry.get());
    // Moving the unique_ptr leaves the Handler where it is, so the address given to the signal
    // stays valid.
    handlers_.push_back(std::move(entry));
}

void GtkWebView::onScriptMessage(WebKitUserContentManager*, void* result, void* data) {
    auto* entry = static_cast<Handler*>(data);
    // Borrowed from the result, so it is not released here.
    JSCValue* value = webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
    if (entry->handler) entry->handler(jsonOf(value));
}

int GtkWebView::onDecidePolicy(WebKitWebView* view, void* decision, int type, void* data) {
    auto* self = static_cast<GtkWebView*>(data);
    // New-window and response decisions end here; new windows are put to the delegate in
    // onCreate().
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // the engine's default
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    const NavigationAction action = actionOf(view, webkit_navigation_policy_decision_get_navigation_action(navigation));
    // A command goes on to its scheme's handler, to be decided once the engine placed it in a frame.
    if (self->isCommandURL(action.url)) {
        // Bounds the list at 64 by dropping the oldest. A request whose entry was dropped finds no
        // match in onCommandRequest() and is not put to the delegate.
        if (self->commandsLetGo_.size() >= 64) self->commandsLetGo_.erase(self->commandsLetGo_.begin());
        // The count is stored before the engine goes on, so a main load that this navigation
        // starts counts as later.
        self->commandsLetGo_.emplace_back(action.url, self->mainLoadsStarted_);
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
        return TRUE;
    }
    // Without a delegate every navigation is allowed.
    const bool allow = !self->delegate_ || self->delegate_->webViewDecidePolicyForNavigation(*self, action);
    if (allow)
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    else
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    // TRUE tells WebKit that the decision was made here, so its default handling does not run as
    // well.
    return TRUE;
}

void GtkWebView::onLoadChanged(WebKitWebView*, int event, void* data) {
    auto* self = static_cast<GtkWebView*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        // A new load wipes the mark of the last failure, which would otherwise silence this load's
        // finish report.
        self->failed_ = false;
        ++self->mainLoadsStarted_;
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->mainFrameCandidates_.clear();  // the main frame shows a page: those were sub-frames'
        const char* uri = webkit_web_view_get_uri(self->view_);
        // Kept for decideCommand() as the page a command comes from.
        self->committedURL_ = uri ? uri : "";
        if (self->delegate_) self->delegate_->webViewDidCommitLoad(*self);
        return;
    }
    // WebKit reports a load as finished after a failure too; failed_ keeps the delegate from
    // hearing both.
    if (event != WEBKIT_LOAD_FINISHED || self->failed_) return;
    if (self->delegate_) self->delegate_->webViewDidFinishLoad(*self);
}

int GtkWebView::onLoadFailed(WebKitWebView*, int event, const char* uri, void* errorPtr, void* data) {
    auto* self = static_cast<GtkWebView*>(data);
    auto* error = static_cast<GError*>(errorPtr);
    // Set ahead of every return below, so cancelled loads and commands give no finish report
    // either.
    self->failed_ = true;
    // The main frame failed to load a command: the command is the main frame's.
    auto& candidates = self->mainFrameCandidates_;
    if (const auto found = std::find(candidates.begin(), candidates.end(), uri ? uri : ""); found != candidates.end()) {
        // Copied because clear() destroys the string that found points to.
        const std::string command = *found;
        candidates.clear();  // any other was a sub-frame's, made while this load ran
        self->decideCommand(command, true);
        return TRUE;
    }
    // This main load has ended without matching a waiting command, so none of them can be the main
    // frame's.
    candidates.clear();
    // A load replaced by a later one, or dropped by our own policy answer, is not a failure.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return TRUE;
    if (self->delegate_) {
        const Error e{g_quark_to_string(error->domain), error->code, error->message ? error->message : ""};
        // The last argument is true when the load failed before it committed, that is, while the
        // old page was still in place.
        self->delegate_->webViewDidFailLoad(*self, e, event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED);
    }
    // Handled: the engine's own error page would replace what the delegate shows.
    return TRUE;
}

GtkWidget* GtkWebView::onCreate(WebKitWebView* view, void* actionPtr, void* data) {
    auto* self = static_cast<GtkWebView*>(data);
    // A null answer opens no window.
    if (!self->delegate_) return nullptr;
    const NavigationAction action = actionOf(view, static_cast<WebKitNavigationAction*>(actionPtr));
    // WebKit requires the new view to be related to the asking one, which the constructor does
    // when given RELATED.
    auto created = self->delegate_->webViewCreateWebViewWithRequest(*self, action);
    auto* native = dynamic_cast<GtkWebView*>(created.get());
    // The delegate keeps the view alive; the engine borrows it.
    return native ? GTK_WIDGET(native->view_) : nullptr;
}

void GtkWebView::onReadyToShow(WebKitWebView*, void* data) {
    auto* self = static_cast<GtkWebView*>(data);
    // Emitted on the new view, not its opener, so the delegate must already be set on the new view
    // to hear it.
    if (self->delegate_) self->delegate_->webViewShow(*self);
}

void GtkWebView::onClose(WebKitWebView*, void* data) {
    auto* self = static_cast<GtkWebView*>(data);
    // The page asked to close, as with window.close(); the view itself does nothing more and
    // leaves the rest to the delegate.
    if (self->delegate_) self->delegate_->webViewClose(*self);
}

}  // namespace platform::ui::gtk
