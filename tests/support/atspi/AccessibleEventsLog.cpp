// accessible-events PID: what a screen reader is told by the program PID as
// it happens, read over the accessibility bus (AT-SPI): one line per event,
//   TYPE <tab> ROLE <tab> NAME <tab> DETAIL
// where TYPE is the event's type ("object:state-changed:focused"), ROLE and
// NAME are those of the object the event is about (for a change of the
// active descendant, the descendant's) and DETAIL is its first detail (1:
// the state was set). The first line, "listening", says the listeners are
// in place. Runs until it is ended; exit 1 on a usage error, 2 when the
// accessibility bus cannot be reached.

#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kEvents[] = {
    "object:state-changed:focused",           "object:state-changed:selected",    "object:state-changed:checked",
    "object:state-changed:showing",           "object:active-descendant-changed", "object:announcement",
    "object:property-change:accessible-name",
};

std::string oneLine(gchar* text) {
    std::string line = text ? text : "";
    g_free(text);
    for (char& c : line)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return line;
}

void tell(AtspiEvent* event, guint pid) {
    if (!event->source || atspi_accessible_get_process_id(event->source, nullptr) != pid) return;
    AtspiAccessible* about = event->source;
    if (std::strcmp(event->type, "object:active-descendant-changed") == 0 && G_VALUE_HOLDS_OBJECT(&event->any_data))
        if (auto* child = ATSPI_ACCESSIBLE(g_value_get_object(&event->any_data))) about = child;
    const std::string role = oneLine(atspi_accessible_get_role_name(about, nullptr));
    const std::string name = oneLine(atspi_accessible_get_name(about, nullptr));
    std::printf("%s\t%s\t%s\t%d\n", event->type, role.c_str(), name.c_str(), event->detail1);
    std::fflush(stdout);
}

// The listener owns each event it is handed.
void onEvent(AtspiEvent* event, void* pid) {
    if (!event) return;
    tell(event, GPOINTER_TO_UINT(pid));
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: accessible-events PID\n"
        "Prints what the program PID tells a screen reader as it happens (focus,\n"
        "selection, ticks, showing, announcements, names), one event a line: type, role, name and\n"
        "detail, tab-separated, after a first line \"listening\". Runs until ended;\n"
        "exit 1 on a wrong command line, 2 when the accessibility bus is out of reach.\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    char* end = nullptr;
    const long pid = argc == 2 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 2 || pid <= 0 || *end != '\0') {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (atspi_init() < 0) return 2;
    atspi_set_timeout(20000, 30000);
    AtspiEventListener* listener =
        atspi_event_listener_new(&onEvent, GUINT_TO_POINTER(static_cast<guint>(pid)), nullptr);
    for (const char* type : kEvents)
        if (!atspi_event_listener_register(listener, type, nullptr)) return 2;
    std::puts("listening");
    std::fflush(stdout);
    atspi_event_main();
    return 0;
}
