/*
 * Holds the settings of a button and works out what the button shows. A setter stores its value
 * and then calls changed(), which runs the handler if one is set. apply() goes the other way and
 * pushes the current look to a platform button, asking the virtual methods for title, image,
 * colours, face and padding. A subclass therefore changes the look by overriding those, without
 * touching apply() itself.
 */
#include "desktop/Utils/Controls/KXBaseButtonCell.h"

#include "desktop/Utils/Controls/KXFontHelper.h"
#include "platform/base/MainThreadChecker.h"

KXBaseButtonCell::KXBaseButtonCell() : font_(KXFontHelper::systemFontOfSize(KXFontHelper::systemFontSize())) {}

// changed_ is left empty here, so changes to a copy notify nobody until its own handler is set.
KXBaseButtonCell::KXBaseButtonCell(const KXBaseButtonCell& other)
    : title_(other.title_),
      alternateTitle_(other.alternateTitle_),
      image_(other.image_),
      state_(other.state_),
      enabled_(other.enabled_),
      highlighted_(other.highlighted_),
      bordered_(other.bordered_),
      showsStateByContents_(other.showsStateByContents_),
      imageDimsWhenDisabled_(other.imageDimsWhenDisabled_),
      focusRingNone_(other.focusRingNone_),
      tracksMouse_(other.tracksMouse_),
      font_(other.font_) {}

// Plain new is used because std::make_unique cannot reach the protected copy constructor. The
// result is a plain KXBaseButtonCell, so a subclass has to override this to keep its type and its
// own fields.
std::unique_ptr<KXBaseButtonCell> KXBaseButtonCell::copy() const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    return std::unique_ptr<KXBaseButtonCell>(new KXBaseButtonCell(*this));
}

void KXBaseButtonCell::setTitle(const std::string& title) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    title_ = title;
    // The value is stored first, so a handler that reads the cell sees the new one. Nothing
    // compares old and new: setting the same title again still notifies, and the other setters
    // behave alike.
    changed();
}

void KXBaseButtonCell::setAlternateTitle(const std::string& title) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    alternateTitle_ = title;
    changed();
}

void KXBaseButtonCell::setImage(const platform::ui::Image& image) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    image_ = image;
    changed();
}

void KXBaseButtonCell::setState(int state) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    // Stored without a range check, as an int and not as a State.
    state_ = state;
    changed();
}

void KXBaseButtonCell::setEnabled(bool enabled) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    enabled_ = enabled;
    changed();
}

void KXBaseButtonCell::setHighlighted(bool highlighted) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    highlighted_ = highlighted;
    changed();
}

void KXBaseButtonCell::setFont(const platform::ui::Font& font) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    // setFont() is virtual and setBaseFont() is not, so a subclass that overrides the first can
    // still store a font through the second without running its own override.
    setBaseFont(font);
}

void KXBaseButtonCell::setBaseFont(const platform::ui::Font& font) {
    font_ = font;
    changed();
}

void KXBaseButtonCell::setBordered(bool bordered) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    bordered_ = bordered;
    changed();
}

void KXBaseButtonCell::setShowsStateByContents(bool shows) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    showsStateByContents_ = shows;
    changed();
}

void KXBaseButtonCell::setImageDimsWhenDisabled(bool dims) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    imageDimsWhenDisabled_ = dims;
    changed();
}

void KXBaseButtonCell::setFocusRingNone(bool none) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    focusRingNone_ = none;
    changed();
}

void KXBaseButtonCell::setShowsBorderOnlyWhileMouseInside(bool tracks) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    tracksMouse_ = tracks;
    changed();
}

std::string KXBaseButtonCell::titleToDraw() const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    // Only On switches the title: with showsStateByContents_ set, Mixed (-1) and Off keep the
    // normal one. An empty alternate title is drawn as empty, with no fallback.
    return showsStateByContents_ && state_ == On ? alternateTitle_ : title_;
}

platform::ui::ButtonFace KXBaseButtonCell::face() const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    return bordered_ ? platform::ui::ButtonFace::Bordered : platform::ui::ButtonFace::Borderless;
}

// The whole look is sent each time, not just the setting that changed, so one call brings a button
// up to date.
void KXBaseButtonCell::apply(platform::ui::Button& button) const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    button.setTitle(titleToDraw());
    button.setImage(imageToDraw());
    button.setTitleColor(titleColorToDraw());
    button.setFont(font_);
    button.setFace(face());
    button.setFaceColor(faceColor());
    button.setHorizontalPadding(horizontalPadding());
    button.setEnabled(enabled_);
    // The cell stores the absence of the ring and the button takes its presence, hence the
    // negation.
    button.setShowsFocusRing(!focusRingNone_);
    button.setTracksHover(tracksMouse_);
    button.setImagePosition(imagePosition_);
    button.setAlignment(alignment_);
}

void KXBaseButtonCell::setImagePosition(platform::ui::ButtonImagePosition position) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    imagePosition_ = position;
    changed();
}

void KXBaseButtonCell::setAlignment(platform::ui::ButtonAlignment alignment) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    alignment_ = alignment;
    changed();
}

// The base cell knows no keys, so it refuses each one and stores nothing; subclasses override this
// together with attribute().
bool KXBaseButtonCell::setAttribute(const std::string&, const std::string&) {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    return false;
}

std::optional<std::string> KXBaseButtonCell::attribute(const std::string&) const {
    VELMORA_ASSERT_MAIN_THREAD("KXBaseButtonCell");
    return std::nullopt;
}
