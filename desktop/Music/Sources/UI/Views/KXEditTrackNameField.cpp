/*
 * Runs an in-place edit on a text field, with the field's own editable flag as the record that an
 * edit is under way. Cancelling goes through endEditing(), so the editing handler hears the end
 * before the cancel handler runs.
 */
#include "desktop/Music/Sources/UI/Views/KXEditTrackNameField.h"

#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXEditTrackNameField> KXEditTrackNameField::create() {
    VELMORA_ASSERT_MAIN_THREAD("KXEditTrackNameField");
    return std::shared_ptr<KXEditTrackNameField>(new KXEditTrackNameField());
}

KXEditTrackNameField::KXEditTrackNameField() : KXTextField(nullptr) {}

void KXEditTrackNameField::startEditing() {
    VELMORA_ASSERT_MAIN_THREAD("KXEditTrackNameField");
    // A second start during an edit would overwrite the remembered name with half-typed text.
    if (isEditable()) return;
    original_ = stringValue();
    setEditable(true);
    if (editingHandler_) editingHandler_(true);
}

void KXEditTrackNameField::endEditing() {
    VELMORA_ASSERT_MAIN_THREAD("KXEditTrackNameField");
    // Read before the flag is cleared, so the handler hears an end only when an edit was running.
    const bool wasEditing = isEditable();
    setEditable(false);
    invalidateIntrinsicContentSize();
    if (wasEditing && editingHandler_) editingHandler_(false);
}

void KXEditTrackNameField::cancelOperation() {
    VELMORA_ASSERT_MAIN_THREAD("KXEditTrackNameField");
    if (!isEditable()) return;
    // Restored first, so that the size is invalidated and the handlers run with the old name in
    // place.
    setStringValue(original_);
    endEditing();
    if (cancelHandler_) cancelHandler_();
}
