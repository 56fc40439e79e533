/*
 * Checks the errors controller from both sides: what a registered listener hears when the current
 * error changes, and what the controller answers about the error it holds. The listener reads the
 * error back from the controller inside the callback, so its list also shows that the new value is
 * already in place by then.
 */
#include "desktop/Music/Sources/Context/KXMusicErrorsController.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Listener : KXMusicErrorsControllerListener {
    std::vector<KXMusicError> heard;
    void musicErrorsControllerDidChangeCurrentError(KXMusicErrorsController& controller) override {
        heard.push_back(controller.currentError());
    }
};

TEST(KXMusicErrorsControllerTest, EachErrorIsHeardOnceBeforeTheSetterReturns) {
    KXMusicErrorsController errors;
    Listener listener;
    errors.registerListener(&listener);
    // A null registration must not disturb the changes that follow.
    errors.registerListener(nullptr);
    errors.setCurrentError(KXMusicErrorStorageFull);
    errors.setCurrentError(KXMusicErrorStorageFull);
    EXPECT_EQ(listener.heard, std::vector<KXMusicError>{KXMusicErrorStorageFull});
    errors.setCurrentError(KXMusicErrorNone);
    EXPECT_EQ(listener.heard, (std::vector<KXMusicError>{KXMusicErrorStorageFull, KXMusicErrorNone}));

    errors.unregisterListener(&listener);
    errors.setCurrentError(KXMusicErrorDeviceDisconnected);
    // Still the two entries from before, as the listener had been unregistered.
    EXPECT_EQ(listener.heard.size(), 2u);
}

TEST(KXMusicErrorsControllerTest, TheQuestionsFollowTheCurrentError) {
    struct Case {
        KXMusicError error;
        bool hasError, hasConnectionError;
    };
    // A full storage is an error without being a connection error, which keeps the two questions
    // apart.
    const Case cases[] = {{KXMusicErrorNone, false, false},
                          {KXMusicErrorDeviceDisconnected, true, true},
                          {KXMusicErrorTransferInterrupted, true, true},
                          {KXMusicErrorStorageFull, true, false}};
    KXMusicErrorsController errors;
    for (const auto& c : cases) {
        errors.setCurrentError(c.error);
        EXPECT_EQ(errors.hasError(), c.hasError) << c.error;
        EXPECT_EQ(errors.hasConnectionError(), c.hasConnectionError) << c.error;
    }
}

}  // namespace
