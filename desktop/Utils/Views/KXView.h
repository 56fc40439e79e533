#pragma once
// A view that holds other views (a platform ColorView without a colour) and
// hands the drag-destination messages to its drag delegate.
//
// Guarantees: main thread only. The drag delegate is never retained (a weak
// reference): a delegate that is gone counts as one that answers nothing.
// For the messages that answer, the delegate's answer is used when it gives
// one; otherwise the view's own answer, which is no operation (0) or false.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/MainThreadChecker.h"

using KXDragOperation = unsigned;
constexpr KXDragOperation kKXDragOperationNone = 0;

struct KXDraggingInfo {
    std::vector<std::string> uris;  // what is dragged
    double x = 0, y = 0;            // where, in the view
    KXDragOperation sourceOperations = 0;
};

// The platform's drag-destination messages. A method left as it is answers
// nothing (std::nullopt): the view then gives its own answer.
class KXDraggingDestination {
public:
    virtual ~KXDraggingDestination() = default;
    virtual std::optional<KXDragOperation> draggingEntered(const KXDraggingInfo&) { return std::nullopt; }
    virtual std::optional<KXDragOperation> draggingUpdated(const KXDraggingInfo&) { return std::nullopt; }
    virtual std::optional<bool> wantsPeriodicDraggingUpdates() { return std::nullopt; }
    virtual std::optional<bool> prepareForDragOperation(const KXDraggingInfo&) { return std::nullopt; }
    virtual std::optional<bool> performDragOperation(const KXDraggingInfo&) { return std::nullopt; }
    virtual void draggingEnded(const KXDraggingInfo&) {}
    virtual void draggingExited(const KXDraggingInfo&) {}
    virtual void concludeDragOperation(const KXDraggingInfo&) {}
    virtual void updateDraggingItemsForDrag(const KXDraggingInfo&) {}
};

class KXView : public KXBaseView {
public:
    static std::shared_ptr<KXView> create();

    void setDragDelegate(std::weak_ptr<KXDraggingDestination> delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXView");
        dragDelegate_ = std::move(delegate);
    }
    std::shared_ptr<KXDraggingDestination> dragDelegate() const { return dragDelegate_.lock(); }

    KXDragOperation draggingEntered(const KXDraggingInfo& info);
    KXDragOperation draggingUpdated(const KXDraggingInfo& info);
    bool wantsPeriodicDraggingUpdates();
    bool prepareForDragOperation(const KXDraggingInfo& info);
    bool performDragOperation(const KXDraggingInfo& info);
    void draggingEnded(const KXDraggingInfo& info);
    void draggingExited(const KXDraggingInfo& info);
    void concludeDragOperation(const KXDraggingInfo& info);
    void updateDraggingItemsForDrag(const KXDraggingInfo& info);

    std::shared_ptr<platform::ui::View> platformView() const override { return view_; }
    const std::shared_ptr<platform::ui::ColorView>& colorView() const { return view_; }

protected:
    KXView();
    void platformSetHidden(bool hidden) override { view_->setHidden(hidden); }
    platform::ui::ColorView* platformContainer() const override { return view_.get(); }

private:
    std::shared_ptr<platform::ui::ColorView> view_;
    std::weak_ptr<KXDraggingDestination> dragDelegate_;
};
