// The menu-bar program run as a person runs it: the real program under the
// virtual display, on a session bus of the test's own, its status item read
// and clicked through a stand-in panel (com.canonical.dbusmenu).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
// After the test framework: Xlib's macros would take its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/base/EventLoop.h"
#include "platform/process/Process.h"
#include "tests/support/SessionBus.h"
#include "tests/support/StatusNotifierPanel.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/standin/StandInService.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// LIMIT only ends a wait whose state never comes.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 120s) {
    return platform::EventLoop::main().runUntil(done, limit);
}

// The menu-bar program from a folder of its own, beside a service tool that
// always fails: a start of the service fails on any machine, whatever polkit
// would say.
std::string menubarWithFailingTool() {
    const std::string dir = testsupport::makeTempDir("menubar-bin");
    fs::copy_file(testsupport::tool("VelmoraMenubar"), dir + "/VelmoraMenubar");
    testsupport::writeFile(dir + "/VelmoraDaemonHelper", "#!/bin/sh\nexit 1\n");
    ::chmod((dir + "/VelmoraDaemonHelper").c_str(), 0755);
    return dir + "/VelmoraMenubar";
}

struct MenubarRun {
    pid_t pid = -1;
    std::string logPath;
    std::optional<int> exitStatus;
    std::optional<platform::Process> process;  // killed and reaped when the run goes

    MenubarRun(const std::string& program, std::vector<std::string> arguments) {
        logPath = testsupport::makeTempDir("menubar-run") + "/log";
        platform::LaunchOptions options;
        options.arguments = {program};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environmentChanges = {{"VELMORA_SYSLOG_STDERR", "1"}, {"NO_AT_BRIDGE", "1"}};
        options.standardOutput = platform::ChildStream::file(logPath);
        options.standardError = platform::ChildStream::standardOutput();
        auto started = platform::Process::start(options);
        EXPECT_TRUE(started) << started.error().message;
        if (!started) return;
        process.emplace(std::move(started).value());
        pid = process->pid();
    }
    bool running() {
        if (exitStatus || !process) return false;
        if (process->running()) return true;
        const auto status = process->wait();
        exitStatus = status ? status->shellStatus() : -1;
        return false;
    }
    std::string log() const { return testsupport::readFile(logPath); }
};

// Whether PID shows a window on the display (an application-modal alert:
// the program has no other window of its own).
bool showsAWindow(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    auto ignore = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows may vanish meanwhile
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    bool found = false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (pidAtom != None && XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data && items == 1)
                found = *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
            if (data) XFree(data);
        }
        if (children) XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(ignore);
    XCloseDisplay(display);
    return found;
}

class MenubarProgramTest : public ::testing::Test {
public:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the menu-bar program needs a display";
        if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
        program = menubarWithFailingTool();
    }

    // The program's menu as the panel reads it, once its item registered.
    std::vector<testsupport::StatusNotifierPanel::MenuEntry> menu() { return panel->menuNow(menuPath); }
    std::optional<int> entry(const std::string& label) {
        for (const auto& e : menu())
            if (e.label == label) return e.id;
        return std::nullopt;
    }
    // Starts the program with ARGUMENTS and waits until the panel reads its
    // menu; false when the program ended first.
    bool start(std::vector<std::string> arguments) {
        panel = std::make_unique<testsupport::StatusNotifierPanel>(testsupport::privateSessionBus());
        EXPECT_NE(panel->connection(), nullptr);
        run = std::make_unique<MenubarRun>(program, std::move(arguments));
        EXPECT_TRUE(runUntil([&] { return !panel->itemName.empty() || !run->running(); })) << run->log();
        if (panel->itemName.empty()) return false;
        menuPath = panel->itemPropertyNow("Menu");
        EXPECT_FALSE(menuPath.empty());
        EXPECT_TRUE(runUntil([&] { return entry("Quit").has_value() || !run->running(); })) << run->log();
        return run->running();
    }
    // Clicks Start Daemon; the start fails and its alert opens. False when
    // the program ended first.
    bool openTheErrorAlert() {
        const auto startItem = entry("Start Daemon");
        if (!startItem) return false;
        panel->clickNow(menuPath, *startItem);
        EXPECT_TRUE(runUntil([&] {
            return run->log().find("Failed to start daemon.") != std::string::npos || !run->running();
        })) << run->log();
        EXPECT_TRUE(runUntil([&] { return showsAWindow(run->pid) || !run->running(); })) << run->log();
        return run->running();
    }
    // The dongle line: the menu's first entry.
    std::string dongleLine() {
        const auto entries = menu();
        return entries.empty() ? std::string() : entries.front().label;
    }

    std::string program, menuPath;
    std::unique_ptr<testsupport::StatusNotifierPanel> panel;
    std::unique_ptr<MenubarRun> run;
};

}  // namespace

// The error alert of a failed start runs a loop of its own: SIGTERM and the
// Quit item still end the program, which exits 0.
TEST_F(MenubarProgramTest, QuitEndsTheProgramWhileItsErrorAlertIsOpen) {
    const std::pair<const char*, std::function<void(MenubarProgramTest&)>> cases[] = {
        {"SIGTERM", [](MenubarProgramTest& t) { ASSERT_EQ(::kill(t.run->pid, SIGTERM), 0); }},
        {"Quit item",
         [](MenubarProgramTest& t) {
             const auto quit = t.entry("Quit");
             ASSERT_TRUE(quit);
             // The program may end before it answers the click.
             t.panel->clickNow(t.menuPath, *quit);
         }},
    };
    for (const auto& [name, quit] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(start({}));
        ASSERT_TRUE(openTheErrorAlert()) << run->log();
        quit(*this);
        EXPECT_TRUE(runUntil([&] { return !run->running(); }, 60s)) << "still running with its alert open";
        EXPECT_EQ(run->exitStatus, std::optional<int>(0)) << run->log();
        run.reset();
        panel.reset();
    }
}

// --run-for ends the program on time also with the alert open. The time runs
// from the start, so on a machine too slow to open the alert first the run
// is tried again with a longer one.
TEST_F(MenubarProgramTest, RunForEndsTheProgramWhileItsErrorAlertIsOpen) {
    bool alertWasOpen = false;
    for (int seconds : {10, 40, 160}) {
        SCOPED_TRACE(seconds);
        if (!start({"--run-for", std::to_string(seconds)}) || !openTheErrorAlert()) continue;
        alertWasOpen = true;
        EXPECT_TRUE(runUntil([&] { return !run->running(); }, std::chrono::seconds(seconds + 60)))
            << "still running with its alert open";
        EXPECT_EQ(run->exitStatus, std::optional<int>(0)) << run->log();
        break;
    }
    EXPECT_TRUE(alertWasOpen);
}

// The service is the process on the service socket, never a process that has
// its name: with only a "velmorad" of no account about, the menu says the
// service is stopped; once the service listens, its status shows.
TEST_F(MenubarProgramTest, TheServiceIsFoundByItsSocketNotByItsName) {
    struct Impostor {
        pid_t pid = testsupport::spawnSleeperNamed("velmorad", 600);
        ~Impostor() {
            if (pid > 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
        }
    } impostor;
    ASSERT_GT(impostor.pid, 0);
    ASSERT_TRUE(start({}));
    ASSERT_TRUE(runUntil([&] { return dongleLine() == "Daemon Stopped"; }, 30s))
        << "a process named velmorad was taken for the service: " << dongleLine();
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    // The status session is up: the line tells of the dongle.
    EXPECT_TRUE(runUntil([&] {
        const std::string line = dongleLine();
        return !line.empty() && line != "Daemon Stopped" && line != "Updating USB Dongle Status...";
    })) << dongleLine();
}

// The program's records reach the sync service's log: a client that opens
// (its name taken on the session bus) is logged.
TEST_F(MenubarProgramTest, ItsRecordsReachTheService) {
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(start({}));
    testsupport::OwnedBusName client("com.korvex.VelmoraClient");
    ASSERT_TRUE(client.owned());
    EXPECT_TRUE(runUntil([&] {
        for (const auto& record : service.received("logger"))
            if (record["text"].asString().find("Client application has been opened") != std::string::npos) return true;
        return false;
    })) << run->log();
}
