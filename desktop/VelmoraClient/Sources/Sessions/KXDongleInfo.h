#pragma once
// One dongle as the sync service reports it: firmware version and kind
// (ServiceStatusMessage_DongleType value 1 to 3). Immutable.

class KXDongleInfo {
public:
    static KXDongleInfo infoWithMajorVersionMinorVersionType(long majorVersion, long minorVersion, int type) {
        return KXDongleInfo(majorVersion, minorVersion, type);
    }

    long majorVersion() const { return majorVersion_; }
    long minorVersion() const { return minorVersion_; }
    int type() const { return type_; }

    bool operator==(const KXDongleInfo&) const = default;

private:
    KXDongleInfo(long majorVersion, long minorVersion, int type)
        : majorVersion_(majorVersion), minorVersion_(minorVersion), type_(type) {}

    long majorVersion_;
    long minorVersion_;
    int type_;
};
