#pragma once
// A save panel without a screen. Gives the guarantees of SavePanel (see
// platform/ui/SavePanel.h) as plain state; a test acts as the person with
// choose() and cancel(), whose answer reaches the completion on a later pass.

#include <memory>

#include "platform/ui/SavePanel.h"

namespace platform::ui::headless {

class HeadlessSavePanel : public SavePanel {
public:
    explicit HeadlessSavePanel(SavePanelOptions options) : options_(std::move(options)) {}

    bool begin(Window* parent, Completion completion) override;
    bool isShowing() const override { return showing_; }
    const SavePanelOptions& options() const override { return options_; }

    // The person's side: confirms PATH (the allowed extension added as the
    // real panel does), or cancels. Nothing when the panel does not show.
    void choose(const std::string& path);
    void cancel();
    Window* parent() const { return parent_; }

private:
    void finish(std::optional<std::string> path);

    SavePanelOptions options_;
    SavePanelAnswer answer_;
    Window* parent_ = nullptr;
    bool begun_ = false;
    bool showing_ = false;
};

}  // namespace platform::ui::headless
