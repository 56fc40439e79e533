#pragma once
// The fixture of the pop-up and sheet tests: the headless back end installed,
// and the test as the owner of a pop-up, which it drops when told the pop-up
// closes.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/PopupLoginWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessBackend.h"

namespace popuptest {

using namespace platform::ui;
using headless::HeadlessBackend;
using headless::HeadlessWebView;
using headless::HeadlessWindow;

class HeadlessTest : public ::testing::Test, public PopupLoginWindowControllerProtocol {
protected:
    void SetUp() override {
        Backend::install(std::make_unique<HeadlessBackend>());
        backend = HeadlessBackend::installedInstance();
    }
    void TearDown() override { Backend::install(nullptr); }
    void settle() { platform::EventLoop::main().drain(); }

    void windowWillClosePoupWindowController(PopupLoginWindowController& controller) override {
        closedControllers.push_back(&controller);
        popup.reset();  // the owner drops the controller here, inside the call
    }

    HeadlessBackend* backend = nullptr;
    std::shared_ptr<PopupLoginWindowController> popup;
    std::vector<PopupLoginWindowController*> closedControllers;
};

}  // namespace popuptest
