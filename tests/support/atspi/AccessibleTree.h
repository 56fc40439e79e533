#pragma once
// What a screen reader hears of this test program: its accessibility tree
// read over the accessibility bus (AT-SPI) by the accessible-tree program,
// while this program's main loop runs to answer the reader. The GTK test
// that uses it runs without NO_AT_BRIDGE, on a session bus that starts the
// accessibility bus (dbus-run-session). What it is told as it happens is
// read by the accessible-events program (AccessibleEvents); a reader that
// reads all the time is TreeWalker. Main thread only.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace accessibletest {

struct AccessibleObject {
    int depth = 0;
    std::string role, name, description, states;
    bool has(const std::string& state) const {
        VELMORA_ASSERT_MAIN_THREAD("AccessibleObject");
        return ("," + states + ",").find("," + state + ",") != std::string::npos;
    }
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

// One of the reader programs, run beside this program until dropped; what it
// prints goes to a file of its own.
class ReaderProgram {
public:
    // Starts the program PROGRAM with ARGUMENTS; true once its output holds READY.
    bool start(const std::string& program, std::vector<std::string> arguments, const std::string& ready) {
        VELMORA_ASSERT_MAIN_THREAD("ReaderProgram");
        out_ = testsupport::makeTempDir("atspi-reader") + "/out.txt";
        platform::LaunchOptions options;
        options.arguments = {testsupport::tool(program)};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.standardOutput = platform::ChildStream::file(out_);
        options.parentDeathSignal = SIGTERM;  // never outlives a test that fails on the way
        auto started = platform::Process::start(options);
        if (!started) return false;
        reader_.emplace(std::move(*started));
        platform::EventLoop::main().runUntil(
            [&] { return !reader_->running() || output().find(ready) != std::string::npos; }, std::chrono::seconds(60));
        return reader_->running() && output().find(ready) != std::string::npos;
    }
    ~ReaderProgram() {
        if (reader_ && reader_->running()) (void)reader_->terminate(std::chrono::seconds(1));
    }
    std::string output() const {
        VELMORA_ASSERT_MAIN_THREAD("ReaderProgram");
        return out_.empty() ? std::string() : testsupport::readFile(out_);
    }
    bool running() const { return reader_ && reader_->running(); }

private:
    std::string out_;
    std::optional<platform::Process> reader_;
};

struct AccessibleEvent {
    std::string type, role, name;
    int detail = 0;
};

// What a screen reader is told by this program from start() on, read over
// the accessibility bus by the accessible-events program.
class AccessibleEvents {
public:
    // True once the reader listens.
    bool start() {
        VELMORA_ASSERT_MAIN_THREAD("AccessibleEvents");
        return reader_.start("accessible-events", {std::to_string(getpid())}, "listening\n");
    }
    // The events told so far.
    std::vector<AccessibleEvent> told() const {
        VELMORA_ASSERT_MAIN_THREAD("AccessibleEvents");
        std::vector<AccessibleEvent> events;
        std::istringstream lines(reader_.output());
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
            if (fields.size() < 4) continue;
            events.push_back({fields[0], fields[1], fields[2], std::atoi(fields[3].c_str())});
        }
        return events;
    }
    // Whether an event of TYPE about an object with ROLE and NAME was told (DETAIL: with that detail).
    bool wasTold(const std::string& type, const std::string& role, const std::string& name,
                 std::optional<int> detail = std::nullopt) const {
        VELMORA_ASSERT_MAIN_THREAD("AccessibleEvents");
        for (const auto& event : told())
            if (event.type == type && event.role == role && event.name == name && (!detail || event.detail == *detail))
                return true;
        return false;
    }
    // The events told, one a line, for failure messages.
    std::string describe() const { return reader_.output(); }

private:
    ReaderProgram reader_;
};

// A screen reader that reads this program's whole tree again and again, a
// short while apart, from its own process (accessible-tree --walk).
class TreeWalker {
public:
    // True once the first read is done.
    bool start(std::chrono::milliseconds every) {
        VELMORA_ASSERT_MAIN_THREAD("TreeWalker");
        return reader_.start("accessible-tree", {"--walk", std::to_string(every.count()), std::to_string(getpid())},
                             "read ");
    }
    // The whole reads done so far.
    int reads() const {
        VELMORA_ASSERT_MAIN_THREAD("TreeWalker");
        const std::string out = reader_.output();
        int count = 0;
        for (size_t at = out.find("read "); at != std::string::npos; at = out.find("read ", at + 1)) ++count;
        return count;
    }
    // Runs this program's main loop until COUNT more reads are done; false when the walker stopped.
    bool readsMore(int count) {
        VELMORA_ASSERT_MAIN_THREAD("TreeWalker");
        const int until = reads() + count;
        return platform::EventLoop::main().runUntil([&] { return reads() >= until || !reader_.running(); },
                                                    std::chrono::seconds(120)) &&
               reader_.running();
    }

private:
    ReaderProgram reader_;
};

}  // namespace accessibletest
