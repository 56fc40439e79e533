#pragma once
// A file chooser as a GtkFileChooserNative (the desktop portal's dialog where
// there is one, GTK's own otherwise); the class is GtkUiFileChooser, as
// GtkFileChooser is GTK's own type. Gives the guarantees of FileChooser
// (see platform/ui/FileChooser.h).

#include <memory>

#include "platform/ui/FileChooser.h"

typedef struct _GtkFileChooserNative GtkFileChooserNative;

namespace platform::ui::gtk {

class GtkUiFileChooser : public FileChooser, public std::enable_shared_from_this<GtkUiFileChooser> {
public:
    GtkUiFileChooser() = default;
    ~GtkUiFileChooser() override;

    bool run(const FileChooserOptions& options, Window* parent, Done done) override;
    bool isOpen() const override { return native_ != nullptr; }

    // For tests that act on the real dialog.
    GtkFileChooserNative* nativeChooser() const { return native_; }

private:
    void close();
    static void onResponse(GtkFileChooserNative* native, int response, void* self);

    GtkFileChooserNative* native_ = nullptr;
    Done done_;
};

}  // namespace platform::ui::gtk
