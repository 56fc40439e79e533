/*
 * Drives the modal notice about an unsupported version without a real screen. A fresh headless
 * back end is installed for each test, the controller shows its alert there, and a responder can
 * stand in for the user's choice. The tests then compare the returned response, the alerts the
 * back end recorded and the events the delegate received, in order.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/UnsupportedStatusWindowController.h"
#include "platform/headless/HeadlessBackend.h"

#include <gtest/gtest.h>

namespace {

using platform::ui::headless::HeadlessBackend;

class RecordingDelegate : public UnsupportedStatusWindowControllerDelegate {
public:
    void unsupportedStatusControllerCheckForUpdatesAction(UnsupportedStatusWindowController&) override {
        events.push_back("update");
    }
    void unsupportedStatusControllerWindowWillClose(UnsupportedStatusWindowController&) override {
        events.push_back("close");
    }
    std::vector<std::string> events;
};

class UnsupportedStatusWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The back end is handed over here, so the fixture keeps a plain pointer that it does not
        // own.
        platform::ui::Backend::install(std::make_unique<HeadlessBackend>());
        backend = HeadlessBackend::installedInstance();
        ASSERT_NE(backend, nullptr);
    }
    HeadlessBackend* backend = nullptr;
    RecordingDelegate delegate;
    // Holds the delegate's address, so the delegate has to be declared first.
    UnsupportedStatusWindowController controller{&delegate};
};

TEST_F(UnsupportedStatusWindowTest, WithoutTextShowsNothing) {
    // A missing text ends the call before any alert, even though a button title is given, and the
    // delegate hears nothing, not even a close.
    EXPECT_EQ(controller.showModalWithDetailedTextUpdateButtonTitle(std::nullopt, "Update"),
              UnsupportedStatusWindowController::kModalResponseAborted);
    EXPECT_TRUE(backend->modalAlerts().empty());
    EXPECT_TRUE(delegate.events.empty());
}

TEST_F(UnsupportedStatusWindowTest, UserChoosesOKOrTheUpdateCheck) {
    EXPECT_EQ(controller.showModalWithDetailedTextUpdateButtonTitle("This version is no longer supported.", "Get it"),
              UnsupportedStatusWindowController::kModalResponseOK);
    ASSERT_EQ(backend->modalAlerts().size(), 1u);
    EXPECT_EQ(backend->modalAlerts()[0].messageText, "This version is no longer supported.");
    EXPECT_EQ(backend->modalAlerts()[0].windowTitle, "This version is no longer supported.");
    EXPECT_EQ(backend->modalAlerts()[0].buttons, (std::vector<std::string>{"OK", "Get it"}));
    EXPECT_EQ(delegate.events, std::vector<std::string>{"close"});

    delegate.events.clear();
    // 1001 stands for the second button here. As no title is passed, that button falls back to
    // "Check for Updates", and the delegate hears of the update before the close.
    backend->setModalAlertResponder([](const platform::ui::Alert&) { return 1001; });
    EXPECT_EQ(controller.showModalWithDetailedTextUpdateButtonTitle("Old", std::nullopt),
              UnsupportedStatusWindowController::kModalResponseCheckForUpdates);
    EXPECT_EQ(backend->modalAlerts()[1].buttons[1], "Check for Updates");
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"update", "close"}));

    // Closing the window (no button) is no request for the update check.
    delegate.events.clear();
    backend->setModalAlertResponder([](const platform::ui::Alert&) { return -4; });
    // -4 matches neither button but comes back as kModalResponseOK, so the return value does not
    // tell a closed window from the OK button.
    EXPECT_EQ(controller.showModalWithDetailedTextUpdateButtonTitle("Old", "Update"),
              UnsupportedStatusWindowController::kModalResponseOK);
    EXPECT_EQ(delegate.events, std::vector<std::string>{"close"});
}

}  // namespace
