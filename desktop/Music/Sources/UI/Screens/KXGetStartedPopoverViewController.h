#pragma once
// The content of the playlists list's first-run hint: the title "Let's Get
// Started", what ticking a playlist does (naming the watch's model when the
// music login knows it) and a close button.
//
// Guarantees:
// - Main thread only.
// - The close button stores the hint as shown in the models' settings (when
//   present) and closes the pop-over; so does Escape in the window the hint
//   hangs over (the pop-over takes no keys: the button is the mouse's).

#include <memory>
#include <string>

#include "desktop/Music/Sources/UI/Views/KXMusicPopoverViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicScreenModels.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXTextField.h"

// The hint's content: "Let's Get Started" and what ticking a playlist does.
class KXGetStartedPopoverViewController : public KXMusicPopoverViewController {
public:
    static std::shared_ptr<KXGetStartedPopoverViewController> newInstanceWithModels(KXMusicScreenModels models);
    void viewDidLoad() override;
    // Stores the hint as shown and closes the pop-over.
    void onCloseButtonClicked(KXActionSender* sender);
    std::string accessibilityTitle() const override;
    // Escape: stores the hint as shown (the pop-over closes itself).
    void cancelOperation() override;

    const std::shared_ptr<KXTextField>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<KXTextField>& descriptionLabel() const { return descriptionLabel_; }
    const std::shared_ptr<KXButton>& closeButton() const { return closeButton_; }

protected:
    std::shared_ptr<KXBaseView> makeView() override;

private:
    KXMusicScreenModels models_;
    std::shared_ptr<KXTextField> titleLabel_, descriptionLabel_;
    std::shared_ptr<KXButton> closeButton_;
};
