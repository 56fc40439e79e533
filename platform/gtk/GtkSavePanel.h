#pragma once
// A save panel as a GtkFileChooserNative (the desktop's own dialog through
// its portal when there is one, else GTK's file chooser). Gives the
// guarantees of SavePanel (see platform/ui/SavePanel.h); the chooser asks
// before it overwrites, and filters on the allowed extensions.

#include <memory>

#include "platform/ui/SavePanel.h"

typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace platform::ui::gtk {

class GtkSavePanel : public SavePanel {
public:
    explicit GtkSavePanel(SavePanelOptions options);
    ~GtkSavePanel() override;

    bool begin(Window* parent, Completion completion) override;
    bool isShowing() const override { return showing_; }
    const SavePanelOptions& options() const override { return options_; }
    // For tests that act on the real chooser.
    GtkFileChooserNative* nativeChooser() const { return chooser_; }

private:
    static void onResponse(GtkFileChooserNative*, int response, void* self);
    void finish(std::optional<std::string> path);

    SavePanelOptions options_;
    GtkFileChooserNative* chooser_ = nullptr;
    SavePanelAnswer answer_;
    bool begun_ = false;
    bool showing_ = false;
};

}  // namespace platform::ui::gtk
