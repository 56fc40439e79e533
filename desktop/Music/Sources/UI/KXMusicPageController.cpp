/*
 * Opens and closes a page, running its hooks only when the state really changes.
 */
#include "desktop/Music/Sources/UI/KXMusicPageController.h"

void KXMusicPageController::open() {
    if (isOpen_ || !view()) return;
    isOpen_ = true;
    pageDidOpen();
}

void KXMusicPageController::close() {
    if (!isOpen_) return;
    isOpen_ = false;
    pageDidClose();
}
