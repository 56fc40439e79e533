#pragma once
// Styles paint a control in one colour family of the music theme (see
// KXMusicTheme.h): a text style gives a KXButtonCell its four title colours
// and a text cell its normal colour; a button style gives a
// KXRoundedButtonCell the light title colours and four background colours.
// Styles hold no state.
//
// applyToObject(): null does nothing; a KXButton or KXTextField is styled
// through its cell; any other view is left alone. A cell of another kind than
// the style's is left alone too. Main thread only.

#include <memory>

#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"

class KXBaseView;
class KXBaseButtonCell;
class KXBaseTextFieldCell;

class KXStyle {
public:
    virtual ~KXStyle() = default;
    void applyToObject(KXBaseView* object) const;
    virtual void applyToButtonCell(KXBaseButtonCell&) const {}
    virtual void applyToTextCell(KXBaseTextFieldCell&) const {}
};

// A text family on KXButtonCell titles and on text cells.
class KXTextStyle : public KXStyle {
public:
    void applyToButtonCell(KXBaseButtonCell& cell) const override;
    void applyToTextCell(KXBaseTextFieldCell& cell) const override;

protected:
    virtual KXMusicTheme::Family family() const = 0;
};

class KXLightTextStyle : public KXTextStyle {
    KXMusicTheme::Family family() const override { return KXMusicTheme::defaultTheme().lightText(); }
};
class KXDarkTextStyle : public KXTextStyle {
    KXMusicTheme::Family family() const override { return KXMusicTheme::defaultTheme().darkText(); }
};
class KXGrayTextStyle : public KXTextStyle {
    KXMusicTheme::Family family() const override { return KXMusicTheme::defaultTheme().grayText(); }
};
class KXSecondaryTextStyle : public KXTextStyle {
    KXMusicTheme::Family family() const override { return KXMusicTheme::defaultTheme().secondaryText(); }
};
class KXPinkTextStyle : public KXTextStyle {
    KXMusicTheme::Family family() const override { return KXMusicTheme::defaultTheme().pinkText(); }
};
class KXTurquoiseTextStyle : public KXTextStyle {
    KXMusicTheme::Family family() const override { return KXMusicTheme::defaultTheme().turquoiseText(); }
};

// Text cells only: the track information colour.
class KXTrackInfoTextStyle : public KXStyle {
public:
    void applyToTextCell(KXBaseTextFieldCell& cell) const override;
};

// Rounded button cells only: light titles on a background family.
class KXMusicButtonStyle : public KXStyle {
public:
    void applyToButtonCell(KXBaseButtonCell& cell) const override;

protected:
    virtual KXMusicTheme::Family backgrounds() const = 0;
};

class KXMusicPurpleButtonStyle : public KXMusicButtonStyle {
    KXMusicTheme::Family backgrounds() const override { return KXMusicTheme::defaultTheme().purpleButton(); }
};
class KXMusicTurquoiseButtonStyle : public KXMusicButtonStyle {
    KXMusicTheme::Family backgrounds() const override;
};
