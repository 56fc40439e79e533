#pragma once
// The details screen's playlist name, editable in place: startEditing()
// makes it editable and remembers the name; Escape (cancelOperation) ends the
// edit, puts the remembered name back, recomputes the intrinsic size and then
// calls the cancel handler (where the keyboard goes next). The editing handler
// hears each start and end of an edit (its owner shows the frame of the field
// being typed in). Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/MainThreadChecker.h"

class KXEditTrackNameField : public KXTextField {
public:
    static std::shared_ptr<KXEditTrackNameField> create();

    void startEditing();
    // Ends the edit, keeping the text as it stands.
    void endEditing();
    bool isEditing() const { return isEditable(); }
    void cancelOperation() override;
    void setEditingHandler(std::function<void(bool editing)> handler) {
        VELMORA_ASSERT_MAIN_THREAD("KXEditTrackNameField");
        editingHandler_ = std::move(handler);
    }
    // Called after an edit ended by Escape.
    void setCancelHandler(std::function<void()> handler) {
        VELMORA_ASSERT_MAIN_THREAD("KXEditTrackNameField");
        cancelHandler_ = std::move(handler);
    }

protected:
    KXEditTrackNameField();

private:
    std::string original_;
    std::function<void(bool)> editingHandler_;
    std::function<void()> cancelHandler_;
};
