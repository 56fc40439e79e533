/*
 * Builds one fixed troubleshooting page from an embedded view description: a title, a wrapped
 * explanation and a help label. The constructor passes the class name and the description to the
 * base controller, which makes the view from them; viewDidLoad() then takes the help label out of
 * the finished tree and turns it into a link. The label exists only once the view is loaded, and
 * helpLabel() sees to that itself.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingSecondScreenViewController.h"

#include "platform/base/MainThreadChecker.h"

namespace {

const char* const kDescription = R"(
<view class="KXView" id="root" frame="0 0 780 360">
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="title" frame="80 40 620 32" textColor="#2D2E32"
        text="Does Your Network Let Devices Talk?" __proximaStyle="Semibold" __proximaSize="22"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="body" frame="80 92 620 84" wraps="YES" textColor="#636B70"
        text="Networks at work, at school, in hotels and in cafés often keep devices apart, or ask you to sign in on a web page first. Your watch cannot sync music on such a network: use a home network or your phone's hotspot instead." __proximaSize="15"/>
  <view class="KXTextFieldWithLink" cell="KXProximaTextFieldCell" id="help" frame="80 200 620 22"
        text="Which networks work with your watch" __proximaSize="15"/>
</view>)";

}  // namespace

std::shared_ptr<KXMusicTroubleshootingSecondScreenViewController>
KXMusicTroubleshootingSecondScreenViewController::newInstanceWithContext(std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingSecondScreenViewController");
    return std::make_shared<KXMusicTroubleshootingSecondScreenViewController>(std::move(context));
}

KXMusicTroubleshootingSecondScreenViewController::KXMusicTroubleshootingSecondScreenViewController(
    std::shared_ptr<KXMusicContext> context)
    : KXMusicTroubleshootingScreenViewController(std::move(context), "KXMusicTroubleshootingSecondScreenViewController",
                                                 kDescription) {}

void KXMusicTroubleshootingSecondScreenViewController::viewDidLoad() {
    // The id and the class must match the description above, since the next line dereferences the
    // result.
    helpLabel_ = tree().viewWithId<KXTextFieldWithLink>("help");
    setHelpLink(*helpLabel_, "/articles/en_US/Help_article/2233#Networks");
}

KXTextFieldWithLink& KXMusicTroubleshootingSecondScreenViewController::helpLabel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingSecondScreenViewController");
    // The comma operator loads the view first, so viewDidLoad() has set helpLabel_ before it is
    // dereferenced.
    return loadView(), *helpLabel_;
}
