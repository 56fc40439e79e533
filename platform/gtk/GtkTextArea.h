#pragma once
// A text area as a GtkTextView (wrapping at words, then characters) in a
// GtkScrolledWindow whose frame is the area's border; colour and font through
// the view's own CSS provider. Gives the guarantees of TextArea (see
// platform/ui/TextArea.h): typing and pasting pass the buffer's
// "insert-text" through the length limit, and only changes the user made are
// reported.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/TextArea.h"

typedef struct _GtkTextBuffer GtkTextBuffer;
typedef struct _GtkTextIter GtkTextIter;

namespace platform::ui::gtk {

class GtkTextArea : public TextArea, public GtkView, public std::enable_shared_from_this<GtkTextArea> {
public:
    GtkTextArea();
    ~GtkTextArea() override;

    void setDelegate(TextAreaDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkTextArea");
        delegate_ = delegate;
    }
    void setText(const std::string& text) override;
    std::string text() const override;
    void setEditable(bool editable) override;
    bool isEditable() const override { return editable_; }
    void setBordered(bool bordered) override;
    bool isBordered() const override { return bordered_; }
    void setTextColor(std::optional<Color> color) override;
    std::optional<Color> textColor() const override { return color_; }
    void setFont(const Font& font) override;
    Font font() const override { return font_; }
    void setMaximumLength(size_t bytes) override;
    size_t maximumLength() const override { return maximum_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return scroller_; }
    // For tests that act on the real widgets: the view the user types into.
    GtkWidget* nativeTextView() const { return view_; }

private:
    void restyle();
    std::string bufferText() const;
    static void onInsertText(GtkTextBuffer*, GtkTextIter* at, char* text, int length, void* self);
    static void onChanged(GtkTextBuffer*, void* self);

    GtkWidget* scroller_;
    GtkWidget* view_;
    GtkTextBuffer* buffer_;
    WidgetStyle style_;
    TextAreaDelegate* delegate_ = nullptr;
    std::optional<Color> color_;
    Font font_;
    size_t maximum_ = kDefaultMaximumLength;
    bool editable_ = false, bordered_ = true, settingText_ = false;
};

}  // namespace platform::ui::gtk
