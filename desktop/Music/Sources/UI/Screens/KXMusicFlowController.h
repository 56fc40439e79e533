#pragma once
// The music window's flow: one view controller that the client's web window
// puts in place of its web view while it is in music mode. It shows one page
// at a time: the connecting page while the watch is not connected, the
// first-run page once, then the main music screen. A page asks the flow for
// the next one; the flow ends when its back button is used, when the music
// login manager reports a log-out, or when its owner stops it.
//
// The page rule (pageForContext): not connected, the connecting page;
// connected and the first run never shown, the first-run page; otherwise the
// main page with the given pending refresh.
//
// Guarantees:
// - Main thread only; made by the installed UI back end.
// - startWithDelegate() resets the manual connection options, rebinds the
//   watch, listens to the login manager and shows the page of the page rule
//   with a full refresh pending.
// - The view is a container whose one subview is the current page's view,
//   laid over all of it (again whenever the container is laid out anew). It
//   asks its window for kPageWidth x kPageHeight and no more, whichever page
//   shows: the window keeps its size across pages and may be made larger,
//   and smaller again down to that size.
// - A switch is made only from the current page to a new, different page:
//   a request from a page that was left (two quick reports) is ignored.
//   Showing a page closes and releases the old one before the new one opens.
// - Ending (stopWithResult) in this order: the login listener goes, the
//   current page's view is removed, the page is closed and released, the
//   music settings sheet of the parent window is ended, and the owner, when
//   one is set, is cleared and then told the result.
// - The owner (delegate) is not retained. musicFlowControllerDidFinishWithResult
//   is sent at most once per start, on the main loop, never inside stop():
//   stop() tells nobody (the owner has already dropped the flow). A log-out
//   reported on any thread ends the flow on the main loop.
// - The flow may be dropped inside its delegate call, and inside a page's
//   or back button's call into it.

#include <memory>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicFlowPage.h"
#include "desktop/Utils/KXAction.h"
#include "platform/ui/ColorView.h"
#include "platform/ui/Window.h"

class KXMusicFlowController;

enum KXMusicFlowResult : int {
    KXMusicFlowResultStopped = 0,    // its back button, or the owner
    KXMusicFlowResultLoggedOut = 1,  // the music login manager logged out
};

class KXMusicFlowControllerDelegate {
public:
    virtual ~KXMusicFlowControllerDelegate() = default;
    virtual void musicFlowControllerDidFinishWithResult(KXMusicFlowController&, KXMusicFlowResult) {}
    virtual std::string backButtonTitleForMusicFlowController(KXMusicFlowController&) { return std::string(); }
};

class KXMusicFlowController : public std::enable_shared_from_this<KXMusicFlowController>,
                              public KXActionTarget,
                              public KXMusicLoginManagerListener,
                              public KXMusicFlowPageDelegate {
public:
    // The size of a page while the flow's view is not shown, and the least
    // its view asks of the window: the main page's designed size, so the
    // window keeps its size from page to page.
    static constexpr int kPageWidth = 780, kPageHeight = 640;

    static std::shared_ptr<KXMusicFlowController> newInstanceWithContext(std::shared_ptr<KXMusicContext> context);
    // The page rule: a new page for CONTEXT's state, the main page with PENDING.
    static std::shared_ptr<KXMusicFlowPage> pageForContext(const std::shared_ptr<KXMusicContext>& context,
                                                           KXMusicRefreshType pending);
    ~KXMusicFlowController() override;
    KXMusicFlowController(const KXMusicFlowController&) = delete;
    KXMusicFlowController& operator=(const KXMusicFlowController&) = delete;

    // Keeps OWNER (not retained), listens to the login manager and shows the first page.
    void startWithDelegate(KXMusicFlowControllerDelegate* owner);
    // Ends the flow with KXMusicFlowResultStopped, telling nobody.
    void stop();
    // Ends the flow and tells the owner, when one is still set, RESULT.
    void stopWithResult(KXMusicFlowResult result);
    // The back button's action: ends the flow with KXMusicFlowResultStopped.
    void backButtonPressed(KXActionSender* sender = nullptr);

    // The window the flow is shown in: its pages' settings menu opens there,
    // and its settings sheet ends with the flow. Not retained.
    void setParentWindow(const std::shared_ptr<platform::ui::Window>& window);
    std::shared_ptr<platform::ui::Window> parentWindow() const { return parentWindow_.lock(); }

    const std::shared_ptr<platform::ui::View>& view() const;
    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    const std::shared_ptr<KXMusicFlowPage>& currentPage() const { return currentPage_; }
    bool isRunning() const { return running_; }
    std::string backButtonTitle();

    // Shows PAGE (none is ignored; the current page again does nothing).
    void showPage(const std::shared_ptr<KXMusicFlowPage>& page);

    void musicLoginManagerDidLogout(KXMusicLoginManager&) override;
    std::shared_ptr<KXButtonActionWithTitle> backButtonActionForPage(KXMusicFlowPage& page) override;
    void switchFromPageToPage(KXMusicFlowPage& from, std::shared_ptr<KXMusicFlowPage> to) override;

private:
    explicit KXMusicFlowController(std::shared_ptr<KXMusicContext> context);
    void unregister();
    void setCurrentPage(std::shared_ptr<KXMusicFlowPage> page);
    void placePageView();

    std::shared_ptr<KXMusicContext> context_;
    std::shared_ptr<platform::ui::ColorView> view_;
    std::shared_ptr<platform::ui::View> viewAsView_;
    std::unique_ptr<platform::ui::ViewGeometryWatch> geometryWatch_;
    const KXBaseView* placedView_ = nullptr;  // the page view laid at placedFrame_
    platform::ui::Rect placedFrame_;
    std::weak_ptr<platform::ui::Window> parentWindow_;
    std::shared_ptr<KXMusicFlowPage> currentPage_;
    KXMusicFlowControllerDelegate* owner_ = nullptr;
    bool running_ = false;
    bool registered_ = false;
};
