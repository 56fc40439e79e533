#include "desktop/Music/Sources/UI/Views/KXMusicPopoverViewController.h"

#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"

void KXMusicPopoverViewController::setPopover(KXMusicPopover* popover) {
    if (popover == popover_) return;
    popover_ = popover;
    didChangePopover();
}

void KXMusicPopoverViewController::closePopover() {
    if (popover_) popover_->detach();
}
