#pragma once
// Bridges from the music engine's reports to the main thread.
//
// The engine tells its listeners on the thread of the change (the watch's
// worker, a tear-down thread, the caller's thread), holding the reporting
// object's lock. Each bridge here is one engine listener that posts the report
// to the main loop and returns at once (the service and device bridges copy
// the report; the data provider's bridge reads the provider's current data on
// the main loop); there the report goes to the bridge's delegate, unless the
// bridge was unregistered or re-registered meanwhile.
//
// Guarantees:
// - Owners (the four bridge classes) are used only on the main thread.
//   Delegates are not retained and hear every report on the main loop, never
//   inside an engine call and never inside register/unregister.
// - The engine side takes no lock, calls nothing of ours and only posts.
// - Reports of one bridge reach the delegate in the order the engine made
//   them.
// - A report made before unregister() (or before a registration on another
//   service or device) reaches nobody, also when it is still in flight.
//   Registering the same service or device again only replaces the delegate;
//   later reports (and those in flight) go to the new one.
// - An owner may be destroyed at any time, also inside its delegate's call:
//   destruction unregisters.

#include <functional>
#include <memory>

#include "common/ClientCommon/Music/Engine/DeviceDataProvider.h"
#include "common/ClientCommon/Music/Engine/KorvexMusicDevice.h"
#include "common/ClientCommon/Music/Engine/RefreshService.h"
#include "common/ClientCommon/Music/Engine/Service.h"
#include "common/ClientCommon/Music/Engine/SyncService.h"
#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"

// ---- the sync service's reports ---------------------------------------------

class KXMusicSyncServiceListenerDelegate {
public:
    virtual ~KXMusicSyncServiceListenerDelegate() = default;
    virtual void musicSyncServiceDidChangeState(const std::shared_ptr<Music::SyncService>& service,
                                                Music::Service::State from, Music::Service::State to) = 0;
    virtual void musicSyncServiceDidStartOperation(const std::shared_ptr<Music::SyncService>& service,
                                                   const std::shared_ptr<Music::SyncServiceOperation>& operation) = 0;
    virtual void musicSyncServiceDidFinishOperation(const std::shared_ptr<Music::SyncService>& service,
                                                    const std::shared_ptr<Music::SyncServiceOperation>& operation) = 0;
    virtual void musicSyncServiceDidChangePendingOperations(const std::shared_ptr<Music::SyncService>& service) = 0;
};

class KXMusicSyncServiceListener {
public:
    KXMusicSyncServiceListener();
    ~KXMusicSyncServiceListener();
    KXMusicSyncServiceListener(const KXMusicSyncServiceListener&) = delete;
    KXMusicSyncServiceListener& operator=(const KXMusicSyncServiceListener&) = delete;

    // Null service or delegate: unregisters, false. The service already held:
    // only the delegate changes, true. Another one: unregisters, then
    // registers a new engine listener on SERVICE, true.
    bool registerForService(const std::shared_ptr<Music::SyncService>& service,
                            KXMusicSyncServiceListenerDelegate* delegate);
    void unregister();
    std::shared_ptr<Music::SyncService> service() const;
    bool isRegistered() const;

private:
    class Internal;
    std::shared_ptr<Internal> internal_;
    std::shared_ptr<Music::SyncService> service_;
};

// ---- the refresh service's reports ------------------------------------------

class KXMusicRefreshServiceListenerDelegate {
public:
    virtual ~KXMusicRefreshServiceListenerDelegate() = default;
    // STATUS was read on the engine's thread inside the report.
    virtual void musicRefreshServiceDidChangeState(const std::shared_ptr<Music::RefreshService>& service,
                                                   Music::Service::State from, Music::Service::State to,
                                                   const Music::RefreshService::Status& status) = 0;
};

class KXMusicRefreshServiceListener {
public:
    KXMusicRefreshServiceListener();
    ~KXMusicRefreshServiceListener();
    KXMusicRefreshServiceListener(const KXMusicRefreshServiceListener&) = delete;
    KXMusicRefreshServiceListener& operator=(const KXMusicRefreshServiceListener&) = delete;

    bool registerForService(const std::shared_ptr<Music::RefreshService>& service,
                            KXMusicRefreshServiceListenerDelegate* delegate);
    void unregister();
    std::shared_ptr<Music::RefreshService> service() const;
    bool isRegistered() const;

private:
    class Internal;
    std::shared_ptr<Internal> internal_;
    std::shared_ptr<Music::RefreshService> service_;
};

// ---- the device's connection status -----------------------------------------

class KXMusicDeviceListenerDelegate {
public:
    virtual ~KXMusicDeviceListenerDelegate() = default;
    virtual void musicDeviceDidChangeConnectionStatus(const std::shared_ptr<Music::KorvexMusicDevice>& device,
                                                      Music::ConnectionStatus from, Music::ConnectionStatus to) = 0;
};

class KXMusicDeviceListener {
public:
    KXMusicDeviceListener();
    ~KXMusicDeviceListener();
    KXMusicDeviceListener(const KXMusicDeviceListener&) = delete;
    KXMusicDeviceListener& operator=(const KXMusicDeviceListener&) = delete;

    // As registerForService; a device that refuses the listener (terminated)
    // leaves the bridge unregistered and answers false.
    bool registerForDevice(const std::shared_ptr<Music::KorvexMusicDevice>& device,
                           KXMusicDeviceListenerDelegate* delegate);
    void unregister();
    std::shared_ptr<Music::KorvexMusicDevice> device() const;
    bool isRegistered() const;

private:
    class Internal;
    std::shared_ptr<Internal> internal_;
    std::shared_ptr<Music::KorvexMusicDevice> device_;
};

// ---- the device data provider's reports ---------------------------------------

// Owned by the device data provider (KXMusicDataProvider). On the main loop
// it reads the provider's current data (possibly null) and hands it to
// SETCURRENTDATA; the callback is dropped by detach() and by destruction.
class KXDeviceDataProviderInternalListener : public Music::DeviceDataProvider::Listener,
                                             public std::enable_shared_from_this<KXDeviceDataProviderInternalListener> {
public:
    using Receiver = std::function<void(const Music::DeviceDataPtr&)>;
    static std::shared_ptr<KXDeviceDataProviderInternalListener> create(Receiver setCurrentData);
    void detach();  // main thread; later reports reach nobody
    void onDataChanged(const std::shared_ptr<Music::DeviceDataProvider>& provider) override;
    // Main thread: the receiver while attached, else null.
    const Receiver* target() const;

private:
    explicit KXDeviceDataProviderInternalListener(Receiver receiver) : receiver_(std::move(receiver)) {}
    Receiver receiver_;  // read and written only on the main thread
};
