#pragma once
// The details screen's playlist name, editable in place: startEditing()
// makes it editable and remembers the name; Escape (cancelOperation) ends the
// edit, puts the remembered name back and recomputes the intrinsic size.
// Main thread only.

#include <memory>
#include <string>

#include "desktop/Utils/Views/KXTextField.h"

class KXEditTrackNameField : public KXTextField {
public:
    static std::shared_ptr<KXEditTrackNameField> create();

    void startEditing();
    // Ends the edit, keeping the text as it stands.
    void endEditing();
    bool isEditing() const { return isEditable(); }
    void cancelOperation() override;

protected:
    KXEditTrackNameField();

private:
    std::string original_;
};
