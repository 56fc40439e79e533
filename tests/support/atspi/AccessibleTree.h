#pragma once
// What a screen reader hears of this test program: its accessibility tree
// read over the accessibility bus (AT-SPI) by the accessible-tree program,
// while this program's main loop runs to answer the reader. The GTK test
// that uses it runs without NO_AT_BRIDGE, on a session bus that starts the
// accessibility bus (dbus-run-session). Main thread only.

#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace accessibletest {

struct AccessibleObject {
    int depth = 0;
    std::string role, name, description, states;
    bool has(const std::string& state) const { return ("," + states + ",").find("," + state + ",") != std::string::npos; }
};

// The tree as read now; none when the reader failed or this program is not
// on the bus (yet).
inline std::optional<std::vector<AccessibleObject>> readAccessibleTree() {
    const std::string out = testsupport::makeTempDir("atspi") + "/tree.txt";
    platform::LaunchOptions options;
    options.arguments = {testsupport::tool("accessible-tree"), std::to_string(getpid())};
    options.standardOutput = platform::ChildStream::file(out);
    auto reader = platform::Process::start(options);
    if (!reader) return std::nullopt;
    platform::EventLoop::main().runUntil([&] { return !reader->running(); }, std::chrono::seconds(60));
    const auto status = reader->running() ? reader->terminate(std::chrono::seconds(1)) : reader->wait();
    if (!status || !status->succeeded()) return std::nullopt;
    std::vector<AccessibleObject> tree;
    std::istringstream lines(testsupport::readFile(out));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        fields.resize(5);
        tree.push_back({std::atoi(fields[0].c_str()), fields[1], fields[2], fields[3], fields[4]});
    }
    return tree;
}

// The objects of TREE with ROLE and NAME.
inline std::vector<AccessibleObject> find(const std::vector<AccessibleObject>& tree, const std::string& role,
                                          const std::string& name) {
    std::vector<AccessibleObject> found;
    for (const auto& object : tree)
        if (object.role == role && object.name == name) found.push_back(object);
    return found;
}

// TREE's named objects, one line each ("role: name [states]"), for failure messages.
inline std::string describe(const std::vector<AccessibleObject>& tree) {
    std::string text = std::to_string(tree.size()) + " objects\n";
    for (const auto& object : tree)
        if (!object.name.empty()) text += object.role + ": " + object.name + " [" + object.states + "]\n";
    return text;
}

}  // namespace accessibletest
