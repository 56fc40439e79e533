/*
 * Ties a pop-over window to a view and shows or hides it as the anchor point in that view comes
 * into or goes out of sight. attachToView() prepares window, size and anchor, then starts a
 * geometry watch that leads to updateWindowVisibility(), which picks showWindow() or hideWindow().
 * Events from the window only schedule a detach for a later turn of the event loop, while detach()
 * drops watch and window at once.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"

#include <cmath>

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

using platform::ui::Point;
using platform::ui::Rect;

std::shared_ptr<KXMusicPopover> KXMusicPopover::create(
    std::shared_ptr<KXMusicPopoverViewController> contentViewController) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopover");
    return std::shared_ptr<KXMusicPopover>(new KXMusicPopover(std::move(contentViewController)));
}

KXMusicPopover::KXMusicPopover(std::shared_ptr<KXMusicPopoverViewController> content) : content_(std::move(content)) {}

KXMusicPopover::~KXMusicPopover() {
    // Cleared first, so the detach below makes no delegate call with a half-destroyed object.
    delegate_ = nullptr;
    detach();
}

Point KXMusicPopover::anchorPointForView(const KXBaseView& view, Rect rect, KXMusicPopoverOrientation orientation) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopover");
    // A default rectangle stands for the whole of the view.
    if (rect == Rect{}) rect = {0, 0, view.frame().width, view.frame().height};
    // Views have their origin at the top left: the upper edge is y.
    const double x = std::round(rect.x + rect.width / 2.0);
    // The lower edge is the last row inside the rectangle, since the visibility test excludes the
    // far edge. For {0, 0, 80, 20} the anchor is (40, 0) above and (40, 19) otherwise; y 20 would
    // count as out of sight in a view 20 high.
    const double y = orientation == KXMusicPopoverOrientationAbove ? rect.y : rect.y + rect.height - 1;
    return {x, y};
}

void KXMusicPopover::attachToView(std::shared_ptr<KXBaseView> view, Rect positioningRect,
                                  std::optional<KXMusicPopoverSettings> settings) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopover");
    if (!view) return;
    const auto keep = shared_from_this();  // delegate calls may drop the owner's reference
    if (!window_) {
        window_ = std::make_unique<KXMusicPopoverWindow>();
        if (content_) window_->setContentView(content_->view());
        // The handlers capture a bare this because the pop-over owns the window that holds them.
        window_->onMouseDownOutside = [this] { scheduleDetach(); };
        // Both close on a later turn: the window must not go inside its own call.
        window_->onParentDeactivated = [this] {
            if (window_->settings().behaviour == KXMusicPopoverBehaviourTransient) scheduleDetach();
        };
        window_->onCancel = [this] {
            // With a detach already pending the content is not told again, so repeated cancels
            // reach it once.
            if (content_ && isAttached() && !detaching_) content_->cancelOperation();
            scheduleDetach();
        };
    }
    // Named by what it shows now (a pop-over attached again may show another text).
    if (content_) window_->platformWindow().setTitle(content_->accessibilityTitle());
    // Must come before the anchor is computed, which reads the orientation back from these
    // settings.
    window_->setSettings(settings.value_or(KXMusicPopoverSettings::defaultSettings()));
    viewAnchor_ = anchorPointForView(*view, positioningRect, window_->settings().orientation);
    if (content_) {
        const auto contentView = content_->view();
        const auto fitting = contentView->intrinsicContentSize();
        const auto frame = contentView->frame();
        // A negative intrinsic size falls back to the frame, each dimension by itself: (-1, 40)
        // with a frame of 200 by 100 gives 200 by 40.
        window_->setPopoverContentSize(
            {fitting.width >= 0 ? fitting.width : frame.width, fitting.height >= 0 ? fitting.height : frame.height});
    }
    window_->platformWindow().setWatchesMouseDowns(window_->settings().behaviour !=
                                                   KXMusicPopoverBehaviourApplicationDefined);
    // Calls off a detach that was posted but has not run: detachIfNeeded() then finds the flag
    // down and does nothing.
    detaching_ = false;
    // Compared before setPositioningView() stores the new view; attaching to the same view again
    // keeps the watch it has.
    if (view != positioningView_ || !geometryWatch_)
        geometryWatch_ = platform::ui::Backend::current().watchViewGeometry(*view->platformView(),
                                                                            [this] { updateWindowVisibility(); });
    setPositioningView(std::move(view));
    updateWindowVisibility();
}

void KXMusicPopover::setPositioningView(std::shared_ptr<KXBaseView> view) {
    if (view == positioningView_) return;
    // The new view is in place before any delegate call, so a delegate sees the current state. On
    // a switch it hears of the new view first, then of the old one.
    auto previous = std::move(positioningView_);
    positioningView_ = std::move(view);
    if (positioningView_) {
        if (content_) content_->setPopover(this);
        if (delegate_) delegate_->popoverDidAttachToView(*this, *positioningView_);
    }
    if (previous) {
        if (delegate_) delegate_->popoverDidDetachFromView(*this, *previous);
        // The content is released only if it still names this pop-over; another one may have taken
        // it over.
        if (!positioningView_ && content_ && content_->popover() == this) content_->setPopover(nullptr);
    }
}

bool KXMusicPopover::isVisible() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopover");
    return isAttached() && window_ && window_->isVisible();
}

void KXMusicPopover::updateWindowVisibility() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopover");
    if (!isAttached()) return;
    const auto visible = platform::ui::Backend::current().visibleRectOfView(*positioningView_->platformView());
    // No visible rectangle counts as out of sight. Only the anchor point matters, so a partly
    // hidden view can keep its pop-over.
    const bool inSight = visible && viewAnchor_.x >= visible->x && viewAnchor_.x < visible->x + visible->width &&
                         viewAnchor_.y >= visible->y && viewAnchor_.y < visible->y + visible->height;
    if (inSight)
        showWindow();
    else
        hideWindow();
}

void KXMusicPopover::showWindow() {
    if (!isAttached() || !window_) return;
    const auto screen =
        platform::ui::Backend::current().screenPointOfView(*positioningView_->platformView(), viewAnchor_);
    window_->setAnchorPoint(screen.value_or(Point{0, 0}));
    window_->displayPopover();
    window_->showOver(*positioningView_);
    // Geometry changes bring repeated calls while the window is up; the delegate hears only the
    // first, and only for application-defined behaviour.
    const bool wasShown = shown_;
    shown_ = true;
    if (!wasShown && window_->settings().behaviour == KXMusicPopoverBehaviourApplicationDefined && delegate_)
        delegate_->popoverDidShow(*this);
}

void KXMusicPopover::hideWindow() {
    if (!isAttached() || !window_) return;
    const auto keep = shared_from_this();
    window_->close();
    const bool wasShown = shown_;
    shown_ = false;
    // Other behaviours end the attachment once the anchor is out of sight. Application-defined
    // ones keep window and watch, so the pop-over can return when the view does.
    if (window_->settings().behaviour != KXMusicPopoverBehaviourApplicationDefined)
        detach();
    else if (wasShown && delegate_)
        delegate_->popoverDidHide(*this);
}

void KXMusicPopover::scheduleDetach() {
    if (!isAttached() || detaching_) return;
    detaching_ = true;
    // The weak reference lets the pop-over be destroyed before its turn comes; the task then does
    // nothing.
    platform::EventLoop::main().post([weak = weak_from_this()] {
        if (auto popover = weak.lock()) popover->detachIfNeeded();
    });
}

void KXMusicPopover::detachIfNeeded() {
    // The flag may be down by now, through a new attachToView() or a direct detach().
    if (detaching_) detach();
}

void KXMusicPopover::detach() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicPopover");
    if (!isAttached()) return;
    // shared_from_this() would throw when called from the destructor; locking the weak reference
    // gives null there.
    const auto keep = weak_from_this().lock();  // null only while being destroyed
    detaching_ = false;
    shown_ = false;
    geometryWatch_.reset();
    if (window_) {
        window_->platformWindow().setWatchesMouseDowns(false);
        window_->close();
        window_.reset();
    }
    // Done last: a delegate that attaches again from this call gets a new window and watch, which
    // an earlier call would have let the steps above tear down.
    setPositioningView(nullptr);
}
