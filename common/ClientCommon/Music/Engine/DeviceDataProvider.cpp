/*
 * Holds one snapshot pointer behind a recursive mutex and swaps it on publication, calling the
 * listeners while the lock is still held.
 */
#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"

#include <utility>

namespace Music {

DeviceData::DeviceData(const RemotePlaylistsCollection& playlists, StorageInfoPtr storage)
    : playlists(playlists), storage(std::move(storage)) {}

std::shared_ptr<const DeviceData> DeviceData::create(const RemotePlaylistsCollection& playlists,
                                                     StorageInfoPtr storage) {
    return std::make_shared<const DeviceData>(playlists, std::move(storage));
}

DeviceDataPtr DeviceDataProvider::getDeviceData() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return data_;
}

void DeviceDataProvider::registerListener(const std::shared_ptr<Listener>& listener) {
    if (!listener) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    listeners_.insert(listener);
}

void DeviceDataProvider::unregisterListener(const std::shared_ptr<Listener>& listener) {
    if (!listener) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    listeners_.erase(listener);
}

void DeviceDataProvider::setDeviceData(const DeviceDataPtr& data) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (data == data_) return;
    data_ = data;
    // The loop walks a copy because a listener may unregister itself inside its callback, and
    // erasing from the walked set would invalidate the iterator. The copy also keeps each listener
    // alive until its call returns.
    const auto listeners = listeners_;
    // Gives null instead of throwing when no shared_ptr owns the provider; the listeners then
    // receive null.
    const auto self = weak_from_this().lock();
    for (const auto& listener : listeners) listener->onDataChanged(self);
}

}  // namespace Music
