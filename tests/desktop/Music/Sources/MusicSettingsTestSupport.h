#pragma once
// What the tests of the settings sheet and menu share: the headless back end,
// music settings in a file of their own, a login manager that can be logged
// in with a music tracker (address 192.0.2.7, model "2"), the context the
// screens take (counting the rebinds) and the user's side of the controls.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "desktop/Music/Sources/Login/KXMusicLoginManager.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsContext.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/desktop/Music/Sources/Login/LoginFixtures.h"
#include "tests/desktop/Utils/HeadlessFixture.h"
#include "tests/support/TestEnvironment.h"

namespace musicuitest {

using platform::ui::headless::HeadlessButton;
using platform::ui::headless::HeadlessCheckBox;
using platform::ui::headless::HeadlessTextField;

class MusicSettingsScreenTest : public widgetstest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        settingsPath = testsupport::makeTempDir("music-settings") + "/com.korvex.VelmoraClient.plist";
        settings = KXMusicSettings::create(platform::UserDefaults::atPath(settingsPath));
        settings->setMusicFolders({"/music/a", "/music/b"});
        auto authentication = std::make_shared<KXAuthenticationManager>(std::nullopt, false);
        login = KXMusicLoginManager::initWithAuthenticationManager(
            authentication, Music::TrackerManager::createPtr(nullptr, nullptr), nullptr);
    }
    void TearDown() override {
        platform::EventLoop::main().drain();
        settings->waitForPendingWrites();
        HeadlessTest::TearDown();
    }

    void logIn() {
        ASSERT_TRUE(login->logInWithCredentials(Site::OAuth("access-1", "refresh-1"), logintest::musicTracker(),
                                                Site::UserInfo("Ann Lee", "u-1")));
    }
    KXMusicSettingsContext context() {
        return {settings, login, [this] { ++rebinds; }};
    }

    static void press(KXButton& button) {
        ASSERT_TRUE(std::dynamic_pointer_cast<HeadlessButton>(button.platformButton())->press()) << button.title();
    }
    static bool click(platform::ui::CheckBox& box) { return dynamic_cast<HeadlessCheckBox&>(box).click(); }
    // The user empties FIELD and types TEXT into it.
    static void retype(KXTextField& field, const std::string& text) {
        auto& platformField = dynamic_cast<HeadlessTextField&>(*field.platformField());
        while (!platformField.text().empty()) ASSERT_TRUE(platformField.deleteBackward());
        if (!text.empty()) {
            ASSERT_TRUE(platformField.type(text));
        }
    }
    static void drain() { platform::EventLoop::main().drain(); }

    std::string settingsPath;
    std::shared_ptr<KXMusicSettings> settings;
    std::shared_ptr<KXMusicLoginManager> login;
    int rebinds = 0;
};

}  // namespace musicuitest
