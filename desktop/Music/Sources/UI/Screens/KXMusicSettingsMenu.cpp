/*
 * Shows the settings menu in a pop-over and lets go of it by two routes: close(), or the
 * pop-over's own report that it has detached. Both empty popover_, which is what allows the next
 * show().
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsMenu.h"

#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsPopoverViewController.h"
#include "platform/base/MainThreadChecker.h"

KXMusicSettingsMenu::~KXMusicSettingsMenu() { close(); }

void KXMusicSettingsMenu::show(const std::shared_ptr<KXMusicContext>& context,
                               const std::shared_ptr<platform::ui::Window>& window,
                               const std::shared_ptr<KXBaseView>& gear) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsMenu");
    if (popover_) return;
    auto menu = KXMusicSettingsPopoverViewController::newInstanceWithContext(context, window);
    popover_ = KXMusicPopover::create(std::move(menu));
    popover_->setDelegate(this);
    popover_->attachToView(gear, {0, 0, 0, 0}, KXMusicSettingsPopoverViewController::popoverSettings());
}

void KXMusicSettingsMenu::close() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsMenu");
    if (!popover_) return;
    // Taken out of the member and cut off from this delegate first, so detach() cannot report back
    // into popoverDidDetachFromView() halfway through.
    auto popover = std::move(popover_);
    popover->setDelegate(nullptr);
    popover->detach();
}

void KXMusicSettingsMenu::popoverDidDetachFromView(KXMusicPopover& popover, KXBaseView&) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsMenu");
    // A report from another pop-over must not drop the one now shown.
    if (&popover != popover_.get()) return;
    popover.setDelegate(nullptr);
    const auto keep = std::move(popover_);  // released once this call has returned
}
