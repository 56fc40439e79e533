#pragma once
// A window without a screen: title, frame, content, visibility and sheets are
// plain state, and a test presses a sheet's buttons as the user would.
//
// Gives every guarantee of Window (see platform/ui/Window.h): main thread
// only; windowWillClose() exactly once; the window stays alive through its own
// delegate calls and sheet completions even when they drop its last owner.
// Sheets show one at a time in the order asked; a sheet asked of a closed
// window is answered dismissed on a later pass of the main loop, and so are
// the sheets of a window dropped by its last owner without close().

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ui/SheetQueue.h"
#include "platform/ui/Window.h"

namespace platform::ui::headless {

class HeadlessWindow : public Window, public std::enable_shared_from_this<HeadlessWindow> {
public:
    explicit HeadlessWindow(const WindowOptions& options);

    void setDelegate(WindowDelegate* delegate) override { delegate_ = delegate; }
    void setTitle(const std::string& title) override { title_ = title; }
    std::string title() const override { return title_; }
    void setFrame(const Rect& frame) override { frame_ = frame; }
    Rect frame() const override { return frame_; }
    void setContentView(std::shared_ptr<View> content) override { content_ = std::move(content); }
    std::shared_ptr<View> contentView() const override { return content_; }
    void makeKeyAndOrderFront() override;
    bool isVisible() const override { return visible_; }
    void performClose() override;
    void close() override;
    bool isClosed() const override { return closed_; }
    void beginSheet(const Alert& alert, SheetCompletion completion) override;
    bool hasSheet() const override { return !sheets_.empty(); }

    // The user's side.
    const Alert* currentSheet() const { return sheets_.front(); }
    // Presses button INDEX (0 = first) of the showing sheet; false without a
    // sheet or with no such button.
    bool pressSheetButton(size_t index);
    // Presses the showing sheet's button titled TITLE.
    bool pressSheetButton(const std::string& title);
    int orderFrontCount() const { return orderFrontCount_; }
    const WindowOptions& options() const { return options_; }

private:
    WindowOptions options_;
    WindowDelegate* delegate_ = nullptr;
    std::string title_;
    Rect frame_;
    std::shared_ptr<View> content_;
    bool visible_ = false;
    bool closed_ = false;
    int orderFrontCount_ = 0;
    SheetQueue sheets_;
};

}  // namespace platform::ui::headless
