#include "platform/session/SleepMonitor.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

namespace platform {

struct SleepMonitor::State {
    std::function<void()> willSleep, didWake;
    GDBusConnection* connection = nullptr;
    guint subscription = 0;

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                         gpointer data) {
        auto* self = static_cast<State*>(data);
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
        gboolean sleeping = FALSE;
        g_variant_get(params, "(b)", &sleeping);
        auto& callback = sleeping ? self->willSleep : self->didWake;
        if (callback) callback();
    }
};

SleepMonitor::SleepMonitor(std::function<void()> willSleep, std::function<void()> didWake)
    : state_(std::make_unique<State>()) {
    state_->willSleep = std::move(willSleep);
    state_->didWake = std::move(didWake);
    gchar* address = nullptr;
    if (const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); env && *env)
        address = g_strdup(env);
    else
        address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (!address) return;
    const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    state_->connection = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    if (!state_->connection) return;
    g_dbus_connection_set_exit_on_close(state_->connection, FALSE);
    state_->subscription = g_dbus_connection_signal_subscribe(
        state_->connection, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &State::onSignal, state_.get(), nullptr);
}

SleepMonitor::~SleepMonitor() {
    if (!state_->connection) return;
    g_dbus_connection_signal_unsubscribe(state_->connection, state_->subscription);
    g_dbus_connection_close_sync(state_->connection, nullptr, nullptr);
    g_object_unref(state_->connection);
}

bool SleepMonitor::listening() const { return state_->connection && state_->subscription; }

}  // namespace platform
