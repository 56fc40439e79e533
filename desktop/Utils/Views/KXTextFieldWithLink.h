#pragma once
// A text field that stands for a link: while a link is set, the pointing
// hand shows over it and a click opens the link with the user's default
// handler (web and mail addresses only; any other scheme is refused and
// logged) and is used up; the click handler, when set, hears the click
// first. Without a link it behaves as a plain field. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/MainThreadChecker.h"

class KXTextFieldWithLink : public KXTextField {
public:
    static std::shared_ptr<KXTextFieldWithLink> create(std::unique_ptr<KXBaseTextFieldCell> cell = nullptr);

    const std::optional<std::string>& linkURL() const { return linkURL_; }
    void setLinkURL(std::optional<std::string> url);
    void setClickHandler(std::function<void(KXTextFieldWithLink&)> handler) {
        VELMORA_ASSERT_MAIN_THREAD("KXTextFieldWithLink");
        clicked_ = std::move(handler);
    }
    // A click: with a link, opens it and answers true (used up).
    bool mouseDown();

    // Only http, https and mailto links are handed on.
    static bool isOpenableLink(const std::string& url);

protected:
    using KXTextField::KXTextField;

private:
    void textFieldClicked(platform::ui::TextField&) override { mouseDown(); }

    std::optional<std::string> linkURL_;
    std::function<void(KXTextFieldWithLink&)> clicked_;
};
