#pragma once
// What every view of the desktop layer has (what AppKit's view class gave it): a
// platform view, a frame in its superview (origin at the top left), hidden
// state, subviews for the views that can hold them, an intrinsic content
// size and its invalidation, and the interface-file attributes (keys that
// begin with two underscores) that a view description sets.
//
// Guarantees:
// - Main thread only; made by the installed platform::ui::Backend.
// - A view holds its subviews (shared) and knows its superview without
//   holding it; a subview is shown inside its superview's platform view at
//   its frame.
// - invalidateIntrinsicContentSize() counts and tells the observer set with
//   setIntrinsicSizeObserver() (a screen's layout), inside the call.
// - setAttribute() never throws: an unknown key or a value that does not
//   read answers false and changes nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Utils/KXAction.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/ColorView.h"
#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

class KXBaseView : public KXActionTarget, public std::enable_shared_from_this<KXBaseView> {
public:
    static constexpr double kNoIntrinsicMetric = -1;

    ~KXBaseView() override;
    KXBaseView(const KXBaseView&) = delete;
    KXBaseView& operator=(const KXBaseView&) = delete;

    virtual std::shared_ptr<platform::ui::View> platformView() const = 0;
    // What a screen reader is told of this view (platform/ui/Accessibility.h).
    void setAccessibility(platform::ui::Accessibility accessibility);
    const platform::ui::Accessibility& accessibility() const {
        VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
        return platformView()->accessibility();
    }

    platform::ui::Rect frame() const { return frame_; }
    void setFrame(const platform::ui::Rect& frame);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);

    // Only views whose platform view is a container (the KXView family) hold
    // subviews; the others answer false.
    virtual bool addSubview(const std::shared_ptr<KXBaseView>& view);
    void removeFromSuperview();
    const std::vector<std::shared_ptr<KXBaseView>>& subviews() const { return subviews_; }
    KXBaseView* superview() const { return superview_; }

    // Width and height, kNoIntrinsicMetric where the view has none.
    virtual platform::ui::Size intrinsicContentSize() const {
        VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
        return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    }
    void invalidateIntrinsicContentSize();
    int intrinsicSizeInvalidations() const { return invalidations_; }
    void setIntrinsicSizeObserver(std::function<void(KXBaseView&)> observer) {
        VELMORA_ASSERT_MAIN_THREAD("KXBaseView");
        observer_ = std::move(observer);
    }

    virtual bool setAttribute(const std::string& key, const std::string& value);
    virtual std::optional<std::string> attribute(const std::string& key) const;

    // Numbers of the attributes: finite, within ±1e6; none otherwise.
    static std::optional<double> readNumber(const std::string& text);
    static std::optional<bool> readBool(const std::string& text);

protected:
    KXBaseView() = default;
    virtual void platformSetHidden(bool hidden) = 0;
    // The container a subview is placed in, or null.
    virtual platform::ui::ColorView* platformContainer() const { return nullptr; }

private:
    platform::ui::Rect frame_;
    bool hidden_ = false;
    std::vector<std::shared_ptr<KXBaseView>> subviews_;
    KXBaseView* superview_ = nullptr;
    int invalidations_ = 0;
    std::function<void(KXBaseView&)> observer_;
};
