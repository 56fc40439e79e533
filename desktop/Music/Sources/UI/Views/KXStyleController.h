#pragma once
// Styles up to five controls with one style, as interface files place it
// beside them: each object set at a position gets the current style at once,
// and a new style goes to every object held. Objects and the style are held
// (shared) until replaced or the controller goes. Main thread only.

#include <map>
#include <memory>

#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "platform/base/MainThreadChecker.h"

class KXBaseView;

class KXStyleController {
public:
    std::shared_ptr<KXStyle> style() const { return style_; }
    // A different style replaces the old one and is applied to every object.
    void setStyle(std::shared_ptr<KXStyle> style);
    // Null removes the entry (the control keeps its look); the object already
    // at POSITION changes nothing; otherwise it is stored and styled at once.
    void setObject(std::shared_ptr<KXBaseView> object, int position);
    std::shared_ptr<KXBaseView> object(int position) const;
    void applyStyle();

    void setObject1(std::shared_ptr<KXBaseView> object) {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        setObject(std::move(object), 1);
    }
    void setObject2(std::shared_ptr<KXBaseView> object) {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        setObject(std::move(object), 2);
    }
    void setObject3(std::shared_ptr<KXBaseView> object) {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        setObject(std::move(object), 3);
    }
    void setObject4(std::shared_ptr<KXBaseView> object) {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        setObject(std::move(object), 4);
    }
    void setObject5(std::shared_ptr<KXBaseView> object) {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        setObject(std::move(object), 5);
    }
    std::shared_ptr<KXBaseView> object1() const {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        return object(1);
    }
    std::shared_ptr<KXBaseView> object2() const {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        return object(2);
    }
    std::shared_ptr<KXBaseView> object3() const {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        return object(3);
    }
    std::shared_ptr<KXBaseView> object4() const {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        return object(4);
    }
    std::shared_ptr<KXBaseView> object5() const {
        VELMORA_ASSERT_MAIN_THREAD("KXStyleController");
        return object(5);
    }

private:
    std::shared_ptr<KXStyle> style_;
    std::map<int, std::shared_ptr<KXBaseView>> objects_;
};
