#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>

#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "platform/base/Paths.h"

namespace {

// Which file the socket path names: a service that binds anew makes a new one.
struct SocketFile {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};

    bool operator==(const SocketFile& other) const {
        return device == other.device && inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<SocketFile> serviceSocketFile() {
    struct stat st {};
    if (::lstat(platform::Paths::serviceSocketPath().c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    return SocketFile{st.st_dev, st.st_ino, st.st_ctim};
}

// The last look for the service, for the socket file it was made
// with.
struct Answer {
    bool running = false;
    SocketFile socket;
    std::chrono::steady_clock::time_point madeAt;
};

struct ServiceCheck {
    std::mutex mutex;
    KXMessengerFactory::RunningCheck check;
    KXMessengerFactory::Clock clock;
    std::optional<Answer> answer;

    bool isRunning(const SocketFile& socket) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto now = clock ? clock() : std::chrono::steady_clock::now();
        if (answer && answer->socket == socket && now - answer->madeAt < KXMessengerFactory::kServiceCheckLifetime)
            return answer->running;
        const bool running = check ? check() : KXDaemonController::isDaemonRunning();
        answer = Answer{running, socket, now};
        return running;
    }

    void forget() {
        std::lock_guard<std::mutex> lock(mutex);
        answer.reset();
    }
};

ServiceCheck& serviceCheck() {
    // Never destroyed: sessions of other threads may ask while the process exits.
    static ServiceCheck* const shared = new ServiceCheck;
    return *shared;
}

}  // namespace

std::shared_ptr<KXMessenger> KXMessengerFactory::messengerForCurrentConfig() {
    // Without its socket the service cannot be reached: no look for the
    // service then.
    const std::optional<SocketFile> socket = serviceSocketFile();
    if (!socket || !serviceCheck().isRunning(*socket)) return nullptr;
    std::shared_ptr<KXMessenger> messenger = KXDaemonController::messenger();
    // A service that ended since the last look: the next caller looks again.
    if (!messenger) serviceCheck().forget();
    return messenger;
}

void KXMessengerFactory::setServiceCheckForTesting(RunningCheck check, Clock clock) {
    ServiceCheck& shared = serviceCheck();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.check = std::move(check);
    shared.clock = std::move(clock);
    shared.answer.reset();
}
