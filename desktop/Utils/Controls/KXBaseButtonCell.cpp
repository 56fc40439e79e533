#include "desktop/Utils/Controls/KXBaseButtonCell.h"

#include "desktop/Utils/Controls/KXFontHelper.h"

KXBaseButtonCell::KXBaseButtonCell() : font_(KXFontHelper::systemFontOfSize(KXFontHelper::systemFontSize())) {}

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

std::unique_ptr<KXBaseButtonCell> KXBaseButtonCell::copy() const {
    return std::unique_ptr<KXBaseButtonCell>(new KXBaseButtonCell(*this));
}

void KXBaseButtonCell::setTitle(const std::string& title) {
    title_ = title;
    changed();
}

void KXBaseButtonCell::setAlternateTitle(const std::string& title) {
    alternateTitle_ = title;
    changed();
}

void KXBaseButtonCell::setImage(const platform::ui::Image& image) {
    image_ = image;
    changed();
}

void KXBaseButtonCell::setState(int state) {
    state_ = state;
    changed();
}

void KXBaseButtonCell::setEnabled(bool enabled) {
    enabled_ = enabled;
    changed();
}

void KXBaseButtonCell::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    changed();
}

void KXBaseButtonCell::setFont(const platform::ui::Font& font) { setBaseFont(font); }

void KXBaseButtonCell::setBaseFont(const platform::ui::Font& font) {
    font_ = font;
    changed();
}

void KXBaseButtonCell::setBordered(bool bordered) {
    bordered_ = bordered;
    changed();
}

void KXBaseButtonCell::setShowsStateByContents(bool shows) {
    showsStateByContents_ = shows;
    changed();
}

void KXBaseButtonCell::setImageDimsWhenDisabled(bool dims) {
    imageDimsWhenDisabled_ = dims;
    changed();
}

void KXBaseButtonCell::setFocusRingNone(bool none) {
    focusRingNone_ = none;
    changed();
}

void KXBaseButtonCell::setShowsBorderOnlyWhileMouseInside(bool tracks) {
    tracksMouse_ = tracks;
    changed();
}

std::string KXBaseButtonCell::titleToDraw() const {
    return showsStateByContents_ && state_ == On ? alternateTitle_ : title_;
}

platform::ui::ButtonFace KXBaseButtonCell::face() const {
    return bordered_ ? platform::ui::ButtonFace::Bordered : platform::ui::ButtonFace::Borderless;
}

void KXBaseButtonCell::apply(platform::ui::Button& button) const {
    button.setTitle(titleToDraw());
    button.setImage(imageToDraw());
    button.setTitleColor(titleColorToDraw());
    button.setFont(font_);
    button.setFace(face());
    button.setFaceColor(faceColor());
    button.setHorizontalPadding(horizontalPadding());
    button.setEnabled(enabled_);
    button.setShowsFocusRing(!focusRingNone_);
    button.setTracksHover(tracksMouse_);
    button.setImagePosition(imagePosition_);
    button.setAlignment(alignment_);
}

void KXBaseButtonCell::setImagePosition(platform::ui::ButtonImagePosition position) {
    imagePosition_ = position;
    changed();
}

void KXBaseButtonCell::setAlignment(platform::ui::ButtonAlignment alignment) {
    alignment_ = alignment;
    changed();
}

bool KXBaseButtonCell::setAttribute(const std::string&, const std::string&) { return false; }

std::optional<std::string> KXBaseButtonCell::attribute(const std::string&) const { return std::nullopt; }
