#pragma once
// Per-request parameters of the HTTP client. copy() answers an object of the
// receiver's class, mutableCopy() a KXMutableHTTPRequestParams; both carry the
// four values over. Not synchronised: share only immutable copies.

#include <cstdint>
#include <memory>
#include <string>

class KXMutableHTTPRequestParams;

class KXHTTPRequestParams {
public:
    KXHTTPRequestParams() = default;
    virtual ~KXHTTPRequestParams() = default;

    // Follow HTTP redirects.
    bool followLocation() const { return followLocation_; }
    // Whole-transfer limit in seconds; below 1: none.
    int64_t requestTimeout() const { return requestTimeout_; }
    // Abort when below 1 byte per second for this many seconds; 0 or less: no check.
    int64_t lowSpeedTime() const { return lowSpeedTime_; }
    // Lower-case hexadecimal key text; when not empty the request goes over
    // TLS 1.2 with this pre-shared key.
    const std::string& PSK() const { return PSK_; }

    virtual std::shared_ptr<KXHTTPRequestParams> copy() const;
    std::shared_ptr<KXMutableHTTPRequestParams> mutableCopy() const;

protected:
    void fillCopy(KXHTTPRequestParams& copy) const;

    bool followLocation_ = false;
    int64_t requestTimeout_ = 0;
    int64_t lowSpeedTime_ = 0;
    std::string PSK_;
};

class KXMutableHTTPRequestParams : public KXHTTPRequestParams {
public:
    std::shared_ptr<KXHTTPRequestParams> copy() const override;

    void setFollowLocation(bool value) { followLocation_ = value; }
    void setRequestTimeout(int64_t seconds) { requestTimeout_ = seconds; }
    void setLowSpeedTime(int64_t seconds) { lowSpeedTime_ = seconds; }
    void setPSK(std::string hex) { PSK_ = std::move(hex); }
};
