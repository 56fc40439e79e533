/*
 * Makes the main music page from a context and a pending refresh type. Both are only stored here
 * for the accessors to hand out, and the view is a bare coloured view without subviews.
 */
#include "desktop/Music/Sources/UI/KXMusicViewController.h"

#include "desktop/Utils/Views/KXColoredView.h"

std::shared_ptr<KXMusicViewController> KXMusicViewController::newInstanceWithContext(
    std::shared_ptr<KXMusicContext> context, KXMusicRefreshType pendingRefreshType) {
    return makePage<KXMusicViewController>(std::move(context), pendingRefreshType);
}

KXMusicViewController::KXMusicViewController(std::shared_ptr<KXMusicContext> context,
                                             KXMusicRefreshType pendingRefreshType)
    : context_(std::move(context)), pendingRefreshType_(pendingRefreshType) {}

KXMusicViewController::~KXMusicViewController() = default;

std::shared_ptr<KXBaseView> KXMusicViewController::makeView() { return KXColoredView::create(); }
