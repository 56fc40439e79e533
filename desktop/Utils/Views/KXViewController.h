#pragma once
// A controller of one view, loaded on first use. Subclasses make their view
// in makeView() (a view description, or code) and set it up in viewDidLoad(),
// which runs exactly once, right after the view is loaded.
//
// Guarantees: main thread only; made with std::make_shared (or a subclass's
// own create()), so that actions can target it weakly.

#include <memory>

#include "desktop/Utils/KXAction.h"
#include "desktop/Utils/Views/KXBaseView.h"

class KXViewController : public KXActionTarget, public std::enable_shared_from_this<KXViewController> {
public:
    KXViewController() = default;
    ~KXViewController() override = default;
    KXViewController(const KXViewController&) = delete;
    KXViewController& operator=(const KXViewController&) = delete;

    // The view, loaded first when it is not yet.
    std::shared_ptr<KXBaseView> view();
    bool isViewLoaded() const { return viewLoaded_; }
    // Makes the view (makeView()), marks it loaded, then viewDidLoad().
    // Does nothing once loaded.
    void loadView();
    virtual void viewDidLoad() {}

protected:
    // A plain container unless a subclass makes its own.
    virtual std::shared_ptr<KXBaseView> makeView();

private:
    std::shared_ptr<KXBaseView> view_;
    bool viewLoaded_ = false;
};
