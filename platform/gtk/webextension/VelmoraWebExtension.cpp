// The product's web-engine extension, loaded by WebKitGTK into each web
// process. It gives every frame's window the synchronous call function (see
// platform/ui/WebView.h): the page's script waits while the call travels over
// the private channel to the UI process (GtkWebExtensionChannel) and returns
// the answer as a string, or null.
//
// Guarantees:
// - Arguments that are not two strings, that are too long, or that are not
//   valid UTF-8 are refused here (null) and never sent.
// - The frame's URL (its document's, read in a script world of our own) and
//   whether it is the main frame are read at the moment of the call from the
//   engine's frame, never from the page's script; a call from a frame that is
//   gone answers null.
// - The call waits at most the channel's time-out; a broken or missing
//   channel answers null, and the connection is made again on the next call.
// - Everything runs on the web process's main thread.

#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kFunctionName = "__velmoraNativeCall";
constexpr const char* kObjectPath = "/com/korvex/Velmora/WebBridge";
constexpr const char* kInterface = "com.korvex.Velmora.WebBridge";
constexpr int kCallTimeoutMs = 10000;
constexpr size_t kMaxNameLength = 256;
constexpr size_t kMaxArgumentsLength = 8 * 1024 * 1024;

std::string gAddress;
GDBusConnection* gConnection = nullptr;

struct CallTarget {
    WebKitFrame* frame;  // weak: cleared when the frame goes
    guint64 pageId;
};

GDBusConnection* channel() {
    if (gConnection && !g_dbus_connection_is_closed(gConnection)) return gConnection;
    g_clear_object(&gConnection);
    if (gAddress.empty()) return nullptr;
    gConnection = g_dbus_connection_new_for_address_sync(
        gAddress.c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, nullptr);
    return gConnection;
}

// A string argument within LIMIT bytes of valid UTF-8, else nothing.
bool stringArgument(JSCValue* value, size_t limit, std::string* out) {
    if (!value || !jsc_value_is_string(value)) return false;
    gchar* text = jsc_value_to_string(value);
    if (!text) return false;
    const size_t length = strlen(text);
    const bool good = length <= limit && g_utf8_validate(text, static_cast<gssize>(length), nullptr);
    if (good) out->assign(text, length);
    g_free(text);
    return good;
}

// The URL of the document FRAME shows, read in a script world of our own,
// which the page's scripts cannot reach or change. (The frame's own URI
// turns to a navigation's target once it starts, and stays so when that
// navigation fails before it shows anything.)
std::string documentURL(WebKitFrame* frame) {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("velmora-bridge-origin");
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return {};
    std::string url;
    JSCValue* value = jsc_context_evaluate(context, "document.URL", -1);
    if (value && jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        if (text) url = text;
        g_free(text);
    }
    if (value) g_object_unref(value);
    g_object_unref(context);
    return url;
}

JSCValue* onCall(GPtrArray* arguments, gpointer data) {
    auto* target = static_cast<CallTarget*>(data);
    JSCContext* context = jsc_context_get_current();
    std::string name, json;
    if (!target->frame || arguments->len < 2 ||
        !stringArgument(static_cast<JSCValue*>(arguments->pdata[0]), kMaxNameLength, &name) ||
        !stringArgument(static_cast<JSCValue*>(arguments->pdata[1]), kMaxArgumentsLength, &json))
        return jsc_value_new_null(context);
    GDBusConnection* connection = channel();
    if (!connection) return jsc_value_new_null(context);
    const std::string uri = documentURL(target->frame);
    GVariant* reply = g_dbus_connection_call_sync(
        connection, nullptr, kObjectPath, kInterface, "Call",
        g_variant_new("(tsbss)", target->pageId, uri.c_str(), webkit_frame_is_main_frame(target->frame), name.c_str(),
                      json.c_str()),
        G_VARIANT_TYPE("(bs)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
    if (!reply) return jsc_value_new_null(context);
    gboolean answered = FALSE;
    const gchar* answer = nullptr;
    g_variant_get(reply, "(b&s)", &answered, &answer);
    JSCValue* result = answered ? jsc_value_new_string(context, answer) : jsc_value_new_null(context);
    g_variant_unref(reply);
    return result;
}

void releaseTarget(gpointer data) {
    auto* target = static_cast<CallTarget*>(data);
    if (target->frame)
        g_object_remove_weak_pointer(G_OBJECT(target->frame), reinterpret_cast<gpointer*>(&target->frame));
    delete target;
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    auto* target = new CallTarget{frame, webkit_web_page_get_id(page)};
    g_object_add_weak_pointer(G_OBJECT(frame), reinterpret_cast<gpointer*>(&target->frame));
    JSCValue* function = jsc_value_new_function_variadic(context, kFunctionName, G_CALLBACK(&onCall), target,
                                                         &releaseTarget, JSC_TYPE_VALUE);
    JSCValue* global = jsc_context_get_global_object(context);
    // Configurable, so that the page's set-up script can take it away.
    jsc_value_object_define_property_data(global, kFunctionName, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
    g_object_unref(global);
    g_object_unref(function);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                               const GVariant* data) {
    if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING))
        gAddress = g_variant_get_string(const_cast<GVariant*>(data), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(&onWindowObjectCleared),
                     nullptr);
}
