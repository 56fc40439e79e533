#pragma once
// What a button cell has before the desktop layer's own look (AppKit's plain
// button cell): title and alternate title, image, state, enabled and
// highlighted, font, bordered or not, focus ring, hover tracking. A cell
// decides what its button shows; apply() hands that to the platform button.
//
// Guarantees:
// - Main thread only. A cell belongs to one button; every change that alters
//   the look calls the change handler the button set (it redraws).
// - setAttribute() never throws: an unknown key or a value that does not read
//   answers false and changes nothing.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Button.h"

// It holds more than 40 methods because it mirrors the plain button cell's
// settings, each a one-line reader and setter pair (title, alternate title,
// image, state, enabled, highlighted, font, border, focus ring, hover
// border, alignment, image position); the looks live in its subclasses.
class KXBaseButtonCell {
public:
    enum State : int { Off = 0, On = 1, Mixed = -1 };

    KXBaseButtonCell();
    virtual ~KXBaseButtonCell() = default;
    // A copy of every setting (the change handler excepted).
    virtual std::unique_ptr<KXBaseButtonCell> copy() const;

    void setChangeHandler(std::function<void()> handler) {
        VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
        changed_ = std::move(handler);
    }

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::string& alternateTitle() const { return alternateTitle_; }
    void setAlternateTitle(const std::string& title);
    const platform::ui::Image& image() const { return image_; }
    void setImage(const platform::ui::Image& image);
    int state() const { return state_; }
    void setState(int state);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    const platform::ui::Font& font() const { return font_; }
    virtual void setFont(const platform::ui::Font& font);
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    // The cell shows its state by showing its alternate title when on.
    bool showsStateByContents() const { return showsStateByContents_; }
    void setShowsStateByContents(bool shows);
    bool imageDimsWhenDisabled() const { return imageDimsWhenDisabled_; }
    void setImageDimsWhenDisabled(bool dims);
    bool focusRingNone() const { return focusRingNone_; }
    void setFocusRingNone(bool none);
    // The border shows only while the mouse is inside: mouseEntered() and
    // mouseExited() then arrive.
    bool showsBorderOnlyWhileMouseInside() const { return tracksMouse_; }
    void setShowsBorderOnlyWhileMouseInside(bool tracks);
    virtual void mouseEntered() {}
    virtual void mouseExited() {}

    // What the button shows.
    virtual std::string titleToDraw() const;
    virtual std::optional<platform::ui::Color> titleColorToDraw() const { return std::nullopt; }
    virtual platform::ui::Image imageToDraw() const { return image_; }
    virtual platform::ui::ButtonFace face() const;
    virtual std::optional<platform::ui::Color> faceColor() const { return std::nullopt; }
    virtual double horizontalPadding() const { return 12; }
    void apply(platform::ui::Button& button) const;

    // Where the image sits beside the title, and the content in the button.
    platform::ui::ButtonImagePosition imagePosition() const { return imagePosition_; }
    void setImagePosition(platform::ui::ButtonImagePosition position);
    platform::ui::ButtonAlignment alignment() const { return alignment_; }
    void setAlignment(platform::ui::ButtonAlignment alignment);
    // The size the cell needs, given its button as drawn now.
    virtual platform::ui::Size cellSize(const platform::ui::Button& button) const { return button.naturalSize(); }

    virtual bool setAttribute(const std::string& key, const std::string& value);
    virtual std::optional<std::string> attribute(const std::string& key) const;

protected:
    KXBaseButtonCell(const KXBaseButtonCell& other);
    void changed() const {
        if (changed_) changed_();
    }
    // The base cell's own font setter (no side effects of subclasses).
    void setBaseFont(const platform::ui::Font& font);

private:
    std::function<void()> changed_;
    std::string title_, alternateTitle_;
    platform::ui::Image image_;
    int state_ = Off;
    bool enabled_ = true, highlighted_ = false, bordered_ = true, showsStateByContents_ = false;
    bool imageDimsWhenDisabled_ = true, focusRingNone_ = false, tracksMouse_ = false;
    platform::ui::Font font_;
    platform::ui::ButtonImagePosition imagePosition_ = platform::ui::ButtonImagePosition::Left;
    platform::ui::ButtonAlignment alignment_ = platform::ui::ButtonAlignment::Center;
};
