/*
 * Gives the troubleshooting pages their common base: each page passes in a name and a view
 * description, and makeView() turns them into a localized view tree that is kept for looking up
 * outlets by id. Help links get their address and look here too.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingScreenViewController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"

#include <cstdlib>

#include "desktop/Utils/Controls/KXButton.h"
#include "platform/session/Localization.h"
#include "platform/base/MainThreadChecker.h"

namespace {

constexpr const char* kHelpSite = "https://help.korvex.com";

}  // namespace

KXMusicTroubleshootingScreenViewController::KXMusicTroubleshootingScreenViewController(
    std::shared_ptr<KXMusicContext> context, const char* name, const char* description)
    : context_(std::move(context)), name_(name), description_(description) {}

// PATH is appended as it is and so needs its own leading slash; the joined address, not just the
// path, is localized.
std::string KXMusicTroubleshootingScreenViewController::helpArticleURL(const std::string& path) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingScreenViewController");
    return platform::localized(kHelpSite + path);
}

void KXMusicTroubleshootingScreenViewController::setHelpLink(KXTextFieldWithLink& label, const std::string& path) {
    label.setLinkURL(helpArticleURL(path));
    label.cell().setTextColor(KXMusicTheme::defaultTheme().turquoiseTextColor());
    // This is a copy, so the underline takes effect only once setFont() puts it back.
    auto font = label.cell().font();
    font.underline = true;  // in the text's colour
    label.cell().setFont(font);
}

std::shared_ptr<KXBaseView> KXMusicTroubleshootingScreenViewController::makeView() {
    auto tree = KXMusicPageLayout::builtInTree(description_, name_, "page");
    tree_ = std::move(tree);
    // Fields and buttons with no text are skipped, such as a field that its page fills later.
    for (const auto& [id, view] : tree_.views) {
        if (auto field = std::dynamic_pointer_cast<KXTextField>(view); field && !field->stringValue().empty())
            field->setStringValue(platform::localized(field->stringValue()));
        if (auto button = std::dynamic_pointer_cast<KXButton>(view); button && !button->title().empty())
            button->setTitle(platform::localized(button->title()));
    }
    return tree_.root;
}
