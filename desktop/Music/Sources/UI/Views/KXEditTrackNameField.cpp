#include "desktop/Music/Sources/UI/Views/KXEditTrackNameField.h"

std::shared_ptr<KXEditTrackNameField> KXEditTrackNameField::create() {
    return std::shared_ptr<KXEditTrackNameField>(new KXEditTrackNameField());
}

KXEditTrackNameField::KXEditTrackNameField() : KXTextField(nullptr) {}

void KXEditTrackNameField::startEditing() {
    if (isEditable()) return;
    original_ = stringValue();
    setEditable(true);
    if (editingHandler_) editingHandler_(true);
}

void KXEditTrackNameField::endEditing() {
    const bool wasEditing = isEditable();
    setEditable(false);
    invalidateIntrinsicContentSize();
    if (wasEditing && editingHandler_) editingHandler_(false);
}

void KXEditTrackNameField::cancelOperation() {
    if (!isEditable()) return;
    setStringValue(original_);
    endEditing();
    if (cancelHandler_) cancelHandler_();
}
