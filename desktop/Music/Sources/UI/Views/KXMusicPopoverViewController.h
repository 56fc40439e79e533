#pragma once
// The base of the controllers whose view a music pop-over shows. The pop-over
// is not retained: it sets itself here while attached and clears itself when
// it goes. Main thread only.

#include <string>

#include "desktop/Utils/Views/KXViewController.h"

class KXMusicPopover;

class KXMusicPopoverViewController : public KXViewController {
public:
    KXMusicPopover* popover() const { return popover_; }
    // A different pop-over is stored and didChangePopover() runs.
    void setPopover(KXMusicPopover* popover);
    // Detaches the pop-over showing this controller, if any.
    void closePopover();
    // What a screen reader calls the pop-over that shows this controller.
    virtual std::string accessibilityTitle() const { return ""; }
    // Escape closed the pop-over showing this controller (it goes on a later
    // turn of the main loop); nothing here.
    virtual void cancelOperation() {}

protected:
    virtual void didChangePopover() {}

private:
    KXMusicPopover* popover_ = nullptr;
};
