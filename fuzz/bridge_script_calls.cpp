// The main window's JavaScript bridge (headless back end): the page's calls
// of window.external's methods (handleScriptCall) and the service's answers
// handed to the page (javascriptInvokeMethod). The first byte chooses: even,
// a script method (named by the next byte, or by a piece for a name of the
// page's own) called with the rest as its JSON arguments; odd, the rest is an
// answer for the page. The methods that reach past the process (sleep and
// App Nap inhibition over D-Bus, the music sign-in) are not called.
// Each input starts from the site's page, loaded, whatever the inputs before
// it did: a call may take the window elsewhere (LoadURL to another site), and
// what a call started (a load, a connection to the service, which is not
// there) may end only during a later input's settling. Properties: an answer to the page is JSON; a service's
// answer reaches the page exactly when the bridge serves the page shown; the
// text handed to the page stays inside its one string literal, escaped (no
// raw quote, "<", line break or control character in it).

#include <algorithm>
#include <cstdlib>

#include <json/reader.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebScripts.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/headless/HeadlessWebView.h"
#include "tests/support/SandboxFolders.h"

namespace {

constexpr const char* kSite = "http://127.0.0.1:9/app";

std::shared_ptr<KXWebViewWindowController> controller;
std::shared_ptr<platform::ui::headless::HeadlessWebView> view;

void settle() {
    for (int i = 0; i < 5; ++i) platform::EventLoop::main().drain();
}

// A window showing the site's page, its bridge open to it.
void makeWindow() {
    controller.reset();
    settle();
    controller = KXWebViewWindowController::create();
    view = std::dynamic_pointer_cast<platform::ui::headless::HeadlessWebView>(controller->webView());
    controller->loadURL(kSite);
    settle();
}

// Whether the bridge serves the page the window shows.
bool served() { return controller->isBridgeAllowedForURL(view->mainFrameURL()); }

// The site's page, loaded: the window is made again when an input before
// took it elsewhere, or left a load or page change that ended only now.
void showSitePage() {
    settle();
    if (view->executedScripts().size() > 1000 || !served() || view->isLoading())
        makeWindow();  // the view also keeps every script run
}

bool isJSON(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (...) {
        return false;
    }
}

// Whether the single-quoted literal of SCRIPT (from its first quote to its
// last) is one literal with nothing raw in it.
bool isOneEscapedLiteral(const std::string& script) {
    const size_t open = script.find('\''), close = script.rfind('\'');
    if (open == std::string::npos || close == open) return false;
    for (size_t i = open + 1; i < close; ++i) {
        const unsigned char c = static_cast<unsigned char>(script[i]);
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '\'' || c == '<' || c < 0x20 || c == 0x7F) return false;
        if (c == 0xE2 && i + 2 < close && script[i + 1] == '\x80' &&
            (script[i + 2] == '\xA8' || script[i + 2] == '\xA9'))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testsupport::pointUserFoldersAt(fuzz::scratchFolder());
    platform::Paths::ensureDirectory(platform::Paths::machineRoot() + "/etc/velmora", 0755);
    fuzz::writeFile(platform::Paths::configFilePath(),
                    std::string("<?xml version=\"1.0\"?><velmoraConfig><mainPageURL value=\"") + kSite +
                        "\"/><checkStatusDisabled value=\"true\" type=\"bool\"/></velmoraConfig>");
    platform::ui::Backend::install(std::make_unique<platform::ui::headless::HeadlessBackend>());
    makeWindow();
    // The window goes before the back end and the main loop it uses.
    std::atexit([] {
        view.reset();
        controller.reset();
        settle();
        platform::ui::Backend::install(nullptr);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> kNotCalled = {"DisableSleep", "DisableAppNap", "FinishMusicSetup"};
    fuzz::FuzzInput input(data, size);
    showSitePage();
    if (input.byte() % 2 == 0) {
        const auto& names = KXWebScripts::scriptMethodNames();
        const size_t pick = input.byte();
        const std::string name = pick < names.size() ? names[pick] : input.piece(32);
        if (std::find(kNotCalled.begin(), kNotCalled.end(), name) != kNotCalled.end()) return 0;
        const auto answer = view->callSynchronously(name, input.rest());
        if (answer) fuzz::fuzzCheck(isJSON(*answer), "an answer to the page that is not JSON");
    } else {
        const std::string text = input.rest();
        const size_t before = view->executedScripts().size();
        const bool serves = served();
        controller->javascriptInvokeMethod(text);
        if (!serves) {
            fuzz::fuzzCheck(view->executedScripts().size() == before, "an answer handed to a page of another site");
        } else {
            fuzz::fuzzCheck(view->executedScripts().size() == before + 1, "an answer that did not reach the page");
            fuzz::fuzzCheck(isOneEscapedLiteral(view->executedScripts().back()), "a text that leaves its literal");
        }
    }
    settle();
    return 0;
}
