#pragma once
// What the music pages' tests share: the headless back end, a music context
// in memory whose settings live in a file of the test's own (with the library
// XML paths given), and waits on the main loop for a state.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"

namespace musicpages {

inline std::shared_ptr<KXMusicContext> makeContext(std::vector<std::string> libraryXmlPaths = {}) {
    KXMusicContext::Options options;
    options.libraryXmlPaths = std::move(libraryXmlPaths);
    return musictest::makeContext(std::move(options), platform::Paths::homeDir() + "/pages-settings.plist");
}

// LIMIT only bounds a failing wait.
inline bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return platform::EventLoop::main().runUntil(done, limit);
}

class HeadlessPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::Backend::install(std::make_unique<platform::ui::headless::HeadlessBackend>());
    }
    void TearDown() override { platform::ui::Backend::install(nullptr); }
};

}  // namespace musicpages
