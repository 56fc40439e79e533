#pragma once
// Tells the user that the web service no longer supports this client, with
// the service's own message, and offers the check for updates.
//
// Main thread only. The delegate is not retained.

#include <optional>
#include <string>
#include "platform/base/MainThreadChecker.h"

class UnsupportedStatusWindowController;

class UnsupportedStatusWindowControllerDelegate {
public:
    virtual ~UnsupportedStatusWindowControllerDelegate() = default;
    virtual void unsupportedStatusControllerCheckForUpdatesAction(UnsupportedStatusWindowController&) {}
    virtual void unsupportedStatusControllerWindowWillClose(UnsupportedStatusWindowController&) {}
};

class UnsupportedStatusWindowController {
public:
    // The answer when there is nothing to show.
    static constexpr int kModalResponseAborted = -1001;
    // The answers of the two buttons.
    static constexpr int kModalResponseOK = 1000;
    static constexpr int kModalResponseCheckForUpdates = 1001;

    explicit UnsupportedStatusWindowController(UnsupportedStatusWindowControllerDelegate* delegate = nullptr)
        : delegate_(delegate) {}

    // Shows TEXT (also as the window's title) modally, the check-for-updates
    // button titled TITLE when given; answers the chosen button's response
    // (closing the window answers kModalResponseOK). Without text shows
    // nothing and answers kModalResponseAborted.
    int showModalWithDetailedTextUpdateButtonTitle(const std::optional<std::string>& text,
                                                   const std::optional<std::string>& title);

    void setDelegate(UnsupportedStatusWindowControllerDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("UnsupportedStatusWindowController");
        delegate_ = delegate;
    }

private:
    UnsupportedStatusWindowControllerDelegate* delegate_;
};
