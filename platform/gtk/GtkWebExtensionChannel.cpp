/*
 * Serves one method, Call, on a private D-Bus socket and passes calls within the size bounds to a
 * single dispatcher. prepare() stores the dispatcher, startServer() opens the socket and records
 * its address, and onInitializeExtensions() hands that address to the web processes. A peer is
 * checked in onAuthorize(), gets the object registered in onNewConnection(), and its calls then
 * arrive in onMethodCall(). These steps share one State, whose dispatcher and interface
 * description must be set before the server starts taking peers.
 */
#include "platform/gtk/GtkWebExtensionChannel.h"

#include <stdlib.h>
#include <unistd.h>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"

namespace platform::ui::gtk::WebExtensionChannel {
namespace {

// GDBus checks a call's arguments against this signature before onMethodCall() runs, so it has to
// agree with the format strings there. The boolean "answered" tells an empty answer from none.
const char* kIntrospection =
    "<node><interface name='com.korvex.Velmora.WebBridge'><method name='Call'>"
    "<arg type='t' name='page' direction='in'/><arg type='s' name='frameURL' direction='in'/>"
    "<arg type='b' name='mainFrame' direction='in'/><arg type='s' name='name' direction='in'/>"
    "<arg type='s' name='arguments' direction='in'/>"
    "<arg type='b' name='answered' direction='out'/><arg type='s' name='answer' direction='out'/>"
    "</method></interface></node>";

struct State {
    Dispatcher dispatcher;
    std::string address;
    GDBusServer* server = nullptr;
    GDBusNodeInfo* info = nullptr;
    // Holds a reference to each open connection until onConnectionClosed() drops it.
    std::vector<GDBusConnection*> connections;
};

State& state() {
    static State s;
    return s;
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                  GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "Call") != 0) {
        g_dbus_method_invocation_return_error(invocation, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "no such method");
        return;
    }
    guint64 page = 0;
    // A gboolean, not a bool: g_variant_get() writes a whole int through the pointer.
    gboolean mainFrame = FALSE;
    const gchar *frameURL = nullptr, *name = nullptr, *arguments = nullptr;
    // The & forms lend pointers into params instead of copying, so the texts are good only while
    // params lives.
    g_variant_get(params, "(t&sb&s&s)", &page, &frameURL, &mainFrame, &name, &arguments);
    std::optional<std::string> answer;
    if (strlen(name) <= kMaxNameLength && strlen(arguments) <= kMaxArgumentsLength && state().dispatcher)
        answer = state().dispatcher(page, frameURL, mainFrame, name, arguments);
    // D-Bus texts are UTF-8; an answer that is not is no answer.
    if (answer && !g_utf8_validate(answer->data(), static_cast<gssize>(answer->size()), nullptr)) answer.reset();
    // Given a size, g_utf8_validate() also refuses a zero byte, so c_str() carries the whole
    // answer. No value goes out as (false, ""), an empty answer as (true, "").
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(bs)", answer.has_value(), answer ? answer->c_str() : ""));
}

void onConnectionClosed(GDBusConnection* connection, gboolean, GError*, gpointer) {
    auto& list = state().connections;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == connection) {
            // Erasing invalidates the iterator, so the function returns from inside the loop.
            list.erase(it);
            g_object_unref(connection);
            return;
        }
}

gboolean onNewConnection(GDBusServer*, GDBusConnection* connection, gpointer) {
    static const GDBusInterfaceVTable vtable = {&onMethodCall, nullptr, nullptr, {}};
    GError* error = nullptr;
    if (!g_dbus_connection_register_object(connection, kObjectPath, state().info->interfaces[0], &vtable, nullptr,
                                           nullptr, &error)) {
        systemLogf(SystemLogPriority::Warning, "Web bridge: cannot serve a peer: %s", error->message);
        g_clear_error(&error);
        // FALSE declines the peer; the TRUE below claims it, which calls for the reference kept in
        // the list.
        return FALSE;
    }
    state().connections.push_back(G_DBUS_CONNECTION(g_object_ref(connection)));
    g_signal_connect(connection, "closed", G_CALLBACK(&onConnectionClosed), nullptr);
    return TRUE;
}

// Only peers of this user may talk to the server.
gboolean onAuthorize(GDBusAuthObserver*, GIOStream*, GCredentials* credentials, gpointer) {
    if (!credentials) return FALSE;
    GError* error = nullptr;
    const uid_t uid = g_credentials_get_unix_user(credentials, &error);
    g_clear_error(&error);
    // When the lookup fails the uid is (uid_t)-1, which does not equal getuid(), so the peer is
    // refused without a look at the error.
    return uid == getuid();
}

bool startServer() {
    const std::string parent = Paths::runtimeDir();
    if (!Paths::ensureDirectory(parent, 0700)) return false;
    std::string pattern = parent + "/velmora-web-bridge-XXXXXX";
    if (!mkdtemp(pattern.data())) return false;  // made 0700
    // mkdtemp() has replaced the six X's in place by now: with /run/user/1000 as parent this could
    // read unix:path=/run/user/1000/velmora-web-bridge-a1B2c3/socket.
    const std::string address = "unix:path=" + pattern + "/socket";
    gchar* guid = g_dbus_generate_guid();
    GDBusAuthObserver* observer = g_dbus_auth_observer_new();
    g_signal_connect(observer, "authorize-authenticated-peer", G_CALLBACK(&onAuthorize), nullptr);
    GError* error = nullptr;
    GDBusServer* server =
        g_dbus_server_new_sync(address.c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, observer, nullptr, &error);
    g_free(guid);
    g_object_unref(observer);
    if (!server) {
        systemLogf(SystemLogPriority::Warning, "Web bridge: cannot listen: %s", error->message);
        g_clear_error(&error);
        return false;
    }
    // onNewConnection() reads interfaces[0] of this, so it must be set before
    // g_dbus_server_start() lets peers in.
    state().info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    g_signal_connect(server, "new-connection", G_CALLBACK(&onNewConnection), nullptr);
    g_dbus_server_start(server);
    state().server = server;
    state().address = address;
    return true;
}

// WebKit emits this signal when it is about to launch a web process; the string reaches the
// extension as its initialization data.
void onInitializeExtensions(WebKitWebContext* context, gpointer) {
    const std::string dir = Paths::webExtensionDir();
    webkit_web_context_set_web_extensions_directory(context, dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                   g_variant_new_string(state().address.c_str()));
}

}  // namespace

void prepare(Dispatcher dispatcher) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebExtensionChannel");
    static bool prepared = false;
    if (prepared) return;
    // Set before the attempt, so a failed start is not tried again.
    prepared = true;
    state().dispatcher = std::move(dispatcher);
    // Without a server the signal stays unconnected, so the context is given neither the extension
    // folder nor an address.
    if (!startServer()) return;
    g_signal_connect(webkit_web_context_get_default(), "initialize-web-extensions", G_CALLBACK(&onInitializeExtensions),
                     nullptr);
}

const std::string& address() {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebExtensionChannel");
    return state().address;
}

}  // namespace platform::ui::gtk::WebExtensionChannel
