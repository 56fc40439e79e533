// The headless save panel keeps the guarantees of SavePanel that the code
// above it relies on: one answer, on a later pass, with the extension added;
// none from a panel dropped while it shows; a panel dropped in its own answer.

#include <gtest/gtest.h>

#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessSavePanel.h"

namespace {

using platform::ui::SavePanelOptions;
using platform::ui::headless::HeadlessSavePanel;

TEST(HeadlessSavePanel, AnswersOnceOnALaterPass) {
    const struct {
        const char* chosen;
        std::optional<std::string> answer;
    } cases[] = {
        {"/tmp/log", "/tmp/log.zip"},
        {"/tmp/log.ZIP", "/tmp/log.ZIP"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto panel = std::make_shared<HeadlessSavePanel>(SavePanelOptions{"Export", "/tmp", "a.zip", {"zip"}});
        int calls = 0;
        std::optional<std::string> got;
        ASSERT_TRUE(panel->begin(nullptr, [&](std::optional<std::string> path) {
            ++calls;
            got = path;
            panel.reset();  // the owner drops the panel inside its answer
        }));
        EXPECT_FALSE(panel->begin(nullptr, [](std::optional<std::string>) {}));
        panel->choose(c.chosen);
        panel->cancel();  // too late: the first answer counts
        EXPECT_EQ(calls, 0);
        platform::EventLoop::main().drain();
        EXPECT_EQ(calls, 1) << c.chosen;
        EXPECT_EQ(got, c.answer) << c.chosen;
        EXPECT_EQ(panel, nullptr);
    }
}

TEST(HeadlessSavePanel, ADroppedPanelNeverAnswers) {
    bool called = false;
    auto panel = std::make_shared<HeadlessSavePanel>(SavePanelOptions{"Export", "", "", {}});
    panel->begin(nullptr, [&](std::optional<std::string>) { called = true; });
    panel->cancel();
    panel.reset();
    platform::EventLoop::main().drain();
    EXPECT_FALSE(called);
}

}  // namespace
