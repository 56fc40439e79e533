/*
 * Runs sheets over headless windows and checks what the completion receives, and when. A presenter
 * ties a sheet window to a parent; showing it can be refused, and a refusal never reaches the
 * completion. Ending a sheet only queues its code, so each test drains the main loop before it
 * reads the results.
 */
#include "desktop/Utils/Views/KXSheetPresenter.h"

#include <gtest/gtest.h>

#include "platform/base/EventLoop.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using namespace platform::ui;
using widgetstest::HeadlessTest;
using KXSheetPresenterTest = HeadlessTest;

TEST_F(KXSheetPresenterTest, NilWindowOrSheetShowsNothingAndNeverCompletes) {
    int calls = 0;
    auto sheet = backend->createWindow({});
    EXPECT_FALSE(KXSheetPresenter::presenterWithSheet(sheet, [&](long) { ++calls; })->showForWindow(nullptr));
    auto window = backend->createWindow({});
    EXPECT_FALSE(KXSheetPresenter::presenterWithSheet(nullptr, [&](long) { ++calls; })->showForWindow(window.get()));
    // A window cannot be its own sheet, so this is refused just like a null one.
    EXPECT_FALSE(KXSheetPresenter::presenterWithSheet(window, [&](long) { ++calls; })->showForWindow(window.get()));
    // Completions arrive on a pass of the loop, so a count of zero means something only after
    // draining.
    platform::EventLoop::main().drain();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(KXSheetPresenter::isSheet(*sheet));
}

// The presenter lives on its own until the sheet ends; the sheet's end code
// reaches the completion once, on a later pass of the loop.
TEST_F(KXSheetPresenterTest, TheSheetEndsItselfWithACode) {
    auto window = backend->createWindow({});
    auto sheet = backend->createWindow({});
    std::vector<long> codes;
    std::weak_ptr<KXSheetPresenter> weak;
    {
        auto presenter = KXSheetPresenter::presenterWithSheet(sheet, [&](long c) { codes.push_back(c); });
        weak = presenter;
        ASSERT_TRUE(presenter->showForWindow(window.get()));
        EXPECT_FALSE(presenter->showForWindow(window.get())) << "once";
    }
    // The only strong reference of the test went with the block, so the presenter must be held
    // elsewhere until the end code is delivered.
    EXPECT_FALSE(weak.expired());
    EXPECT_TRUE(KXSheetPresenter::isSheet(*sheet));
    EXPECT_TRUE(sheet->isVisible());
    KXSheetPresenter::endThisSheet(*window);  // not a sheet: nothing
    KXSheetPresenter::endThisSheetWithReturnCode(*sheet, 7);
    EXPECT_TRUE(codes.empty()) << "never inside the call";
    // The first code wins: 7 is still waiting for the loop when 8 arrives, and only 7 is
    // delivered.
    KXSheetPresenter::endThisSheetWithReturnCode(*sheet, 8);  // ended already
    platform::EventLoop::main().drain();
    EXPECT_EQ(codes, std::vector<long>{7});
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(KXSheetPresenter::isSheet(*sheet));
}

TEST_F(KXSheetPresenterTest, PlainEndAnswersStopAndALostParentAborts) {
    auto window = backend->createWindow({});
    auto sheet = backend->createWindow({});
    std::vector<long> codes;
    ASSERT_TRUE(
        KXSheetPresenter::presenterWithSheet(sheet, [&](long c) { codes.push_back(c); })->showForWindow(window.get()));
    KXSheetPresenter::endThisSheet(*sheet);
    platform::EventLoop::main().drain();
    EXPECT_EQ(codes, std::vector<long>{KXSheetPresenter::kModalResponseStop});

    // The same sheet window can be shown again once its earlier end has been delivered.
    ASSERT_TRUE(
        KXSheetPresenter::presenterWithSheet(sheet, [&](long c) { codes.push_back(c); })->showForWindow(window.get()));
    // Closing the parent ends the sheet with the abort code, so the 1 given afterwards comes too
    // late.
    window->close();
    KXSheetPresenter::endThisSheetWithReturnCode(*sheet, 1);
    platform::EventLoop::main().drain();
    EXPECT_EQ(codes.back(), KXSheetPresenter::kModalResponseAbort);
    EXPECT_FALSE(KXSheetPresenter::presenterWithSheet(sheet, [](long) {})->showForWindow(window.get()))
        << "a closed window takes no sheet";
}

}  // namespace
