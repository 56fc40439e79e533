/*
 * Each copy function makes a fresh object and lets fillCopy() carry the values over, so a field
 * left out there is lost from copies without any error.
 */
#include "desktop/HTTPClient/HTTPClient/KXHTTPRequestParams.h"

void KXHTTPRequestParams::fillCopy(KXHTTPRequestParams& copy) const {
    copy.followLocation_ = followLocation_;
    copy.requestTimeout_ = requestTimeout_;
    copy.lowSpeedTime_ = lowSpeedTime_;
    copy.PSK_ = PSK_;
}

std::shared_ptr<KXHTTPRequestParams> KXHTTPRequestParams::copy() const {
    auto result = std::make_shared<KXHTTPRequestParams>();
    fillCopy(*result);
    return result;
}

std::shared_ptr<KXMutableHTTPRequestParams> KXHTTPRequestParams::mutableCopy() const {
    auto result = std::make_shared<KXMutableHTTPRequestParams>();
    fillCopy(*result);
    return result;
}

std::shared_ptr<KXHTTPRequestParams> KXMutableHTTPRequestParams::copy() const {
    // The object made is the mutable class, though callers get it through the read-only base type.
    auto result = std::make_shared<KXMutableHTTPRequestParams>();
    fillCopy(*result);
    return result;
}
