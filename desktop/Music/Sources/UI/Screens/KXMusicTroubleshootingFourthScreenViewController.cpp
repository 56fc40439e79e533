/*
 * Supplies a fixed page, a title and a wrapped paragraph on restarting the watch and the router.
 * The page hands its view description to the base class, which builds the views and localizes
 * their texts.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingFourthScreenViewController.h"
#include "platform/base/MainThreadChecker.h"

namespace {

// The base class passes each text whole to platform::localized(), so rewording one here also
// changes the string given for translation.
const char* const kDescription = R"(
<view class="KXView" id="root" frame="0 0 780 360">
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="title" frame="80 40 620 32" textColor="#2D2E32"
        text="Restart Your Watch and Your Router" __proximaStyle="Semibold" __proximaSize="22"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="body" frame="80 92 620 84" wraps="YES" textColor="#636B70"
        text="Hold the watch's button until it turns off, then turn it on again. If it still does not connect, restart your Wi-Fi router and wait a minute for the watch to join the network again." __proximaSize="15"/>
</view>)";

}  // namespace

// std::make_shared calls the constructor from outside the class, which is why that constructor has
// to stay public.
std::shared_ptr<KXMusicTroubleshootingFourthScreenViewController>
KXMusicTroubleshootingFourthScreenViewController::newInstanceWithContext(std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFourthScreenViewController");
    return std::make_shared<KXMusicTroubleshootingFourthScreenViewController>(std::move(context));
}

KXMusicTroubleshootingFourthScreenViewController::KXMusicTroubleshootingFourthScreenViewController(
    std::shared_ptr<KXMusicContext> context)
    : KXMusicTroubleshootingScreenViewController(std::move(context), "KXMusicTroubleshootingFourthScreenViewController",
                                                 kDescription) {}
