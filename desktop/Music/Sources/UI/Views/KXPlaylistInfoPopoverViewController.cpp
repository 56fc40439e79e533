/*
 * Builds a small view with two labels and passes text in and out of them. The labels exist only
 * once makeView() has run, so each text accessor calls loadView() before touching them, while
 * titleLabel() and descriptionLabel() return null until then.
 */
#include "desktop/Music/Sources/UI/Views/KXPlaylistInfoPopoverViewController.h"

#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXView.h"
#include "platform/base/MainThreadChecker.h"

// The frames depend on each other: 12 + 216 + 12 fills the width of 240, and the title ends at 30,
// just above the description's 32 to 54. Changing one size means adjusting the others.
std::shared_ptr<KXBaseView> KXPlaylistInfoPopoverViewController::makeView() {
    auto view = KXView::create();
    view->setFrame({0, 0, 240, 64});
    titleLabel_ = KXTextField::create();
    titleLabel_->setFrame({12, 10, 216, 20});
    descriptionLabel_ = KXTextField::create();
    descriptionLabel_->setFrame({12, 32, 216, 22});
    KXDarkTextStyle().applyToObject(titleLabel_.get());
    KXSecondaryTextStyle().applyToObject(descriptionLabel_.get());
    view->addSubview(titleLabel_);
    view->addSubview(descriptionLabel_);
    return view;
}

std::string KXPlaylistInfoPopoverViewController::titleText() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistInfoPopoverViewController");
    // Even a plain read builds the view if need be, since the label itself is the only store of
    // the text.
    loadView();
    return titleLabel_->stringValue();
}

void KXPlaylistInfoPopoverViewController::setTitleText(const std::optional<std::string>& text) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistInfoPopoverViewController");
    loadView();
    titleLabel_->setStringValue(text.value_or(""));
}

std::string KXPlaylistInfoPopoverViewController::descriptionText() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistInfoPopoverViewController");
    loadView();
    return descriptionLabel_->stringValue();
}

void KXPlaylistInfoPopoverViewController::setDescriptionText(const std::optional<std::string>& text) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistInfoPopoverViewController");
    loadView();
    descriptionLabel_->setStringValue(text.value_or(""));
}
