#include "platform/dbus/SystemdUnit.h"

#include <gio/gio.h>

#include <map>

#include "platform/base/EventLoop.h"
#include "platform/dbus/BusConnection.h"

namespace platform {

namespace {

constexpr const char* kManagerName = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";
constexpr const char* kServiceInterface = "org.freedesktop.systemd1.Service";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kNoSuchUnit = "org.freedesktop.systemd1.NoSuchUnit";
constexpr int kCallTimeoutMs = 25000;

Error failure(int code, std::string message) { return Error{kDBusErrorDomain, code, std::move(message)}; }

// Success when REPLY holds one (which is dropped), else its error.
Expected<void> done(const Expected<GVariant*>& reply) {
    if (!reply) return reply.error();
    g_variant_unref(*reply);
    return {};
}

GVariant* unitFiles(const std::string& name) {
    const gchar* names[] = {name.c_str(), nullptr};
    return g_variant_new_strv(names, -1);
}

}  // namespace

// ---- jobs ---------------------------------------------------------------

// The ends of jobs, delivered on a loop of their own that only a command
// waiting for its job runs.
struct SystemdUnit::Jobs {
    std::unique_ptr<EventLoop> loop = EventLoop::makePrivate();
    guint subscription = 0;
    std::map<std::string, std::string> finished;  // job path -> result

    static void onJobRemoved(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uoss)"))) return;
        guint32 id = 0;
        const gchar *job = nullptr, *unit = nullptr, *result = nullptr;
        g_variant_get(parameters, "(u&o&s&s)", &id, &job, &unit, &result);
        static_cast<Jobs*>(self)->finished[job] = result;
    }
};

Expected<std::unique_ptr<SystemdUnit>> SystemdUnit::open(const BusAddress& address, std::string name) {
    auto connection = BusConnection::open(address);
    if (!connection) return connection.error();
    return std::unique_ptr<SystemdUnit>(new SystemdUnit(std::move(*connection), std::move(name)));
}

SystemdUnit::SystemdUnit(std::shared_ptr<BusConnection> connection, std::string name)
    : connection_(std::move(connection)), name_(std::move(name)), jobs_(std::make_unique<Jobs>()) {}

SystemdUnit::~SystemdUnit() {
    if (jobs_->subscription) g_dbus_connection_signal_unsubscribe(connection_->get(), jobs_->subscription);
    // Let pending sources drop their references before the loop goes.
    jobs_->loop->drain();
}

Expected<void> SystemdUnit::subscribe() {
    if (subscribed_) return {};
    // The service manager sends its signals only while a client is subscribed.
    auto subscribed = done(connection_->call(kManagerName, kManagerPath, kManagerInterface, "Subscribe", nullptr,
                                             nullptr, kCallTimeoutMs));
    subscribed_ = subscribed.hasValue();
    return subscribed;
}

// On a bus the ends of jobs are taken only from the service manager's unique
// name: a client of the bus can send a signal to us directly, with any
// well-known name in it, but never with another connection's unique name.
Expected<void> SystemdUnit::followJobs() {
    if (!jobs_->subscription) {
        auto owner = connection_->nameOwner(kManagerName);
        if (!owner) return owner.error();
        const std::string& sender = *owner;
        // The signals are delivered on the context that is the thread's default at subscription.
        g_main_context_push_thread_default(jobs_->loop->context());
        jobs_->subscription = g_dbus_connection_signal_subscribe(
            connection_->get(), sender.empty() ? nullptr : sender.c_str(), kManagerInterface, "JobRemoved",
            kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Jobs::onJobRemoved, jobs_.get(), nullptr);
        g_main_context_pop_thread_default(jobs_->loop->context());
    }
    return subscribe();
}

Expected<void> SystemdUnit::runJob(const char* method) {
    if (auto following = followJobs(); !following) return following;
    auto reply = connection_->call(kManagerName, kManagerPath, kManagerInterface, method,
                                   g_variant_new("(ss)", name_.c_str(), "replace"), "(o)", kCallTimeoutMs);
    if (!reply) return reply.error();
    const gchar* job = nullptr;
    g_variant_get(*reply, "(&o)", &job);
    const std::string jobPath = job;
    g_variant_unref(*reply);

    jobs_->loop->runUntil([&] { return jobs_->finished.count(jobPath) != 0; }, jobTimeout_);

    auto end = jobs_->finished.find(jobPath);
    if (end == jobs_->finished.end())
        return failure(kDBusJobTimedOut, std::string(method) + ": job " + jobPath + " did not end in " +
                                             std::to_string(jobTimeout_.count()) + " seconds");
    const std::string result = end->second;
    jobs_->finished.erase(end);
    if (result == "done") return {};
    return failure(kDBusJobFailed, std::string(method) + ": job " + jobPath + " ended: " + result);
}

Expected<void> SystemdUnit::start() { return runJob("StartUnit"); }

Expected<void> SystemdUnit::stop() { return runJob("StopUnit"); }

Expected<void> SystemdUnit::enable() {
    return changeUnitFiles("EnableUnitFiles", g_variant_new("(@asbb)", unitFiles(name_), FALSE, TRUE), "(ba(sss))");
}

Expected<void> SystemdUnit::disable() {
    return changeUnitFiles("DisableUnitFiles", g_variant_new("(@asb)", unitFiles(name_), FALSE), "(a(sss))");
}

// Calls METHOD with ARGS (a floating reference, consumed) and, when it
// succeeded, has the manager reload its unit files.
Expected<void> SystemdUnit::changeUnitFiles(const char* method, GVariant* args, const char* replyType) {
    auto changed =
        done(connection_->call(kManagerName, kManagerPath, kManagerInterface, method, args, replyType, kCallTimeoutMs));
    if (!changed) return changed;
    return done(
        connection_->call(kManagerName, kManagerPath, kManagerInterface, "Reload", nullptr, nullptr, kCallTimeoutMs));
}

// The unit's object path through METHOD ("GetUnit": only a loaded unit;
// "LoadUnit": loads it when needed); an error (and the manager's error name
// in *remoteError) when there is none.
Expected<std::string> SystemdUnit::objectPath(const char* method, std::string* remoteError) {
    auto reply = connection_->call(kManagerName, kManagerPath, kManagerInterface, method,
                                   g_variant_new("(s)", name_.c_str()), "(o)", kCallTimeoutMs, remoteError);
    if (!reply) return reply.error();
    const gchar* path = nullptr;
    g_variant_get(*reply, "(&o)", &path);
    std::string result = path;
    g_variant_unref(*reply);
    return result;
}

Expected<uint32_t> SystemdUnit::mainPID() {
    std::string remoteError;
    const auto path = objectPath("GetUnit", &remoteError);
    if (!path) {
        if (remoteError == kNoSuchUnit) return 0u;  // not loaded, so not running
        return path.error();
    }
    auto reply = connection_->call(kManagerName, path->c_str(), kPropertiesInterface, "Get",
                                   g_variant_new("(ss)", kServiceInterface, "MainPID"), "(v)", kCallTimeoutMs);
    if (!reply) return reply.error();
    GVariant* value = nullptr;
    g_variant_get(*reply, "(v)", &value);
    const bool isPID = g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32);
    const uint32_t pid = isPID ? g_variant_get_uint32(value) : 0;
    g_variant_unref(value);
    g_variant_unref(*reply);
    if (!isPID) return failure(kDBusCallFailed, "MainPID of " + name_ + " is not a process id");
    return pid;
}

// ---- watch ----------------------------------------------------------------

struct SystemdUnit::Watch::State {
    GMainContext* context = nullptr;  // the watching thread's loop
    std::shared_ptr<BusConnection> connection;
    std::string path;
    Watcher watcher;
    guint subscription = 0;
    GCancellable* cancellable = g_cancellable_new();
    bool stopped = false;
    int pendingReads = 0;
    bool reported = false;
    SystemdUnitState current;
    SystemdUnitState last;

    ~State() {
        g_object_unref(cancellable);
        if (context) g_main_context_unref(context);
    }

    // The watcher hears the state once no read is outstanding and it changed.
    void report() {
        if (stopped || pendingReads > 0 || (reported && current == last)) return;
        reported = true;
        last = current;
        watcher(current);
    }

    void apply(const char* property, GVariant* value) {
        if (g_str_equal(property, "ActiveState") && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            current.activeState = g_variant_get_string(value, nullptr);
        } else if (g_str_equal(property, "MainPID") && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
            current.mainPID = g_variant_get_uint32(value);
        }
    }

    static void read(const std::shared_ptr<State>& self, const char* interface, const char* property);
    static void onRead(GObject* source, GAsyncResult* result, gpointer data);
    static void onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer data);
};

namespace {

// A strong reference handed to GLib as callback data, dropped by GLib.
using Holder = std::shared_ptr<SystemdUnit::Watch::State>;
void dropHolder(gpointer data) { delete static_cast<Holder*>(data); }

// An outstanding read of one property.
struct Read {
    Holder state;
    std::string property;
};

}  // namespace

// Reads PROPERTY of INTERFACE on the unit's object; the answer is applied on
// the watching thread's loop.
void SystemdUnit::Watch::State::read(const std::shared_ptr<State>& self, const char* interface, const char* property) {
    ++self->pendingReads;
    g_main_context_push_thread_default(self->context);
    g_dbus_connection_call(self->connection->get(), self->connection->destination(kManagerName), self->path.c_str(),
                           kPropertiesInterface, "Get", g_variant_new("(ss)", interface, property),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, self->cancellable,
                           &State::onRead, new Read{self, property});
    g_main_context_pop_thread_default(self->context);
}

void SystemdUnit::Watch::State::onRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Read> read(static_cast<Read*>(data));
    State& self = *read->state;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    --self.pendingReads;
    if (self.stopped) {
        if (reply) g_variant_unref(reply);
        return;
    }
    // A property the unit lacks (MainPID of a unit that is no service)
    // keeps its empty value.
    if (reply) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        self.apply(read->property.c_str(), value);
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    self.report();
}

void SystemdUnit::Watch::State::onPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                    const gchar*, GVariant* parameters, gpointer data) {
    Holder self = *static_cast<Holder*>(data);  // alive while the watcher runs
    if (self->stopped || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* interface = nullptr;
    GVariantIter* changed = nullptr;
    GVariantIter* invalidated = nullptr;
    g_variant_get(parameters, "(&sa{sv}as)", &interface, &changed, &invalidated);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(changed, "{&sv}", &name, &value)) {
        self->apply(name, value);
        g_variant_unref(value);
    }
    // A property announced without its value is read again.
    while (g_variant_iter_next(invalidated, "&s", &name)) {
        if (g_str_equal(name, "ActiveState") || g_str_equal(name, "MainPID")) read(self, interface, name);
    }
    g_variant_iter_free(changed);
    g_variant_iter_free(invalidated);
    self->report();
}

Expected<std::unique_ptr<SystemdUnit::Watch>> SystemdUnit::watch(Watcher watcher) {
    auto loaded = objectPath("LoadUnit");
    if (!loaded) return loaded.error();
    if (auto subscribed = subscribe(); !subscribed) return subscribed.error();
    const std::string& path = *loaded;
    auto state = std::make_shared<Watch::State>();
    state->context = g_main_context_ref(EventLoop::current().context());
    state->connection = connection_;
    state->path = path;
    state->watcher = std::move(watcher);
    // By the service manager's well-known name: GDBus follows its owner, so
    // the watch survives the manager's re-execution.
    g_main_context_push_thread_default(state->context);
    state->subscription = g_dbus_connection_signal_subscribe(
        connection_->get(), connection_->destination(kManagerName), kPropertiesInterface, "PropertiesChanged",
        path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Watch::State::onPropertiesChanged, new Holder(state),
        dropHolder);
    g_main_context_pop_thread_default(state->context);
    // Asked after the subscription, so no change falls between the two.
    Watch::State::read(state, kUnitInterface, "ActiveState");
    Watch::State::read(state, kServiceInterface, "MainPID");
    return std::unique_ptr<Watch>(new Watch(std::move(state)));
}

SystemdUnit::Watch::~Watch() {
    state_->stopped = true;
    g_cancellable_cancel(state_->cancellable);
    g_dbus_connection_signal_unsubscribe(state_->connection->get(), state_->subscription);
}

}  // namespace platform
