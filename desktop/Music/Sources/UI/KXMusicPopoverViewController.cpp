/*
 * Connects popover content to the popover showing it, a raw pointer that may be null while
 * unattached.
 */
#include "desktop/Music/Sources/UI/KXMusicPopoverViewController.h"

#include "desktop/Music/Sources/UI/KXMusicPopover.h"

void KXMusicPopoverViewController::setPopover(KXMusicPopover* popover) {
    if (popover == popover_) return;
    popover_ = popover;
    didChangePopover();
}

void KXMusicPopoverViewController::closePopover() {
    if (popover_) popover_->detach();
}
