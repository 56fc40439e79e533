#pragma once
// A view controller with a back button: the button (an outlet, not held) is
// bound to the controller with the back-button action's title once the view
// is loaded; a click performs the back-button action's own target and
// selector, then onBackButtonClicked().
//
// Guarantees: main thread only. The controller is held for the length of a
// click's handling, so the action may drop it.

#include <memory>

#include "desktop/Utils/KXButtonAction.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXViewController.h"

class KXViewControllerWithNavigation : public KXViewController {
public:
    const std::shared_ptr<KXButtonActionWithTitle>& backButtonAction() const { return backButtonAction_; }
    // Held (shared); a change updates the back button.
    void setBackButtonAction(std::shared_ptr<KXButtonActionWithTitle> action);
    std::shared_ptr<KXButton> backButton() const { return backButton_.lock(); }
    // The outlet (not held); a change updates the back button.
    void setBackButton(std::weak_ptr<KXButton> button);

    void viewDidLoad() override;
    // Nothing until the view is loaded or without a back button. With an
    // action: the button is bound to onBackButtonClickedInternal() of this
    // controller with the action's title; without: its target and action are
    // cleared.
    void updateBackButton();
    void onBackButtonClickedInternal(KXActionSender* sender);
    // What subclasses do on a click; nothing here.
    virtual void onBackButtonClicked() {}

private:
    std::shared_ptr<KXButtonActionWithTitle> backButtonAction_;
    std::weak_ptr<KXButton> backButton_;
};
