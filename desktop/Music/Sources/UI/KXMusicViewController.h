#pragma once
// The main music screen: the page the music flow shows once the watch is
// connected and the first-run page is done. It shows the playlists list or
// one playlist's details, with the title, the settings (or delete) button,
// the storage bar, the transfer status line, the error panel and the
// completion notice around them, and redraws them from one result of its
// playlists loader at a time.
//
// Guarantees:
// - Main thread only. Made with newInstanceWithContext() (a page of
//   KXMusicPageController::makePage: its release closes it first).
// - Listeners, timers and the automatic connection live only while the page
//   is open.

#include <memory>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Managers/KXMusicRefreshManager.h"
#include "desktop/Music/Sources/UI/KXMusicPageController.h"

class KXMusicViewController : public KXMusicPageController {
public:
    static std::shared_ptr<KXMusicViewController> newInstanceWithContext(std::shared_ptr<KXMusicContext> context,
                                                                        KXMusicRefreshType pendingRefreshType);
    ~KXMusicViewController() override;

    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    KXMusicRefreshType pendingRefreshType() const { return pendingRefreshType_; }

    // Use newInstanceWithContext().
    KXMusicViewController(std::shared_ptr<KXMusicContext> context, KXMusicRefreshType pendingRefreshType);

protected:
    std::shared_ptr<KXBaseView> makeView() override;

private:
    std::shared_ptr<KXMusicContext> context_;
    KXMusicRefreshType pendingRefreshType_;
};
