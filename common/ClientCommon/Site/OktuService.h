#pragma once
// The watch's storage as the device-storage service reports it: one entry per
// service, and the reply that carries them. Entries are immutable and shared
// (a change makes a new entry); the records are plain values without locks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Site {

class OktuService : public std::enable_shared_from_this<OktuService> {
public:
    struct BaseInfo {
        std::string serviceId;
        std::string serviceName;
        uint64_t allocatedBytes = 0;
        uint64_t numEntities = 0;

        bool operator==(const BaseInfo& other) const {
            return serviceId == other.serviceId && serviceName == other.serviceName &&
                   allocatedBytes == other.allocatedBytes && numEntities == other.numEntities;
        }
    };

    struct FullInfo : BaseInfo {
        std::string appId;
        std::string logoUrl;
        std::string entityType;
        std::string storageBarColorCode;
        bool isActivated = false;
    };

    // The personal-music service, the entry the music feature reserves its space in.
    static const std::string EKCBCHJD_VOJLX_ID;

    // Null when INFO has no serviceId.
    static std::shared_ptr<const OktuService> createPtr(const FullInfo& info);

    // This entry with INFO applied: the very same entry when INFO is for
    // another service or changes nothing, else a new entry keeping the
    // fields INFO does not carry.
    std::shared_ptr<const OktuService> merge(const BaseInfo& info) const;

    const FullInfo& info() const { return info_; }

    explicit OktuService(const FullInfo& info) : info_(info) {}

private:
    FullInfo info_;
};

template <class Entry>
struct OktuStorageInfo {
    uint64_t totalBytes = 0;
    std::string storageVersion;  // quoted by a reservation
    std::vector<Entry> services;
};

}  // namespace Site
