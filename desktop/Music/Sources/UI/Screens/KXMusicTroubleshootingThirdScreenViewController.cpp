/*
 * Supplies a fixed page of a title and a wrapped text, with no link and no outlets, by handing an
 * embedded view description to the base controller and leaving all view work to it.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingThirdScreenViewController.h"
#include "platform/base/MainThreadChecker.h"

namespace {

const char* const kDescription = R"(
<view class="KXView" id="root" frame="0 0 780 360">
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="title" frame="80 40 620 32" textColor="#2D2E32"
        text="Is Wi-Fi On on Your Watch?" __proximaStyle="Semibold" __proximaSize="22"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="body" frame="80 92 620 84" wraps="YES" textColor="#636B70"
        text="On your watch, open Settings, then Wi-Fi, and make sure Wi-Fi is on and your home network is among its networks. Music syncs only while the watch is charging or on Wi-Fi with enough battery left." __proximaSize="15"/>
</view>)";

}  // namespace

std::shared_ptr<KXMusicTroubleshootingThirdScreenViewController>
KXMusicTroubleshootingThirdScreenViewController::newInstanceWithContext(std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingThirdScreenViewController");
    // std::make_shared calls the constructor from outside the class, so the constructor has to
    // stay public.
    return std::make_shared<KXMusicTroubleshootingThirdScreenViewController>(std::move(context));
}

// The base keeps the description as a bare pointer; a string literal lives as long as the program,
// so it can still be read when the view is made later.
KXMusicTroubleshootingThirdScreenViewController::KXMusicTroubleshootingThirdScreenViewController(
    std::shared_ptr<KXMusicContext> context)
    : KXMusicTroubleshootingScreenViewController(std::move(context), "KXMusicTroubleshootingThirdScreenViewController",
                                                 kDescription) {}
