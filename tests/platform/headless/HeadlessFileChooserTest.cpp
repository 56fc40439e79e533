/*
 * Checks that a file chooser gives one answer for each run, through the main event loop and not
 * from inside the user's pick. The tests play the user with pick and cancel, then drain the loop
 * to let the answer through.
 */
#include "platform/headless/HeadlessFileChooser.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessBackend.h"

namespace {

using namespace platform::ui;
using platform::ui::headless::HeadlessFileChooser;

TEST(HeadlessFileChooserTest, TheUsersPickArrivesOnTheMainLoopOnce) {
    platform::ui::headless::HeadlessBackend backend;
    auto chooser = backend.createFileChooser();
    // A plain pointer to the same chooser gives access to the user's side of it; chooser must stay
    // alive while it is used.
    auto* headless = backend.fileChoosers().front().get();
    std::vector<std::vector<std::string>> answers;
    FileChooserOptions folders{FileChooserMode::Folders, "Add Music Folder", false, {}, "", ""};
    EXPECT_TRUE(chooser->run(folders, nullptr, [&](std::vector<std::string> paths) { answers.push_back(paths); }));
    // A run while the chooser is open is refused and its callback is never kept: "second" does not
    // turn up in the answers.
    EXPECT_FALSE(chooser->run(folders, nullptr, [&](std::vector<std::string>) { answers.push_back({"second"}); }));
    EXPECT_EQ(headless->openOptions()->title, "Add Music Folder");
    // A refused pick leaves the chooser open, so the valid pick after these two still counts.
    EXPECT_FALSE(headless->pick({"/a", "/b"})) << "one path only";
    EXPECT_FALSE(headless->pick({"relative"}));
    EXPECT_TRUE(headless->pick({"/home/u/Music"}));
    EXPECT_TRUE(answers.empty()) << "never inside the pick";
    platform::EventLoop::main().drain();
    EXPECT_TRUE(chooser->run({}, nullptr, [&](std::vector<std::string> paths) { answers.push_back(paths); }));
    // Cancelling also answers, with an empty list, which is the second entry expected below.
    EXPECT_TRUE(headless->cancel());
    platform::EventLoop::main().drain();
    EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{"/home/u/Music"}, {}}));
}

TEST(HeadlessFileChooserTest, AChooserDroppedWhileOpenCallsNothing) {
    auto chooser = std::make_shared<HeadlessFileChooser>();
    bool called = false;
    chooser->run({}, nullptr, [&](std::vector<std::string>) { called = true; });
    // The pick has queued an answer, but the chooser goes before the loop runs, so the callback
    // must not be called.
    chooser->pick({"/x"});
    chooser.reset();
    platform::EventLoop::main().drain();
    EXPECT_FALSE(called);
}

}  // namespace
