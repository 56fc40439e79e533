#pragma once
// The music login's records between runs: the current tracker and the
// signed-in user, each as its own JSON text in the per-user store
// ("music.tracker_info", "music.user_info"). The tokens are not kept here
// (KXAuthenticationManager keeps them under "music.credentials").
//
// Guarantees:
// - Reached only through Music::SiteDataStorage::Reader and ::Writer, which
//   hold the storage's lock; every call reads or writes the store file afresh.
// - An empty or missing value loads as none; a value that does not parse
//   loads as the record its parser leaves (a tracker without a wire id is
//   never made current, a user with empty strings is no one).
// - A failed store write is logged, never thrown; the records in memory stay.
// - The log shows the tracker with its pre-shared key masked, never the key.
// Any thread.

#include <memory>
#include <string>

#include "common/ClientCommon/Music/Engine/SiteDataStorage.h"

class UserPersistentStore;

class KXSiteDataStorage : public Music::SiteDataStorage {
public:
    static constexpr const char* kTrackerInfo = "music.tracker_info";
    static constexpr const char* kUserInfo = "music.user_info";

    // A storage over the process's per-user store.
    static std::shared_ptr<KXSiteDataStorage> createPtr();
    // A storage over STORE, which must outlive it.
    static std::shared_ptr<KXSiteDataStorage> createPtr(UserPersistentStore& store);

    // "version=…, deviceId=…, wireId=…, ip=…, ssid=…, psk=<masked>": the
    // tracker as the log shows it.
    static std::string trackerDebugText(const Site::TrackerInfo& info);

    explicit KXSiteDataStorage(UserPersistentStore& store) : store_(store) {}

protected:
    std::optional<Site::TrackerInfo> loadTracker() const override;
    void saveTracker(const Site::TrackerInfo& info) override;
    void deleteTracker() override;
    std::optional<Site::UserInfo> loadUser() const override;
    void saveUser(const Site::UserInfo& info) override;
    void deleteUser() override;

private:
    UserPersistentStore& store_;
};
