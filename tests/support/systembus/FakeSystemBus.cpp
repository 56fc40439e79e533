#include "tests/support/systembus/FakeSystemBus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/process/Process.h"

extern char** environ;

namespace {

const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.systemd1.Manager">
    <method name="EnableUnitFiles"><arg type="as" direction="in"/><arg type="b" direction="in"/>
      <arg type="b" direction="in"/><arg type="b" direction="out"/><arg type="a(sss)" direction="out"/></method>
    <method name="DisableUnitFiles"><arg type="as" direction="in"/><arg type="b" direction="in"/>
      <arg type="a(sss)" direction="out"/></method>
    <method name="Reload"/>
    <method name="StartUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="StopUnit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="GetUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="LoadUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="Subscribe"/>
    <signal name="JobRemoved"><arg type="u"/><arg type="o"/><arg type="s"/><arg type="s"/></signal>
  </interface>
  <interface name="org.freedesktop.systemd1.Unit">
    <property name="ActiveState" type="s" access="read"/>
  </interface>
  <interface name="org.freedesktop.systemd1.Service">
    <property name="MainPID" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.PolicyKit1.Authority">
    <method name="CheckAuthorization">
      <arg type="(sa{sv})" direction="in"/><arg type="s" direction="in"/><arg type="a{ss}" direction="in"/>
      <arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="(bba{ss})" direction="out"/>
    </method>
  </interface>
</node>)XML";

}  // namespace

struct FakeSystemBus::State {
    std::mutex mutex;
    bool grant = true;
    std::string failing;
    uint32_t mainPID = 0;
    std::string activeState = "inactive";
    std::map<std::string, std::string> jobResults;  // by method; "done" when absent
    std::set<GDBusConnection*> subscribers;
    uint32_t nextJob = 1;
    std::vector<std::string> calls;
    std::vector<PolkitQuery> queries;

    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusServer* server = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::vector<GDBusConnection*> connections;
    std::thread thread;
};

namespace {

void handleCall(GDBusConnection* connection, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* s = static_cast<FakeSystemBus::State*>(data);
    std::lock_guard<std::mutex> lock(s->mutex);
    if (std::string(method) == "Subscribe") {
        s->subscribers.insert(connection);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (std::string(interface) == "org.freedesktop.PolicyKit1.Authority") {
        PolkitQuery q;
        GVariant* subject = g_variant_get_child_value(parameters, 0);
        GVariant* details = g_variant_get_child_value(subject, 1);
        g_variant_lookup(details, "pid", "u", &q.pid);
        g_variant_lookup(details, "start-time", "t", &q.startTime);
        g_variant_lookup(details, "uid", "i", &q.uid);
        g_variant_unref(details);
        g_variant_unref(subject);
        const gchar* action = nullptr;
        g_variant_get_child(parameters, 1, "&s", &action);
        q.action = action;
        g_variant_get_child(parameters, 3, "u", &q.flags);
        s->queries.push_back(q);
        GVariantBuilder empty;
        g_variant_builder_init(&empty, G_VARIANT_TYPE("a{ss}"));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("((bba{ss}))", s->grant, FALSE, &empty));
        return;
    }
    std::string call = method;
    if (g_variant_n_children(parameters) > 0) {
        GVariant* first = g_variant_get_child_value(parameters, 0);
        if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING)) {
            call += std::string(" ") + g_variant_get_string(first, nullptr);
        } else if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING_ARRAY)) {
            const gchar** names = g_variant_get_strv(first, nullptr);
            for (const gchar** n = names; *n; ++n) call += std::string(" ") + *n;
            g_free(names);
        }
        g_variant_unref(first);
    }
    s->calls.push_back(call);
    if (s->failing == method) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.systemd1.Fake", "refused");
        return;
    }
    std::string m = method;
    if (m == "EnableUnitFiles") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(true, @a(sss) [])"));
    } else if (m == "DisableUnitFiles") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new_parsed("(@a(sss) [],)"));
    } else if (m == "Reload") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "GetUnit" || m == "LoadUnit") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/freedesktop/systemd1/unit/fake"));
    } else {
        // StartUnit, StopUnit: the job is queued; its end is announced to
        // subscribers only, after the end of another job.
        uint32_t id = s->nextJob++;
        std::string job = "/org/freedesktop/systemd1/job/" + std::to_string(id);
        std::string other = "/org/freedesktop/systemd1/job/" + std::to_string(id + 1000);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", job.c_str()));
        if (!s->subscribers.count(connection)) return;
        auto result = s->jobResults.count(m) ? s->jobResults[m] : std::string("done");
        if (result == "never") return;
        const char* unit = CONTROL_TEST_UNIT;
        g_dbus_connection_emit_signal(
            connection, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager", "JobRemoved",
            g_variant_new("(uoss)", id + 1000, other.c_str(), unit, result == "done" ? "failed" : "done"), nullptr);
        g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/systemd1",
                                      "org.freedesktop.systemd1.Manager", "JobRemoved",
                                      g_variant_new("(uoss)", id, job.c_str(), unit, result.c_str()), nullptr);
    }
}

GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                      gpointer data) {
    auto* s = static_cast<FakeSystemBus::State*>(data);
    std::lock_guard<std::mutex> lock(s->mutex);
    if (std::string(property) == "ActiveState") return g_variant_new_string(s->activeState.c_str());
    return g_variant_new_uint32(s->mainPID);
}

// PropertiesChanged of the unit's INTERFACE: PROPERTY with VALUE (consumed),
// or its name only.
void announce(GDBusConnection* connection, const char* interface, const char* property, GVariant* value,
              bool withValue) {
    GVariantBuilder changed, invalidated;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_init(&invalidated, G_VARIANT_TYPE("as"));
    if (withValue) {
        g_variant_builder_add(&changed, "{sv}", property, value);
    } else {
        g_variant_builder_add(&invalidated, "s", property);
        g_variant_unref(g_variant_ref_sink(value));
    }
    g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/systemd1/unit/fake",
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", interface, &changed, &invalidated), nullptr);
}

const GDBusInterfaceVTable kVTable = {handleCall, getProperty, nullptr, {}};

gboolean onNewConnection(GDBusServer*, GDBusConnection* connection, gpointer data) {
    auto* s = static_cast<FakeSystemBus::State*>(data);
    g_object_ref(connection);
    s->connections.push_back(connection);
    struct Registration {
        const char* path;
        const char* interface;
    } regs[] = {{"/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager"},
                {"/org/freedesktop/systemd1/unit/fake", "org.freedesktop.systemd1.Unit"},
                {"/org/freedesktop/systemd1/unit/fake", "org.freedesktop.systemd1.Service"},
                {"/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.PolicyKit1.Authority"}};
    for (const auto& r : regs) {
        g_dbus_connection_register_object(connection, r.path, g_dbus_node_info_lookup_interface(s->node, r.interface),
                                          &kVTable, s, nullptr, nullptr);
    }
    return TRUE;
}

}  // namespace

FakeSystemBus::FakeSystemBus() : state_(std::make_unique<State>()) {
    State* s = state_.get();
    const std::string socketPath = CONTROL_TEST_BUS;
    std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path());
    ::chmod(std::filesystem::path(socketPath).parent_path().c_str(), 0755);
    ::unlink(socketPath.c_str());
    s->node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    s->context = g_main_context_new();
    s->loop = g_main_loop_new(s->context, FALSE);
    std::mutex readyMutex;
    std::condition_variable readyCv;
    bool ready = false;
    s->thread = std::thread([&, s, socketPath] {
        g_main_context_push_thread_default(s->context);
        gchar* guid = g_dbus_generate_guid();
        GError* error = nullptr;
        s->server = g_dbus_server_new_sync(("unix:path=" + socketPath).c_str(), G_DBUS_SERVER_FLAGS_NONE, guid, nullptr,
                                           nullptr, &error);
        g_free(guid);
        if (s->server) {
            g_signal_connect(s->server, "new-connection", G_CALLBACK(onNewConnection), s);
            g_dbus_server_start(s->server);
            ::chmod(socketPath.c_str(), 0666);  // the tool may run as another user
        } else {
            g_printerr("fake bus: %s\n", error ? error->message : "?");
            if (error) g_error_free(error);
        }
        {
            std::lock_guard<std::mutex> lock(readyMutex);
            ready = true;
        }
        readyCv.notify_one();
        g_main_loop_run(s->loop);
        for (auto* c : s->connections) {
            g_dbus_connection_close_sync(c, nullptr, nullptr);
            g_object_unref(c);
        }
        if (s->server) {
            g_dbus_server_stop(s->server);
            g_object_unref(s->server);
        }
        g_main_context_pop_thread_default(s->context);
    });
    std::unique_lock<std::mutex> lock(readyMutex);
    readyCv.wait(lock, [&] { return ready; });
}

FakeSystemBus::~FakeSystemBus() {
    State* s = state_.get();
    g_main_context_invoke(
        s->context,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        s->loop);
    s->thread.join();
    g_main_loop_unref(s->loop);
    g_main_context_unref(s->context);
    g_dbus_node_info_unref(s->node);
    ::unlink(CONTROL_TEST_BUS);
}

void FakeSystemBus::setGrant(bool grant) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->grant = grant;
}
void FakeSystemBus::setFailingMethod(const std::string& method) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->failing = method;
}
void FakeSystemBus::setJobResult(const std::string& method, const std::string& result) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->jobResults[method] = result;
}
void FakeSystemBus::setMainPID(uint32_t pid) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->mainPID = pid;
}
void FakeSystemBus::setUnitState(const std::string& activeState, uint32_t mainPID, bool withValues) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->activeState = activeState;
    state_->mainPID = mainPID;
    for (GDBusConnection* connection : state_->subscribers) {
        announce(connection, "org.freedesktop.systemd1.Unit", "ActiveState", g_variant_new_string(activeState.c_str()),
                 withValues);
        announce(connection, "org.freedesktop.systemd1.Service", "MainPID", g_variant_new_uint32(mainPID), withValues);
    }
}
std::vector<std::string> FakeSystemBus::calls() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->calls;
}
std::vector<PolkitQuery> FakeSystemBus::polkitQueries() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->queries;
}
void FakeSystemBus::clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->calls.clear();
    state_->queries.clear();
    state_->grant = true;
    state_->failing.clear();
    state_->jobResults.clear();
    state_->mainPID = 0;
    state_->activeState = "inactive";
}

RunResult runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    RunResult result;
    platform::LaunchOptions options;
    options.arguments = args;
    if (!env.empty()) options.environment = env;
    options.standardOutput = platform::ChildStream::pipe();
    auto process = platform::Process::start(options);
    if (process) {
        result.output = process->readOutput().valueOr("");
        const auto status = process->wait();
        result.exitCode = status && !status->signaled ? status->code : -1;
    }
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) result.fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return result;
}

PublicTempDir::PublicTempDir() {
    char name[] = "/tmp/velmora-control-XXXXXX";
    if (mkdtemp(name)) {
        path_ = name;
        ::chmod(name, 0755);
    }
}

PublicTempDir::~PublicTempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& o : overrides)
            if (entry.substr(0, entry.find('=') + 1) == o.substr(0, o.find('=') + 1)) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

FakeSystemBus& fakeSystemBus() {
    static FakeSystemBus* bus = new FakeSystemBus();  // lives until the program ends
    return *bus;
}
