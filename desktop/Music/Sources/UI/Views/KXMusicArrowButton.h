#pragma once
// The music screens' arrow buttons: borderless buttons whose title, in the
// brand face (the system font where it is missing) at style 1 and size 15,
// sits beside an arrow image. prepare() gives a button its arrow cell in
// place of the one it had, keeping the title (the target and action are the
// button's and stay); create() makes a prepared button.
//
// | class                  | image (turquoise / not)                                  | image | content | extra spacing |
// | KXMusicPreviousButton  | ArrowPreviousTurquoise / NSLeftFacingTriangleTemplate    | left  | right   | 10 |
// | KXMusicNextButton      | ArrowForwardTurquoise / NSRightFacingTriangleTemplate    | right | left    | 10 |
// | KXMusicBackButton      | ArrowBackTurquoise / ArrowBack                           | left  | right   | 5  |
//
// Images are SVG files of the music resources (musicImage()). Titles take the
// turquoise text style when isTurquoise, else the light one. Main thread only.

#include <memory>
#include <string>

#include "desktop/Utils/Controls/KXButton.h"
#include "platform/base/MainThreadChecker.h"

// The music resource image NAME: resourceDir()/music/NAME.svg.
platform::ui::Image musicImage(const std::string& name);

class KXMusicArrowButton : public KXButton {
public:
    bool isTurquoise() const { return turquoise_; }
    void setIsTurquoise(bool turquoise) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicArrowButton");
        turquoise_ = turquoise;
    }
    void prepare();

protected:
    struct Look {
        const char* turquoiseImage;
        const char* plainImage;
        platform::ui::ButtonImagePosition imagePosition;
        platform::ui::ButtonAlignment alignment;
        double extraSpacing;
    };
    KXMusicArrowButton(Look look, bool turquoise);
    template <class T>
    static std::shared_ptr<T> make(bool turquoise) {
        std::shared_ptr<T> button(new T(turquoise));
        button->prepare();
        return button;
    }

private:
    Look look_;
    bool turquoise_;
};

class KXMusicPreviousButton : public KXMusicArrowButton {
public:
    static std::shared_ptr<KXMusicPreviousButton> create(bool turquoise) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicPreviousButton");
        return make<KXMusicPreviousButton>(turquoise);
    }
    void prepareButton() {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicPreviousButton");
        prepare();
    }

private:
    friend class KXMusicArrowButton;
    explicit KXMusicPreviousButton(bool turquoise);
};

class KXMusicNextButton : public KXMusicArrowButton {
public:
    static std::shared_ptr<KXMusicNextButton> create(bool turquoise) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicNextButton");
        return make<KXMusicNextButton>(turquoise);
    }
    void prepareButton() {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicNextButton");
        prepare();
    }

private:
    friend class KXMusicArrowButton;
    explicit KXMusicNextButton(bool turquoise);
};

class KXMusicBackButton : public KXMusicArrowButton {
public:
    static std::shared_ptr<KXMusicBackButton> create(bool turquoise) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicBackButton");
        return make<KXMusicBackButton>(turquoise);
    }
    void prepareBackButton() {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicBackButton");
        prepare();
    }

private:
    friend class KXMusicArrowButton;
    explicit KXMusicBackButton(bool turquoise);
};
