/*
 * Turns the login's tracker and user records into text and back, with one persistent key for each.
 * Loading tells a missing record from one that is present, and callers rely on it: the login
 * manager makes a tracker current only when one comes back. Saving goes through one helper that
 * logs a failed write.
 */
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"

#include "common/ClientCommon/PasswordStripper.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"

namespace {

constexpr const char* kClassName = "KXSiteDataStorage";

// The value stays out of the log, as a serialized tracker may hold the pre-shared key.
void store(UserPersistentStore& store, const char* key, const std::string& value) {
    if (!store.storePersistentValue(key, value)) KXLogError("[%s] could not store %s", kClassName, key);
}

}  // namespace

std::shared_ptr<KXSiteDataStorage> KXSiteDataStorage::createPtr() {
    return createPtr(UserPersistentStore::sharedPersistentStore());
}

std::shared_ptr<KXSiteDataStorage> KXSiteDataStorage::createPtr(UserPersistentStore& store) {
    return std::make_shared<KXSiteDataStorage>(store);
}

// The login manager uses this for its own log lines too, so the masking of the key is kept in one
// place.
std::string KXSiteDataStorage::trackerDebugText(const Site::TrackerInfo& info) {
    const auto& d = info.data;
    return "version=" + d.version + ", deviceId=" + d.deviceId + ", wireId=" + d.wireId + ", ip=" + d.ipAddress +
           ", ssid=" + d.ssid + ", psk=" + VelmoraClientCommon::maskedPSK(d.psk);
}

std::optional<Site::TrackerInfo> KXSiteDataStorage::loadTracker() const {
    const std::string text = store_.readPersistent(kTrackerInfo);
    if (text.empty()) return std::nullopt;
    Site::TrackerInfo info;
    info.deserialize(text);
    return info;
}

void KXSiteDataStorage::saveTracker(const Site::TrackerInfo& info) {
    KXLogInfo("[%s] save tracker: %s", kClassName, trackerDebugText(info).c_str());
    store(store_, kTrackerInfo, info.serialize());
}

void KXSiteDataStorage::deleteTracker() {
    KXLogInfo("[%s] delete tracker", kClassName);
    store_.deletePersistent(kTrackerInfo);
}

std::optional<Site::UserInfo> KXSiteDataStorage::loadUser() const {
    const std::string text = store_.readPersistent(kUserInfo);
    if (text.empty()) return std::nullopt;
    Site::UserInfo info;
    info.deserialize(text);
    return info;
}

void KXSiteDataStorage::saveUser(const Site::UserInfo& info) { store(store_, kUserInfo, info.serialize()); }

void KXSiteDataStorage::deleteUser() { store_.deletePersistent(kUserInfo); }
