#pragma once
// One device of the user's account (a tracker or a watch) with the watch's
// pre-shared key. A plain value; see Serializable.h. Only non-empty fields are
// written; an all-empty record writes as "null".

#include "common/ClientCommon/Site/Serializable.h"

#include <set>
#include <string>
#include <utility>

namespace Site {

extern const std::string E_VERSION;     // "version"
extern const std::string E_DEVICE_ID;   // "deviceId"
extern const std::string E_WIRE_ID;     // "wireId"
extern const std::string E_IP_ADDRESS;  // "ipAddress"
extern const std::string E_SSID;        // "ssid"
extern const std::string E_PSK;         // "psk"
extern const std::string E_FEATURES;    // "features"

class TrackerInfo : public Serializable {
public:
    struct Data {
        std::string version;
        std::string deviceId;
        std::string wireId;
        std::string ipAddress;
        std::string ssid;
        std::string psk;  // lower-case hexadecimal; the secret part of the record
        std::set<std::string> features;

        bool operator==(const Data&) const = default;
    };

    TrackerInfo() = default;
    explicit TrackerInfo(Data data) : data(std::move(data)) {}

    std::string serialize() const override;
    void deserialize(const std::string& text) override;
    // A version and the feature "MUSIC" (exactly so).
    bool isMusicSupported() const;

    bool operator==(const TrackerInfo& other) const { return data == other.data; }

    Data data;
};

}  // namespace Site
