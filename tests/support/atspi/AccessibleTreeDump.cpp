// accessible-tree PID: the accessibility tree of the program PID as a
// screen reader reads it over the accessibility bus (AT-SPI), one line per
// object in document order:
//   DEPTH <tab> ROLE <tab> NAME <tab> DESCRIPTION <tab> STATES
// (STATES: the state names joined by commas; tabs and line ends in texts
// become spaces). Exit 0 with the tree; 2 when no such program is on the
// bus (yet); 1 on a usage error. At most kMaxObjects objects, kMaxDepth deep.
//
// accessible-tree --walk MS PID: reads the whole tree again and again, MS
// milliseconds apart, as a screen reader does, listening to the program's
// events meanwhile, until it is ended; prints one line per read ("read N
// objects", or "not on the bus").

#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxObjects = 20000;

std::string oneLine(gchar* text) {
    std::string line = text ? text : "";
    g_free(text);
    for (char& c : line)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return line;
}

std::string statesOf(AtspiAccessible* object) {
    std::string names;
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    if (!set) return names;
    GArray* states = atspi_state_set_get_states(set);
    GEnumClass* kinds = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
    for (guint i = 0; states && i < states->len; ++i) {
        const GEnumValue* value = g_enum_get_value(kinds, g_array_index(states, AtspiStateType, i));
        if (!value) continue;
        if (!names.empty()) names += ",";
        names += value->value_nick;
    }
    g_type_class_unref(kinds);
    if (states) g_array_free(states, TRUE);
    g_object_unref(set);
    return names;
}

void dump(AtspiAccessible* object, int depth, int& printed, bool print) {
    if (depth > kMaxDepth || printed >= kMaxObjects) return;
    ++printed;
    const std::string role = oneLine(atspi_accessible_get_role_name(object, nullptr));
    const std::string name = oneLine(atspi_accessible_get_name(object, nullptr));
    const std::string description = oneLine(atspi_accessible_get_description(object, nullptr));
    const std::string states = statesOf(object);
    if (print)
        std::printf("%d\t%s\t%s\t%s\t%s\n", depth, role.c_str(), name.c_str(), description.c_str(), states.c_str());
    const gint children = atspi_accessible_get_child_count(object, nullptr);
    for (gint i = 0; i < children && printed < kMaxObjects; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
        if (!child) continue;
        dump(child, depth + 1, printed, print);
        g_object_unref(child);
    }
}

// Reads the tree of PID once; 2 when PID is not on the bus. With PRINT, prints it.
int readTree(long pid, bool print, int& printed) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    int status = 2;
    const gint apps = desktop ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
    for (gint i = 0; i < apps && status == 2; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(pid)) {
            dump(app, 0, printed, print);
            status = 0;
        }
        g_object_unref(app);
    }
    if (desktop) g_object_unref(desktop);
    return status;
}

long parsePid(const char* text) {
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    return pid > 0 && *end == '\0' ? pid : 0;
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: accessible-tree PID\n"
        "       accessible-tree --walk MS PID\n"
        "Prints the accessibility tree of the program PID as a screen reader reads it,\n"
        "one object a line: depth, role, name, description and states, tab-separated.\n"
        "Exit 0 with the tree, 2 when PID is not on the accessibility bus (yet), 1 on\n"
        "a wrong command line. With --walk, reads the whole tree every MS milliseconds\n"
        "and listens to the program's events until ended, one line a read.\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool walk = argc == 4 && std::strcmp(argv[1], "--walk") == 0;
    const long every = walk ? parsePid(argv[2]) : 0;
    const long pid = walk ? parsePid(argv[3]) : argc == 2 ? parsePid(argv[1]) : 0;
    if (pid == 0 || (walk && (every == 0 || every > 60000))) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (atspi_init() < 0) return 2;
    // The program read answers from its own main loop, which a loaded machine
    // may keep busy for longer than the library's default of under a second.
    atspi_set_timeout(20000, 30000);
    if (!walk) {
        int printed = 0;
        const int status = readTree(pid, true, printed);
        std::fflush(stdout);
        return status;
    }
    // As a screen reader, it listens to what the program tells as well.
    AtspiEventListener* listener = atspi_event_listener_new_simple(
        +[](const AtspiEvent*) {}, nullptr);
    for (const char* type : {"object:", "window:", "focus:"}) atspi_event_listener_register(listener, type, nullptr);
    static long walked;
    walked = pid;
    g_timeout_add(
        static_cast<guint>(every),
        +[](gpointer) -> gboolean {
            int printed = 0;
            if (readTree(walked, false, printed) == 0)
                std::printf("read %d objects\n", printed);
            else
                std::puts("not on the bus");
            std::fflush(stdout);
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    atspi_event_main();
    return 0;
}
