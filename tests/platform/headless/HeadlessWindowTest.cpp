#include "platform/headless/HeadlessWindow.h"

#include <gtest/gtest.h>

#include "platform/base/EventLoop.h"

namespace {

using namespace platform::ui;
using headless::HeadlessWindow;

struct CloseRecorder : WindowDelegate {
    bool allow = true;
    int asked = 0;
    int willClose = 0;
    bool windowShouldClose(Window&) override {
        ++asked;
        return allow;
    }
    void windowWillClose(Window&) override { ++willClose; }
};

Alert alertWith(std::string message, std::vector<std::string> buttons) {
    Alert alert;
    alert.messageText = std::move(message);
    alert.buttons = std::move(buttons);
    return alert;
}

// The close box asks the delegate; close() from code does not; either way the
// window says it closes once, and a closed window stays hidden.
TEST(HeadlessWindowTest, CloseBoxAsksTheDelegateAndWindowClosesOnce) {
    auto window = std::make_shared<HeadlessWindow>(WindowOptions{{1, 2, 300, 200}, "Title", true, true});
    CloseRecorder recorder;
    recorder.allow = false;
    window->setDelegate(&recorder);
    window->makeKeyAndOrderFront();

    window->performClose();
    EXPECT_EQ(recorder.asked, 1);
    EXPECT_FALSE(window->isClosed());
    EXPECT_TRUE(window->isVisible());

    recorder.allow = true;
    window->performClose();
    window->performClose();
    window->close();
    EXPECT_EQ(recorder.asked, 2);
    EXPECT_EQ(recorder.willClose, 1);
    EXPECT_TRUE(window->isClosed());
    window->makeKeyAndOrderFront();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->orderFrontCount(), 1);
}

// Sheets show one at a time in the order asked; a press names a button of the
// showing sheet only.
TEST(HeadlessWindowTest, SheetsWaitTheirTurnAndAnswerTheirOwnButtons) {
    auto window = std::make_shared<HeadlessWindow>(WindowOptions{});
    std::vector<std::string> answers;
    const auto record = [&](std::string name) {
        return [&answers, name](int code) { answers.push_back(name + " " + std::to_string(code)); };
    };
    window->beginSheet(alertWith("first", {"Stop", "Cancel"}), record("first"));
    window->beginSheet(alertWith("second", {}), record("second"));
    ASSERT_NE(window->currentSheet(), nullptr);
    EXPECT_EQ(window->currentSheet()->messageText, "first");

    EXPECT_FALSE(window->pressSheetButton(2));
    EXPECT_FALSE(window->pressSheetButton("OK"));  // the second sheet's button, not yet showing
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(window->pressSheetButton("Cancel"));
    ASSERT_NE(window->currentSheet(), nullptr);
    EXPECT_EQ(window->currentSheet()->messageText, "second");
    EXPECT_TRUE(window->pressSheetButton("OK"));
    EXPECT_FALSE(window->hasSheet());
    EXPECT_FALSE(window->pressSheetButton(0));
    EXPECT_EQ(answers, (std::vector<std::string>{"first 1001", "second 1000"}));
}

// A sheet asked of a closed window shows nothing and is answered dismissed,
// never inside beginSheet().
TEST(HeadlessWindowTest, SheetOnAClosedWindowIsAnsweredDismissedLater) {
    auto window = std::make_shared<HeadlessWindow>(WindowOptions{});
    window->close();
    std::vector<int> codes;
    window->beginSheet(alertWith("late", {"Go", "Cancel", "Later"}), [&](int code) { codes.push_back(code); });
    EXPECT_FALSE(window->hasSheet());
    EXPECT_TRUE(codes.empty());
    platform::EventLoop::main().drain();
    EXPECT_EQ(codes, std::vector<int>{kAlertSecondButtonReturn});
}

// A window dropped by its last owner without close() still answers every
// sheet it had, the showing one and those waiting, each once and dismissed,
// in order, on a later pass of the main loop.
TEST(HeadlessWindowTest, DroppedWindowAnswersItsSheetsDismissedLater) {
    auto window = std::make_shared<HeadlessWindow>(WindowOptions{});
    std::weak_ptr<HeadlessWindow> weak = window;
    std::vector<std::string> answers;
    const auto record = [&](std::string name) {
        return [&answers, name](int code) { answers.push_back(name + " " + std::to_string(code)); };
    };
    Alert chosen = alertWith("chosen", {"Keep", "Discard", "Later"});
    chosen.dismissalCode = kAlertThirdButtonReturn;
    window->beginSheet(alertWith("shown", {"Stop", "Cancel"}), record("shown"));
    window->beginSheet(alertWith("waiting", {}), record("waiting"));
    window->beginSheet(chosen, record("chosen"));
    ASSERT_EQ(window->currentSheet()->messageText, "shown");

    window.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(answers.empty()) << "answered inside the destructor";
    platform::EventLoop::main().drain();
    platform::EventLoop::main().drain();
    EXPECT_EQ(answers, (std::vector<std::string>{"shown 1001", "waiting 1000", "chosen 1002"}));
}

}  // namespace
