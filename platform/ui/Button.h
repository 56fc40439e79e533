#pragma once
// A push button that shows what it is told: a title and an image side by
// side, the title in a given colour and font, on the theme's bordered face,
// on nothing (borderless), or on a capsule of one colour (rounded: corners of
// half its height). Which colour or image fits the button's state is the
// caller's choice: the button reports its state changes and the caller
// answers with the look.
//
// Guarantees:
// - Main thread only. The delegate is never retained; its calls arrive from
//   the toolkit's event handling, never inside a call made on the button.
// - A disabled button reports nothing.
// - A press reports buttonHighlightChanged(true), then on release
//   buttonHighlightChanged(false) and, when released over the button,
//   buttonClicked().
// - buttonHoverChanged() is reported only while tracksHover() is on.
// - The button may be dropped inside its own delegate calls.

#include <optional>
#include <string>

#include "platform/ui/Drawing.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Button;

class ButtonDelegate {
public:
    virtual ~ButtonDelegate() = default;
    virtual void buttonClicked(Button&) {}
    virtual void buttonHighlightChanged(Button&, bool /*highlighted*/) {}
    virtual void buttonHoverChanged(Button&, bool /*hovered*/) {}
};

enum class ButtonFace { Bordered, Borderless, Rounded };
// Where the image sits beside the title, and where the content sits in the button.
enum class ButtonImagePosition { Left, Right };
enum class ButtonAlignment { Left, Center, Right };

class Button : public View {
public:
    virtual void setDelegate(ButtonDelegate* delegate) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual std::string title() const = 0;
    virtual void setImage(const Image& image) = 0;
    virtual Image image() const = 0;
    // NONE: the theme's colour.
    virtual void setTitleColor(std::optional<Color> color) = 0;
    virtual std::optional<Color> titleColor() const = 0;
    virtual void setFont(const Font& font) = 0;
    virtual Font font() const = 0;
    virtual void setFace(ButtonFace face) = 0;
    virtual ButtonFace face() const = 0;
    // The capsule's colour (Rounded face only; NONE draws no capsule).
    virtual void setFaceColor(std::optional<Color> color) = 0;
    virtual std::optional<Color> faceColor() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    // Off: no ring around the face; the keyboard's focus still shows, as a
    // frame inside the button (every focusable button shows its focus).
    virtual void setShowsFocusRing(bool shows) = 0;
    virtual bool showsFocusRing() const = 0;
    virtual void setTracksHover(bool tracks) = 0;
    virtual bool tracksHover() const = 0;

    // Space left and right of the content on the Rounded face (12 at first).
    virtual void setHorizontalPadding(double points) = 0;
    virtual double horizontalPadding() const = 0;

    // The size the button needs for its title, image and face.
    virtual Size naturalSize() const = 0;
    // The size of the title alone in the button's font.
    virtual Size titleSize() const = 0;

    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;

    // Left and Center at first.
    virtual void setImagePosition(ButtonImagePosition position) = 0;
    virtual ButtonImagePosition imagePosition() const = 0;
    virtual void setAlignment(ButtonAlignment alignment) = 0;
    virtual ButtonAlignment alignment() const = 0;
};

}  // namespace platform::ui
