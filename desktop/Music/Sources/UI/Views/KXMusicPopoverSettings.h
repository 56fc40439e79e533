#pragma once
// How a music pop-over looks and closes: above or below the spot it points
// at, where its arrow sits along the box's edge, what closes it, its colours,
// corners and shadow. Immutable values.

#include <optional>

#include "platform/ui/Drawing.h"

enum KXMusicPopoverOrientation : unsigned {
    KXMusicPopoverOrientationAbove = 0,  // box above the spot, arrow on its lower edge pointing down
    KXMusicPopoverOrientationBelow = 1,  // box below, arrow on its upper edge pointing up
};

enum KXMusicPopoverArrowPosition : unsigned {
    KXMusicPopoverArrowPositionCenter = 0,
    KXMusicPopoverArrowPositionLeft = 1,
    KXMusicPopoverArrowPositionRight = 2,
};

enum KXMusicPopoverBehaviour : unsigned {
    // Closes on any left or right mouse-down not on it, and when its window
    // stops being the active one; mouse events go through it.
    KXMusicPopoverBehaviourTransient = 0,
    // Closes on a mouse-down outside it; takes mouse events.
    KXMusicPopoverBehaviourSemitransient = 1,
    // Closes only when detached; takes mouse events.
    KXMusicPopoverBehaviourApplicationDefined = 2,
};

struct KXMusicPopoverSettings {
    KXMusicPopoverOrientation orientation = KXMusicPopoverOrientationAbove;
    KXMusicPopoverArrowPosition arrowPosition = KXMusicPopoverArrowPositionCenter;
    KXMusicPopoverBehaviour behaviour = KXMusicPopoverBehaviourTransient;
    platform::ui::Color backgroundColor{1, 1, 1, 1};
    std::optional<platform::ui::Color> borderColor;  // none: no border
    bool roundConners = true;
    bool hasShadow = true;

    // Above, centred, transient, white, no border, rounded corners, shadow.
    static KXMusicPopoverSettings defaultSettings() { return {}; }
    static KXMusicPopoverSettings settingsWithOrientation(KXMusicPopoverOrientation orientation,
                                                          KXMusicPopoverArrowPosition arrowPosition,
                                                          KXMusicPopoverBehaviour behaviour,
                                                          platform::ui::Color backgroundColor,
                                                          std::optional<platform::ui::Color> borderColor,
                                                          bool roundConners, bool hasShadow) {
        return {orientation, arrowPosition, behaviour, backgroundColor, borderColor, roundConners, hasShadow};
    }
};
