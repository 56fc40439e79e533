/*
 * Holds the unowned link from a content controller to its pop-over and turns a close request into
 * a detach.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicPopoverViewController.h"

#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "platform/base/MainThreadChecker.h"

void KXMusicPopoverViewController::setPopover(KXMusicPopover* popover) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverViewController");
    // didChangePopover() runs for real changes only, with popover_ already updated.
    if (popover == popover_) return;
    popover_ = popover;
    didChangePopover();
}

void KXMusicPopoverViewController::closePopover() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverViewController");
    if (popover_) popover_->detach();
}
