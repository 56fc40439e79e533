#pragma once
// The main music screen's settings menu: the menu's controller
// (KXMusicSettingsPopoverViewController) in a pop-over on the gear.
//
// Guarantees:
// - Main thread only.
// - At most one menu shows: show() does nothing while one is shown.
// - The pop-over is dropped once it reports its detachment (after that call
//   has returned) or at close(), which detaches it; the end of this object
//   closes it.

#include <memory>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "platform/ui/Window.h"

class KXMusicSettingsMenu : public KXMusicPopoverDelegate {
public:
    KXMusicSettingsMenu() = default;
    ~KXMusicSettingsMenu() override;
    KXMusicSettingsMenu(const KXMusicSettingsMenu&) = delete;
    KXMusicSettingsMenu& operator=(const KXMusicSettingsMenu&) = delete;

    // The menu over CONTEXT, its sheets on WINDOW, on GEAR.
    void show(const std::shared_ptr<KXMusicContext>& context, const std::shared_ptr<platform::ui::Window>& window,
              const std::shared_ptr<KXBaseView>& gear);
    void close();
    const std::shared_ptr<KXMusicPopover>& popover() const { return popover_; }

    void popoverDidDetachFromView(KXMusicPopover& popover, KXBaseView& view) override;

private:
    std::shared_ptr<KXMusicPopover> popover_;
};
