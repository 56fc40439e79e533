/*
 * Passes logind's PrepareForSleep signal on as one of two callbacks, chosen by its boolean. The
 * constructor stores the callbacks before it subscribes; when the bus cannot be opened, it keeps
 * the error for listening() and the subscription stays 0, so the destructor has nothing to end.
 */
#include "platform/session/SleepMonitor.h"

#include <gio/gio.h>

#include "platform/base/MainThreadChecker.h"
#include "platform/dbus/BusConnection.h"

namespace platform {

struct SleepMonitor::State {
    std::function<void()> willSleep, didWake;
    std::shared_ptr<BusConnection> connection;
    guint subscription = 0;
    Expected<void> status;

    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                         gpointer data) {
        auto* self = static_cast<State*>(data);
        // g_variant_get needs a value that matches its format string, so a signal with other
        // arguments is dropped here.
        if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) return;
        gboolean sleeping = FALSE;
        g_variant_get(params, "(b)", &sleeping);
        // No last state is kept: two signals in a row with true call willSleep twice.
        auto& callback = sleeping ? self->willSleep : self->didWake;
        if (callback) callback();
    }
};

SleepMonitor::SleepMonitor(std::function<void()> willSleep, std::function<void()> didWake)
    : state_(std::make_unique<State>()) {
    state_->willSleep = std::move(willSleep);
    state_->didWake = std::move(didWake);
    auto bus = BusConnection::open(BusKind::System);
    if (!bus) {
        state_->status = bus.error();
        return;
    }
    state_->connection = std::move(*bus);
    state_->subscription = g_dbus_connection_signal_subscribe(
        state_->connection->get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &State::onSignal, state_.get(), nullptr);
}

SleepMonitor::~SleepMonitor() {
    // Must happen before state_ is freed, since GLib hands its raw pointer to onSignal().
    if (state_->subscription) g_dbus_connection_signal_unsubscribe(state_->connection->get(), state_->subscription);
}

Expected<void> SleepMonitor::listening() const {
    VELMORA_ASSERT_MAIN_THREAD("SleepMonitor");
    return state_->status;
}

}  // namespace platform
