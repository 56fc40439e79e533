/*
 * Follows the Active property of one logind session and turns its changes into two callbacks. The
 * constructor works in sequence: open the system bus, settle the session path, subscribe. A step
 * that fails stores its error in State and leaves the subscription at 0, so listening() reports
 * the error and the destructor has nothing to end. Once subscribed, a signal goes through
 * onSignal() to report(), which drops a value equal to the last one.
 */
#include "platform/session/SessionActivityMonitor.h"

#include <gio/gio.h>
#include <unistd.h>

#include "platform/base/MainThreadChecker.h"
#include "platform/dbus/BusConnection.h"

namespace platform {

namespace {

const char* const kLogind = "org.freedesktop.login1";
const char* const kSessionInterface = "org.freedesktop.login1.Session";

Expected<std::string> sessionOfThisProcess(const BusConnection& connection) {
    auto reply =
        connection.call(kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSessionByPID",
                        g_variant_new("(u)", static_cast<guint32>(::getpid())), "(o)", 2000);
    if (!reply) return reply.error();
    const gchar* path = nullptr;
    // "&o" lends a pointer into the reply, so the path is copied into a std::string before the
    // reply is unreferenced.
    g_variant_get(*reply, "(&o)", &path);
    std::string out = path ? path : "";
    g_variant_unref(*reply);
    return out;
}

}  // namespace

struct SessionActivityMonitor::State {
    std::function<void()> didBecomeActive, didResignActive;
    std::shared_ptr<BusConnection> connection;
    guint subscription = 0;
    Expected<void> status;
    std::string path;
    bool active = true;  // a program starts in the session the user is in

    // The new value is stored before the callback runs. From the initial true, the announcements
    // true, false, false, true give one didResignActive at the first false and one didBecomeActive
    // at the last true.
    void report(bool now) {
        if (active == now) return;
        active = now;
        auto& callback = now ? didBecomeActive : didResignActive;
        if (callback) callback();
    }

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                         gpointer data) {
        auto* self = static_cast<State*>(data);
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        const gchar* interface = nullptr;
        GVariant* changed = nullptr;
        g_variant_get(params, "(&s@a{sv}@as)", &interface, &changed, nullptr);
        gboolean value = FALSE;
        // PropertiesChanged carries just the properties that changed, so a signal without a
        // boolean "Active" is ignored instead of being read as false.
        const bool has =
            g_strcmp0(interface, kSessionInterface) == 0 && g_variant_lookup(changed, "Active", "b", &value);
        g_variant_unref(changed);
        if (has) self->report(value);
    }
};

SessionActivityMonitor::SessionActivityMonitor(std::function<void()> didBecomeActive,
                                               std::function<void()> didResignActive, std::string sessionPath)
    : state_(std::make_unique<State>()) {
    state_->didBecomeActive = std::move(didBecomeActive);
    state_->didResignActive = std::move(didResignActive);
    auto bus = BusConnection::open(BusKind::System);
    if (!bus) {
        state_->status = bus.error();
        return;
    }
    state_->connection = std::move(*bus);
    if (sessionPath.empty()) {
        auto found = sessionOfThisProcess(*state_->connection);
        if (!found) {
            state_->status = found.error();
            return;
        }
        sessionPath = std::move(*found);
    }
    // GLib accepts only a valid object path for the subscription, so the text is checked first,
    // whether it came from the caller or from logind; "session2", without a leading slash, ends
    // here with an error.
    if (!g_variant_is_object_path(sessionPath.c_str())) {
        state_->status = Error{kDBusErrorDomain, kDBusCallFailed, "not a login session: \"" + sessionPath + "\""};
        return;
    }
    state_->path = std::move(sessionPath);
    state_->subscription = g_dbus_connection_signal_subscribe(
        state_->connection->get(), kLogind, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        state_->path.c_str(), kSessionInterface, G_DBUS_SIGNAL_FLAGS_NONE, &State::onSignal, state_.get(), nullptr);
}

SessionActivityMonitor::~SessionActivityMonitor() {
    // GLib holds a raw pointer to State, so the subscription has to end before state_ is freed.
    if (state_->subscription) g_dbus_connection_signal_unsubscribe(state_->connection->get(), state_->subscription);
}

Expected<void> SessionActivityMonitor::listening() const {
    VELMORA_ASSERT_MAIN_THREAD("SessionActivityMonitor");
    return state_->status;
}

const std::string& SessionActivityMonitor::sessionPath() const {
    VELMORA_ASSERT_MAIN_THREAD("SessionActivityMonitor");
    return state_->path;
}

}  // namespace platform
