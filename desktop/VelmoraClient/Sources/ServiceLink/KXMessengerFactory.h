#pragma once
// Where every service session gets its connection.
//
// Guarantees:
// - messengerForCurrentConfig() answers a messenger, without delegate, on a
//   new connection to the service socket (platform::Paths::serviceSocketPath()),
//   only while the service runs; otherwise null, without trying to connect.
//   The messenger lives on the calling thread's loop.
// - The service counts as running only while its socket is in place and a
//   process of the service's user accepts on it (KXDaemonController::
//   isDaemonRunning(), from the socket's peer credentials, never a process
//   name). The answer of one look serves for kServiceCheckLifetime, as long
//   as the socket stays the same file: a service that starts (and so makes
//   its socket anew) is seen at once, and a service that vanishes is noticed
//   at the next call that cannot connect, or when its socket goes. A service
//   that left its socket behind when it died costs one look per
//   kServiceCheckLifetime, not one per caller.
// - Safe from any thread; looks happen one at a time.

#include <chrono>
#include <functional>
#include <memory>

class KXMessenger;

class KXMessengerFactory {
public:
    static constexpr std::chrono::milliseconds kServiceCheckLifetime{1000};

    using RunningCheck = std::function<bool()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    KXMessengerFactory() = delete;
    static std::shared_ptr<KXMessenger> messengerForCurrentConfig();

    // For tests: the look for the service process (KXDaemonController::
    // isDaemonRunning() by default) and the clock the answers age by
    // (std::chrono::steady_clock). Empty functions restore the defaults; any
    // answer kept so far is dropped.
    static void setServiceCheckForTesting(RunningCheck check, Clock clock);
};
