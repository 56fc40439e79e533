/*
 * Turns a click on the platform field into opening the stored link. The platform's click callback
 * ends in mouseDown(), which tells the click handler, checks the scheme and then opens the link or
 * logs a warning. The link's presence alone decides whether the link cursor shows and whether a
 * click is used up.
 */
#include "desktop/Utils/Views/KXTextFieldWithLink.h"

#include <algorithm>
#include <cctype>

#include "platform/base/MainThreadChecker.h"
#include "platform/base/SystemLog.h"
#include "platform/ui/Backend.h"

std::shared_ptr<KXTextFieldWithLink> KXTextFieldWithLink::create(std::unique_ptr<KXBaseTextFieldCell> cell) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextFieldWithLink");
    return std::shared_ptr<KXTextFieldWithLink>(new KXTextFieldWithLink(std::move(cell)));
}

void KXTextFieldWithLink::setLinkURL(std::optional<std::string> url) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextFieldWithLink");
    linkURL_ = std::move(url);
    platformField()->setShowsLinkCursor(linkURL_.has_value());
}

bool KXTextFieldWithLink::isOpenableLink(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextFieldWithLink");
    std::string lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0 || lower.rfind("mailto:", 0) == 0;
}

bool KXTextFieldWithLink::mouseDown() {
    VELMORA_ASSERT_MAIN_THREAD("KXTextFieldWithLink");
    if (!linkURL_) return false;
    if (clicked_) clicked_(*this);
    if (isOpenableLink(*linkURL_))
        platform::ui::Backend::current().openURL(*linkURL_);
    else
        platform::systemLog(platform::SystemLogPriority::Warning,
                            "A text field's link of an unknown kind was not opened");
    // A refused link also uses up the click.
    return true;
}
