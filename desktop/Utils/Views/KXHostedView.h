#pragma once
// A view of the desktop layer around one platform view that has no class of its
// own here (an image view, a progress indicator, a page switcher): the
// platform view is placed, framed and hidden like any other KXBaseView and
// reached through view() for the rest. Holds no subviews.
//
// Guarantees: main thread only; the platform view is made by the installed
// back end (create()) or given, and held for the view's life.

#include <memory>
#include <utility>

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/MainThreadChecker.h"

template <class PlatformView>
class KXHostedView : public KXBaseView {
public:
    static std::shared_ptr<KXHostedView> create(std::shared_ptr<PlatformView> view) {
        VELMORA_ASSERT_MAIN_THREAD("KXHostedView");
        return std::shared_ptr<KXHostedView>(new KXHostedView(std::move(view)));
    }

    PlatformView& view() const { return *view_; }
    std::shared_ptr<platform::ui::View> platformView() const override { return view_; }

protected:
    explicit KXHostedView(std::shared_ptr<PlatformView> view) : view_(std::move(view)) {}
    void platformSetHidden(bool hidden) override { view_->setHidden(hidden); }

private:
    std::shared_ptr<PlatformView> view_;
};
