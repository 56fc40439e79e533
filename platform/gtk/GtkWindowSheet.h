#pragma once
// A window sheet as a transient, modal GtkWindow over its parent, centred on
// it, without the application's menu bar (that stays the parent's). Gives the guarantees of WindowSheet (see platform/ui/WindowSheet.h):
// the destruction of either GtkWindow while the sheet shows ends it with
// kSheetAbortedReturnCode. While it shows it holds a reference to the parent's
// GtkWindow (never the parent Window object).

#include <memory>

#include "platform/ui/WindowSheet.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace platform::ui::gtk {

class GtkWindowSheet : public WindowSheet, public std::enable_shared_from_this<GtkWindowSheet> {
public:
    GtkWindowSheet(Window& parent, std::shared_ptr<Window> sheet);
    ~GtkWindowSheet() override;

    bool begin(Completion completion) override;
    void end(int returnCode) override;
    bool isShowing() const override { return showing_; }
    std::shared_ptr<Window> sheetWindow() const override { return sheet_; }

private:
    void finish(int returnCode);
    static void onDestroy(GtkWidget*, void* self);
    static int onKey(GtkWidget*, void* event, void* self);

    Window* parentWindow_;
    GtkWindow* parent_ = nullptr;  // referenced while showing
    GtkWindow* sheetNative_ = nullptr;
    std::shared_ptr<Window> sheet_;
    Completion completion_;
    std::shared_ptr<GtkWindowSheet> self_;  // while showing
    bool begun_ = false;
    bool showing_ = false;
};

}  // namespace platform::ui::gtk
