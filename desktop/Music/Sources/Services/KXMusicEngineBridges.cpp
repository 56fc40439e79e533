#include "desktop/Music/Sources/Services/KXMusicEngineBridges.h"

#include <utility>

#include "platform/base/EventLoop.h"

namespace {

// The one way every bridge reports: REPORT (which holds its own copies of the
// engine's arguments) is posted to the main loop and returns to the engine at
// once. On the main loop it is handed the bridge's current target (its
// delegate, read there and then), unless the engine listener is gone or has
// no target any more. Posts of one listener are made under the engine's lock,
// so the main loop runs them in the engine's order.
template <class Internal, class Report>
void postReport(const Internal& internal, Report report) {
    platform::EventLoop::main().post([weak = internal.weak_from_this(), report = std::move(report)] {
        const auto self = weak.lock();  // held while the target runs: the owner may go inside
        if (!self) return;
        if (auto* target = self->target()) report(*target);
    });
}

// The owners' registration, shared by the three owner classes. ATTACH adds the
// engine listener to the service or device and answers whether it took it;
// DETACH takes it off again.
template <class Internal, class Source, class Delegate, class Attach, class Detach>
bool registerBridge(std::shared_ptr<Internal>& internal, std::shared_ptr<Source>& held,
                    const std::shared_ptr<Source>& source, Delegate* delegate, Attach attach, Detach detach);

template <class Internal, class Source, class Detach>
void unregisterBridge(std::shared_ptr<Internal>& internal, std::shared_ptr<Source>& held, Detach detach) {
    if (held) {
        if (internal) detach(*held, internal);
        held.reset();
    }
    if (internal) {
        internal->delegate = nullptr;  // reports still in flight, or made late by the engine, reach nobody
        internal.reset();
    }
}

template <class Internal, class Source, class Delegate, class Attach, class Detach>
bool registerBridge(std::shared_ptr<Internal>& internal, std::shared_ptr<Source>& held,
                    const std::shared_ptr<Source>& source, Delegate* delegate, Attach attach, Detach detach) {
    if (!source || !delegate) {
        unregisterBridge(internal, held, detach);
        return false;
    }
    if (source == held && internal) {
        internal->delegate = delegate;
        return true;
    }
    unregisterBridge(internal, held, detach);
    auto fresh = std::make_shared<Internal>();
    fresh->delegate = delegate;
    if (!attach(*source, fresh)) return false;
    internal = std::move(fresh);
    held = source;
    return true;
}

// The services take every listener.
constexpr auto attachToService = [](auto& service, const auto& listener) {
    service.registerListener(listener);
    return true;
};
constexpr auto detachFromEngine = [](auto& source, const auto& listener) { source.unregisterListener(listener); };

}  // namespace

// ---- the sync service's reports ---------------------------------------------

class KXMusicSyncServiceListener::Internal : public Music::SyncServiceListener,
                                             public std::enable_shared_from_this<Internal> {
public:
    using Service = std::shared_ptr<Music::SyncService>;
    using Operation = std::shared_ptr<Music::SyncServiceOperation>;

    KXMusicSyncServiceListenerDelegate* target() const { return delegate; }

    void onStateChanged(const std::shared_ptr<Music::Service>& service, Music::Service::State from,
                        Music::Service::State to) override {
        postReport(*this, [service = std::dynamic_pointer_cast<Music::SyncService>(service), from, to](auto& d) {
            d.musicSyncServiceDidChangeState(service, from, to);
        });
    }
    void onOperationStarted(const Service& service, const Operation& operation) override {
        postReport(*this, [service, operation](auto& d) { d.musicSyncServiceDidStartOperation(service, operation); });
    }
    void onOperationFinished(const Service& service, const Operation& operation) override {
        postReport(*this, [service, operation](auto& d) { d.musicSyncServiceDidFinishOperation(service, operation); });
    }
    void onPendingOperationsChanged(const Service& service) override {
        postReport(*this, [service](auto& d) { d.musicSyncServiceDidChangePendingOperations(service); });
    }

    KXMusicSyncServiceListenerDelegate* delegate = nullptr;  // main thread only
};

KXMusicSyncServiceListener::KXMusicSyncServiceListener() = default;
KXMusicSyncServiceListener::~KXMusicSyncServiceListener() { unregister(); }

bool KXMusicSyncServiceListener::registerForService(const std::shared_ptr<Music::SyncService>& service,
                                                    KXMusicSyncServiceListenerDelegate* delegate) {
    return registerBridge(internal_, service_, service, delegate, attachToService, detachFromEngine);
}

void KXMusicSyncServiceListener::unregister() { unregisterBridge(internal_, service_, detachFromEngine); }
std::shared_ptr<Music::SyncService> KXMusicSyncServiceListener::service() const { return service_; }
bool KXMusicSyncServiceListener::isRegistered() const { return service_ != nullptr; }

// ---- the refresh service's reports ------------------------------------------

class KXMusicRefreshServiceListener::Internal : public Music::BaseServiceListener,
                                                public std::enable_shared_from_this<Internal> {
public:
    KXMusicRefreshServiceListenerDelegate* target() const { return delegate; }

    // The status is read here, on the engine's thread, so that it belongs to
    // this very change.
    void onStateChanged(const std::shared_ptr<Music::Service>& service, Music::Service::State from,
                        Music::Service::State to) override {
        auto refresh = std::dynamic_pointer_cast<Music::RefreshService>(service);
        Music::RefreshService::Status status;
        if (refresh) status = refresh->getStatus();
        postReport(*this, [refresh = std::move(refresh), from, to, status = std::move(status)](auto& d) {
            d.musicRefreshServiceDidChangeState(refresh, from, to, status);
        });
    }

    KXMusicRefreshServiceListenerDelegate* delegate = nullptr;  // main thread only
};

KXMusicRefreshServiceListener::KXMusicRefreshServiceListener() = default;
KXMusicRefreshServiceListener::~KXMusicRefreshServiceListener() { unregister(); }

bool KXMusicRefreshServiceListener::registerForService(const std::shared_ptr<Music::RefreshService>& service,
                                                       KXMusicRefreshServiceListenerDelegate* delegate) {
    return registerBridge(internal_, service_, service, delegate, attachToService, detachFromEngine);
}

void KXMusicRefreshServiceListener::unregister() { unregisterBridge(internal_, service_, detachFromEngine); }
std::shared_ptr<Music::RefreshService> KXMusicRefreshServiceListener::service() const { return service_; }
bool KXMusicRefreshServiceListener::isRegistered() const { return service_ != nullptr; }

// ---- the device's connection status -----------------------------------------

class KXMusicDeviceListener::Internal : public Music::KorvexMusicDevice::Listener,
                                        public std::enable_shared_from_this<Internal> {
public:
    KXMusicDeviceListenerDelegate* target() const { return delegate; }

    void onConnectionStatusChanged(const std::shared_ptr<Music::KorvexMusicDevice>& device,
                                   Music::ConnectionStatus from, Music::ConnectionStatus to) override {
        postReport(*this, [device, from, to](auto& d) { d.musicDeviceDidChangeConnectionStatus(device, from, to); });
    }

    KXMusicDeviceListenerDelegate* delegate = nullptr;  // main thread only
};

KXMusicDeviceListener::KXMusicDeviceListener() = default;
KXMusicDeviceListener::~KXMusicDeviceListener() { unregister(); }

bool KXMusicDeviceListener::registerForDevice(const std::shared_ptr<Music::KorvexMusicDevice>& device,
                                              KXMusicDeviceListenerDelegate* delegate) {
    // A terminated device refuses the listener: the bridge stays unregistered.
    const auto attach = [](Music::KorvexMusicDevice& source, const std::shared_ptr<Internal>& listener) {
        return source.registerListener(listener);
    };
    return registerBridge(internal_, device_, device, delegate, attach, detachFromEngine);
}

void KXMusicDeviceListener::unregister() { unregisterBridge(internal_, device_, detachFromEngine); }
std::shared_ptr<Music::KorvexMusicDevice> KXMusicDeviceListener::device() const { return device_; }
bool KXMusicDeviceListener::isRegistered() const { return device_ != nullptr; }

// ---- the device data provider's reports ---------------------------------------

std::shared_ptr<KXDeviceDataProviderInternalListener> KXDeviceDataProviderInternalListener::create(
    Receiver setCurrentData) {
    return std::shared_ptr<KXDeviceDataProviderInternalListener>(
        new KXDeviceDataProviderInternalListener(std::move(setCurrentData)));
}

void KXDeviceDataProviderInternalListener::detach() { receiver_ = nullptr; }

const KXDeviceDataProviderInternalListener::Receiver* KXDeviceDataProviderInternalListener::target() const {
    return receiver_ ? &receiver_ : nullptr;
}

// Only the provider travels: the data is read on the main loop, so that the
// receiver gets the newest picture.
void KXDeviceDataProviderInternalListener::onDataChanged(const std::shared_ptr<Music::DeviceDataProvider>& provider) {
    postReport(*this, [provider](const Receiver& receiver) {
        // A copy: the receiver may detach (and so drop itself) while it runs.
        const Receiver call = receiver;
        call(provider ? provider->getDeviceData() : nullptr);
    });
}
