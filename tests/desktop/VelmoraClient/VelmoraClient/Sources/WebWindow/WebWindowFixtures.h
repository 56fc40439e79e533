#pragma once
// What the main window's tests share: the machine's configuration file as a
// test sets it, and the window on the headless back end, made and let go as
// the application delegate does, with the page's synchronous calls. The real
// window's fixture is WebWindowGtkFixture.h. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <json/writer.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/support/TestEnvironment.h"

namespace webwindowtest {

// The settings the window's tests write to the machine's configuration file.
struct Config {
    std::string mainPageURL;
    std::optional<bool> checkStatusDisabled;  // written only when set
    std::string checkStatusURL;               // written only when not empty
};

inline void writeConfig(const Config& config) {
    std::string elements = "<mainPageURL value=\"" + config.mainPageURL + "\"/>";
    if (config.checkStatusDisabled)
        elements += std::string("<checkStatusDisabled value=\"") + (*config.checkStatusDisabled ? "true" : "false") +
                    "\" type=\"bool\"/>";
    if (!config.checkStatusURL.empty()) elements += "<checkStatusURL value=\"" + config.checkStatusURL + "\"/>";
    platform::Paths::ensureDirectory(platform::Paths::machineRoot() + "/etc/velmora", 0755);
    testsupport::writeFile(platform::Paths::configFilePath(),
                           "<?xml version=\"1.0\"?><velmoraConfig>" + elements + "</velmoraConfig>");
}

// Each of ENTRIES (the name of a public member function of the class WHAT,
// and a call of it) aborts, naming WHAT and itself, when called on another
// thread than the main one (the tests run with the main-thread checks on).
inline void expectEachEntryChecksTheMainThread(
    const std::string& what, const std::vector<std::pair<std::string, std::function<void()>>>& entries) {
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const auto& [name, call] : entries) {
        EXPECT_DEATH(
            {
                std::thread worker(call);
                worker.join();
            },
            what + " is main-thread only: " + name + " was called on thread")
            << name;
    }
}

// The main window on the headless back end for a test of SUITE (a GoogleTest
// fixture); the test is the window's delegate.
template <class Suite>
class HeadlessWebWindowTest : public Suite, public KXWebViewWindowControllerDelegate {
protected:
    void installBackend() {
        platform::ui::Backend::install(std::make_unique<platform::ui::headless::HeadlessBackend>());
        backend = platform::ui::headless::HeadlessBackend::installedInstance();
    }
    // Makes the window (the back end installed first).
    void makeController() {
        controller = KXWebViewWindowController::create();
        controller->setDelegate(this);
        view = std::dynamic_pointer_cast<platform::ui::headless::HeadlessWebView>(controller->webView());
        window = std::dynamic_pointer_cast<platform::ui::headless::HeadlessWindow>(controller->window());
    }
    // Lets go of the window, then of the back end.
    void dropControllerAndBackend() {
        controller.reset();
        settle();
        platform::ui::Backend::install(nullptr);
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) platform::EventLoop::main().drain();
    }
    // The page's synchronous call of window.external's NAME with ARGS (a JSON array).
    std::optional<std::string> call(const std::string& name, const Json::Value& args,
                                    std::optional<platform::ui::ScriptCaller> caller = std::nullopt) {
        Json::StreamWriterBuilder w;
        w["indentation"] = "";
        return view->callSynchronously(name, Json::writeString(w, args), caller);
    }

    platform::ui::headless::HeadlessBackend* backend = nullptr;
    std::shared_ptr<KXWebViewWindowController> controller;
    std::shared_ptr<platform::ui::headless::HeadlessWebView> view;
    std::shared_ptr<platform::ui::headless::HeadlessWindow> window;
};

}  // namespace webwindowtest
