#pragma once
// The main window's tests on real WebKitGTK under Xvfb: the stand-in service
// and the stand-in pages started, the configuration naming the pages' site as
// the main page and the status check's server, and the window let go before
// the display. The test makes the window itself. Main thread only.

#include <chrono>
#include <memory>
#include <string>

#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowFixtures.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/standin/StandInPages.h"
#include "tests/support/standin/StandInService.h"

namespace webwindowtest {

class RealWebWindowTest : public gtktest::GtkTest {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(pages.start());
        writeConfig({pages.site() + "/app", std::nullopt, pages.site() + "/1/client/blacklist.json"});
    }
    void TearDown() override {
        controller.reset();
        platform::EventLoop::main().runFor(std::chrono::milliseconds(100));
        GtkTest::TearDown();
    }
    // The page's answer to SCRIPT as JSON text ("" on error).
    std::string evaluate(const std::string& script) { return GtkTest::evaluate(*controller->webView(), script); }

    testsupport::StandInService service;
    testsupport::StandInPages pages;
    std::shared_ptr<KXWebViewWindowController> controller;
};

}  // namespace webwindowtest
