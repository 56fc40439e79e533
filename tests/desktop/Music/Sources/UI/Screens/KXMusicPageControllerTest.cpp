/*
 * Checks when a page controller runs its load, open and close hooks: a recording subclass appends
 * a word per hook to the fixture's list, which each test compares with the expected order.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicPageController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/HeadlessBackend.h"

namespace {

class Page : public KXMusicPageController {
public:
    explicit Page(std::vector<std::string>& calls) : calls_(calls) {}

private:
    void viewDidLoad() override { calls_.push_back("load"); }
    // Read inside the hook, so the plain word is logged only if isOpen() has already changed by
    // then.
    void pageDidOpen() override { calls_.push_back(isOpen() ? "open" : "open while closed"); }
    void pageDidClose() override { calls_.push_back(isOpen() ? "close while open" : "close"); }
    std::vector<std::string>& calls_;
};

class KXMusicPageControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::Backend::install(std::make_unique<platform::ui::headless::HeadlessBackend>());
    }
    void TearDown() override { platform::ui::Backend::install(nullptr); }
    std::vector<std::string> calls;
};

TEST_F(KXMusicPageControllerTest, TheHooksAlternateBeginningWithAnOpenAfterTheViewLoads) {
    auto page = KXMusicPageController::makePage<Page>(calls);
    // Closing before the first open must log nothing, not even "load".
    page->close();
    page->open();
    page->open();
    EXPECT_TRUE(page->isOpen());
    page->close();
    page->close();
    page->open();
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "open", "close", "open"}));
}

TEST_F(KXMusicPageControllerTest, ReleasingAPageClosesItOnlyWhenOpen) {
    // The page is a temporary that dies at the end of this statement, so "close" comes from its
    // release alone.
    KXMusicPageController::makePage<Page>(calls)->open();
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "open", "close"}));
    calls.clear();
    KXMusicPageController::makePage<Page>(calls).reset();
    EXPECT_TRUE(calls.empty());
}

}  // namespace
