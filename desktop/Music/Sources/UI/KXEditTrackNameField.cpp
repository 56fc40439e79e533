/*
 * Edits a name in place, with the field's editable flag as the only editing state.
 */
#include "desktop/Music/Sources/UI/KXEditTrackNameField.h"

std::shared_ptr<KXEditTrackNameField> KXEditTrackNameField::create() {
    return std::shared_ptr<KXEditTrackNameField>(new KXEditTrackNameField());
}

KXEditTrackNameField::KXEditTrackNameField() : KXTextField(nullptr) {}

void KXEditTrackNameField::startEditing() {
    // A second call during an edit must not replace the remembered name with half-typed text.
    if (isEditable()) return;
    original_ = stringValue();
    setEditable(true);
}

void KXEditTrackNameField::endEditing() {
    setEditable(false);
    invalidateIntrinsicContentSize();
}

void KXEditTrackNameField::cancelOperation() {
    if (!isEditable()) return;
    setStringValue(original_);
    endEditing();
    if (cancelHandler_) cancelHandler_();
}
