#pragma once
// A pop-over of the music window: the content controller's view in a window
// drawn as a rounded box whose arrow points at a spot of a view (see
// KXMusicPopoverWindow.h and KXMusicPopoverGeometry.h), closing as its
// settings' behaviour says.
//
// Guarantees:
// - Main thread only. The delegate is not retained; the content controller
//   and the positioning view are, while attached.
// - Delegate calls: popoverDidAttachToView() when a view is set, then
//   popoverDidDetachFromView() with the previous view when it is replaced or
//   cleared; popoverDidShow() and popoverDidHide() only for the
//   application-defined behaviour, when the window is actually shown or hidden.
// - The window shows while the anchor lies in the part of the view its window
//   shows, looked at again whenever the view is laid out anew or what holds
//   it scrolls; out of sight, the transient and semi-transient pop-overs
//   detach, the application-defined one hides and stays attached.
// - A mouse-down elsewhere in the program closes a transient or semi-transient
//   pop-over on a later turn of the main loop, unless it was attached again
//   meanwhile; a press on the pop-over never does. A transient one also
//   closes when its view's window stops being the active one.
// - A semi-transient pop-over holds the keyboard focus while it shows (see
//   KXMusicPopoverWindow.h); Escape closes it the same way. The others
//   leave the keyboard where it is and close the same way on an Escape in
//   the window they are shown over that nothing there takes. Either way the
//   content controller hears it first (cancelOperation()).
// - The pop-over may be dropped inside its delegate calls; dropping it clears
//   the delegate first and then detaches.

#include <memory>
#include <optional>

#include "desktop/Music/Sources/UI/Views/KXMusicPopoverSettings.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPopoverViewController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPopoverWindow.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/View.h"

class KXMusicPopover;

class KXMusicPopoverDelegate {
public:
    virtual ~KXMusicPopoverDelegate() = default;
    virtual void popoverDidAttachToView(KXMusicPopover&, KXBaseView&) {}
    virtual void popoverDidDetachFromView(KXMusicPopover&, KXBaseView&) {}
    virtual void popoverDidShow(KXMusicPopover&) {}
    virtual void popoverDidHide(KXMusicPopover&) {}
};

class KXMusicPopover : public std::enable_shared_from_this<KXMusicPopover> {
public:
    static std::shared_ptr<KXMusicPopover> create(std::shared_ptr<KXMusicPopoverViewController> contentViewController);
    ~KXMusicPopover();
    KXMusicPopover(const KXMusicPopover&) = delete;
    KXMusicPopover& operator=(const KXMusicPopover&) = delete;

    // RECT in VIEW's coordinates ({0,0,0,0}: the view's bounds); no settings: the default ones.
    void attachToView(std::shared_ptr<KXBaseView> view, platform::ui::Rect positioningRect,
                      std::optional<KXMusicPopoverSettings> settings = std::nullopt);
    void detach();
    bool isAttached() const { return positioningView_ != nullptr; }
    bool isVisible() const;
    void updateWindowVisibility();

    KXMusicPopoverDelegate* delegate() const { return delegate_; }
    void setDelegate(KXMusicPopoverDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicPopover");
        delegate_ = delegate;
    }
    KXMusicPopoverWindow* window() const { return window_.get(); }
    std::shared_ptr<KXBaseView> positioningView() const { return positioningView_; }
    std::shared_ptr<KXMusicPopoverViewController> contentViewController() const { return content_; }
    // The spot pointed at, in the positioning view's coordinates.
    platform::ui::Point viewAnchorPoint() const { return viewAnchor_; }

    // The spot of RECT in VIEW that a pop-over of ORIENTATION points at.
    static platform::ui::Point anchorPointForView(const KXBaseView& view, platform::ui::Rect rect,
                                                  KXMusicPopoverOrientation orientation);

private:
    explicit KXMusicPopover(std::shared_ptr<KXMusicPopoverViewController> content);
    void setPositioningView(std::shared_ptr<KXBaseView> view);
    void showWindow();
    void hideWindow();
    // Detaches on a later turn of the main loop unless attached again meanwhile.
    void scheduleDetach();
    void detachIfNeeded();

    std::shared_ptr<KXMusicPopoverViewController> content_;
    KXMusicPopoverDelegate* delegate_ = nullptr;
    std::shared_ptr<KXBaseView> positioningView_;
    std::unique_ptr<KXMusicPopoverWindow> window_;
    std::unique_ptr<platform::ui::ViewGeometryWatch> geometryWatch_;
    platform::ui::Point viewAnchor_;
    bool detaching_ = false;
    bool shown_ = false;
};
