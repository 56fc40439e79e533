/*
 * Answers a D-Bus client in logind's place and sends it logind's signals. start() connects,
 * exports the manager object and requests the bus name on thread_, where onCall() then takes the
 * method calls. An Inhibit call leaves its arguments in the public strings and the pipe's read end
 * in readEnd_, which lockHeld() polls. Signals go out through emit() on the caller's thread, so
 * start() has to succeed first.
 */
#include "tests/support/logind/LogindStandIn.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <future>

namespace testsupport {

namespace {

// GIO checks a call's name and argument types against this before onCall() sees it, so a new
// method needs an entry here and a branch there.
const char* const kIntrospection =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
    "<method name='GetSessionByPID'><arg type='u' direction='in'/><arg type='o' direction='out'/></method>"
    "</interface></node>";

}  // namespace

LogindStandIn::LogindStandIn() : thread_("logind") {}

LogindStandIn::~LogindStandIn() {
    if (connection_) {
        GDBusConnection* c = connection_;
        // Unregistering on the thread that runs onCall() means no call is half way through the
        // object at that moment.
        thread_.post([c, id = registration_] {
            g_dbus_connection_unregister_object(c, id);
            g_dbus_connection_close_sync(c, nullptr, nullptr);
            g_object_unref(c);
        });
        thread_.stop();
    }
    if (readEnd_ >= 0) close(readEnd_);
}

bool LogindStandIn::start(const std::string& address) {
    std::promise<bool> started;
    thread_.post([&] {
        const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
        if (!connection_) return started.set_value(false);
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {&LogindStandIn::onCall, nullptr, nullptr, {}};
        // The object is exported before the name is requested, so a client that sees the name
        // appear finds the object there. The registration holds its own reference to the
        // interface.
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/login1", info->interfaces[0],
                                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        started.set_value(reply != nullptr);
    });
    return started.get_future().get();
}

bool LogindStandIn::lockHeld() const {
    if (readEnd_ < 0) return false;
    pollfd p{readEnd_, POLLIN, 0};
    // A timeout returns 0 and means held, so a held lock costs the full 200 ms; a release during
    // the wait ends it early with 1, which gives false.
    return poll(&p, 1, 200) == 0;  // EOF (readable) once every write end is closed
}

void LogindStandIn::prepareForSleep(bool sleeping) {
    emit("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
         g_variant_new("(b)", sleeping));
}

void LogindStandIn::announceActive(bool active) {
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(active));
    // g_variant_new() consumes the builder, and the null stands for an empty array of invalidated
    // names.
    emit(kSessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
         g_variant_new("(sa{sv}as)", "org.freedesktop.login1.Session", &changed, nullptr));
}

void LogindStandIn::emit(const char* path, const char* interface, const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(connection_, nullptr, path, interface, signal, parameters, nullptr);
    // The flush sends the signal out before returning; it does not wait for the client to handle
    // it.
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
}

void LogindStandIn::onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* params, GDBusMethodInvocation* invocation, void* data) {
    auto* self = static_cast<LogindStandIn*>(data);
    if (g_strcmp0(method, "GetSessionByPID") == 0)
        return g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kSessionPath));
    const gchar *what, *who, *why, *mode;
    g_variant_get(params, "(&s&s&s&s)", &what, &who, &why, &mode);
    self->what = what, self->who = who, self->why = why, self->mode = mode;
    int fds[2];
    if (pipe(fds) != 0) return g_dbus_method_invocation_return_error(invocation, G_IO_ERROR, G_IO_ERROR_FAILED, "pipe");
    self->readEnd_ = fds[0];
    GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);  // takes the write end
    // The 0 is an index into the list, not a descriptor. Once the list is released this process's
    // write end closes, and the client's duplicate keeps the pipe open.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
    g_object_unref(list);
}

}  // namespace testsupport
