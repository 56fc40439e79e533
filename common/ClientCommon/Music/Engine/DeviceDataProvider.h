#pragma once
// The engine's latest picture of one watch (its playlists and its storage)
// and the listeners told whenever a new picture replaces the old one.
//
// Guarantees:
// - A DeviceData is immutable once made and shared as a pointer to const.
// - Thread. Any thread may call any method. setDeviceData() calls the
//   listeners on the publishing thread (the device's run-loop thread), one
//   after the other in set order, with the provider's recursive mutex held:
//   a listener may call getDeviceData() and (un)register listeners inside
//   onDataChanged(), but must not wait for another thread that needs the
//   provider. The listeners notified are those registered when the
//   publication began.
// - Publishing the very object already current (two nulls included) notifies
//   nobody; any other object, even with equal contents, notifies every
//   listener once.
// - Listeners are held (shared) while registered; each object is registered
//   at most once. Null listeners are ignored.
// - Only the services publish: they hold the provider as a
//   MutableDeviceDataProvider; readers get it as a DeviceDataProvider.
// - Nothing is thrown beyond std::bad_alloc and what a listener throws.

#include "common/ClientCommon/Music/Engine/Playlist.h"
#include "common/ClientCommon/Music/Engine/TrackerStorageManager.h"

#include <memory>
#include <mutex>
#include <set>

namespace Music {

class DeviceData {
public:
    // A new picture holding a copy of PLAYLISTS and STORAGE (may be null).
    static std::shared_ptr<const DeviceData> create(const RemotePlaylistsCollection& playlists, StorageInfoPtr storage);

    const RemotePlaylistsCollection& getPlaylists() const { return playlists; }
    const StorageInfoPtr& getStorageInfo() const { return storage; }

    DeviceData(const RemotePlaylistsCollection& playlists, StorageInfoPtr storage);

    // The playlists on the watch, by playlist id.
    const RemotePlaylistsCollection playlists;
    // The watch's storage; null when unknown.
    const StorageInfoPtr storage;
};

using DeviceDataPtr = std::shared_ptr<const DeviceData>;

class DeviceDataProvider : public std::enable_shared_from_this<DeviceDataProvider> {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onDataChanged(const std::shared_ptr<DeviceDataProvider>& provider) = 0;
    };

    virtual ~DeviceDataProvider() = default;

    // The current picture; null before the first publication.
    DeviceDataPtr getDeviceData() const;
    void registerListener(const std::shared_ptr<Listener>& listener);
    void unregisterListener(const std::shared_ptr<Listener>& listener);

protected:
    DeviceDataProvider() = default;
    DeviceDataProvider(const DeviceDataProvider&) = delete;
    DeviceDataProvider& operator=(const DeviceDataProvider&) = delete;

    void setDeviceData(const DeviceDataPtr& data);

private:
    mutable std::recursive_mutex mutex_;
    DeviceDataPtr data_;
    std::set<std::shared_ptr<Listener>> listeners_;
};

// The provider as the services hold it: the one that may publish.
class MutableDeviceDataProvider : public DeviceDataProvider {
public:
    static std::shared_ptr<MutableDeviceDataProvider> createPtr() {
        return std::make_shared<MutableDeviceDataProvider>();
    }

    using DeviceDataProvider::setDeviceData;

    MutableDeviceDataProvider() = default;
};

}  // namespace Music
