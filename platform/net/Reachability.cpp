/*
 * Asks GLib's network monitor whether one host is reachable and keeps the latest answer. create()
 * puts the first question through ask(); each "network-changed" signal posts another ask() to the
 * owner's loop, and answered() stores the result and calls the owner back. The callbacks hold only
 * weak pointers to the shared Impl, so one that arrives after the owner is gone finds nothing to
 * touch.
 */
#include "platform/net/Reachability.h"

#include "platform/base/EventLoop.h"

#include <gio/gio.h>

namespace platform::net {

struct Reachability::Impl {
    GNetworkMonitor* monitor = nullptr;
    GSocketConnectable* address = nullptr;
    GCancellable* query = nullptr;
    gulong handler = 0;
    State state;
    std::function<void()> changed;
    EventLoop* loop = nullptr;

    // Cancelling does not take back the callback: answered() still runs once for this query and
    // frees its own weak pointer.
    ~Impl() {
        if (query) {
            g_cancellable_cancel(query);
            g_object_unref(query);
        }
        if (address) g_object_unref(address);
        if (monitor) g_object_unref(monitor);
    }
};

namespace {

using WeakImpl = std::weak_ptr<Reachability::Impl>;

// Full is also the result for a value that none of the cases names.
Reachability::Connectivity connectivityOf(GNetworkMonitor* monitor) {
    switch (g_network_monitor_get_connectivity(monitor)) {
        case G_NETWORK_CONNECTIVITY_LOCAL: return Reachability::Connectivity::Local;
        case G_NETWORK_CONNECTIVITY_LIMITED: return Reachability::Connectivity::Limited;
        case G_NETWORK_CONNECTIVITY_PORTAL: return Reachability::Connectivity::Portal;
        case G_NETWORK_CONNECTIVITY_FULL: break;
    }
    return Reachability::Connectivity::Full;
}

// Takes ownership of the weak pointer allocated in ask(), so it is freed on each path out. A
// cancelled question leaves the state alone, because a newer one replaced it or the owner is gone;
// another error counts as an answer, with canReach false.
void answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WeakImpl> weak(static_cast<WeakImpl*>(data));
    GError* error = nullptr;
    const bool ok = g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(source), result, &error);
    const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (error) g_error_free(error);
    if (cancelled) return;
    auto impl = weak->lock();
    if (!impl) return;
    impl->state.known = true;
    impl->state.canReach = ok;
    impl->state.connectivity = connectivityOf(impl->monitor);
    // A copy: the owner may destroy the watch from inside the call.
    if (auto changed = impl->changed) changed();
}

// Starts a new question for the host, dropping one still running.
void ask(const std::shared_ptr<Reachability::Impl>& impl) {
    if (impl->query) {
        g_cancellable_cancel(impl->query);
        g_object_unref(impl->query);
    }
    impl->query = g_cancellable_new();
    g_network_monitor_can_reach_async(impl->monitor, impl->address, impl->query, answered, new WeakImpl(impl));
}

void networkChanged(GNetworkMonitor*, gboolean, gpointer data) {
    // The monitor may signal on another thread's context: the question is
    // always asked again on the owner's loop.
    auto impl = static_cast<WeakImpl*>(data)->lock();
    if (!impl) return;
    impl->loop->post([weak = WeakImpl(impl)] {
        if (auto strong = weak.lock()) ask(strong);
    });
}

void freeWeak(gpointer data, GClosure*) { delete static_cast<WeakImpl*>(data); }

}  // namespace

std::unique_ptr<Reachability> Reachability::create(const std::string& host, int port, std::function<void()> changed) {
    if (host.empty() || port <= 0 || port > 65535) return nullptr;
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    if (!monitor) return nullptr;
    auto impl = std::make_shared<Impl>();
    impl->monitor = G_NETWORK_MONITOR(g_object_ref(monitor));
    impl->address = g_network_address_new(host.c_str(), static_cast<guint16>(port));
    if (!impl->address) return nullptr;
    impl->changed = std::move(changed);
    impl->loop = &EventLoop::current();
    impl->state.connectivity = connectivityOf(monitor);
    // The closure owns this weak pointer and frees it through freeWeak() once the handler is
    // disconnected. A strong pointer here would keep Impl alive for as long as the handler stays
    // connected.
    impl->handler = g_signal_connect_data(monitor, "network-changed", G_CALLBACK(networkChanged), new WeakImpl(impl),
                                          freeWeak, GConnectFlags(0));
    ask(impl);
    return std::unique_ptr<Reachability>(new Reachability(host, std::move(impl)));
}

Reachability::Reachability(std::string host, std::shared_ptr<Impl> impl)
    : host_(std::move(host)), impl_(std::move(impl)) {}

// Clearing changed matters when something else still holds Impl for a moment, such as answered()
// during its callback.
Reachability::~Reachability() {
    if (impl_->handler) g_signal_handler_disconnect(impl_->monitor, impl_->handler);
    impl_->changed = nullptr;
}

Reachability::State Reachability::state() const { return impl_->state; }

}  // namespace platform::net
