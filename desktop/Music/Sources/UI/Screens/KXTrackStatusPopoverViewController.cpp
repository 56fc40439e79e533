/*
 * Builds a small wrapping label and keeps a pointer to it, so that its text can be read and
 * replaced later. makeView() fills textField_; text() and setText() call loadView() before they
 * use the field, while accessibilityTitle() takes the field as it finds it.
 */
#include "desktop/Music/Sources/UI/Screens/KXTrackStatusPopoverViewController.h"

#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Views/KXView.h"
#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXBaseView> KXTrackStatusPopoverViewController::makeView() {
    auto view = KXView::create();
    view->setFrame({0, 0, 250, 40});
    textField_ = makeMusicLabel(KXProximaFontStyleRegular, 12);
    textField_->cell().setWraps(true);
    // The label leaves 10 free on each side of the view: 10 + 230 + 10 = 250.
    textField_->setFrame({10, 6, 230, 30});
    KXDarkTextStyle().applyToObject(textField_.get());
    view->addSubview(textField_);
    return view;
}

std::string KXTrackStatusPopoverViewController::accessibilityTitle() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackStatusPopoverViewController");
    // A title asked for before the view is made is empty; asking does not load the view.
    return textField_ ? textField_->stringValue() : "";
}

std::string KXTrackStatusPopoverViewController::text() {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackStatusPopoverViewController");
    loadView();
    return textField_->stringValue();
}

void KXTrackStatusPopoverViewController::setText(const std::optional<std::string>& text) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackStatusPopoverViewController");
    loadView();
    textField_->setStringValue(text.value_or(""));
}
