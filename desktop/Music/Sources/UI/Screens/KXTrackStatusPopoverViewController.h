#pragma once
// The pop-over content that shows the status text of one track over its
// icon. Reading or writing the text loads the view first; no text is
// written as "". Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "desktop/Music/Sources/UI/Views/KXMusicPopoverViewController.h"
#include "desktop/Utils/Views/KXTextField.h"

class KXTrackStatusPopoverViewController : public KXMusicPopoverViewController {
public:
    std::string text();
    void setText(const std::optional<std::string>& text);
    const std::shared_ptr<KXTextField>& textField() const { return textField_; }
    // The pop-over's window is named by the text it shows.
    std::string accessibilityTitle() const override;

protected:
    std::shared_ptr<KXBaseView> makeView() override;

private:
    std::shared_ptr<KXTextField> textField_;
};
