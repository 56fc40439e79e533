/*
 * Polls the session bus for an owner of the client's name and passes each answer to a callback,
 * posting a notification when the answer changes. Start() creates a thread and posts
 * DetectorThreadProc() to it, which polls once and then sets a repeating timer on that thread's
 * event loop. A mutex guards starting and stopping, while atomics carry the last answer and the
 * stop request between threads. The process-table scan takes no part in this polling.
 */
#include "desktop/VelmoraClient/VelmoraMenubar/Sources/ClientDetector.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/base/EventLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/session/SessionBusName.h"

const char* const kClientApplicationOpenedNotification = "ClientDetectorClientApplicationOpened";
const char* const kClientApplicationClosedNotification = "ClientDetectorClientApplicationClosed";

namespace {

bool isProcessId(const char* name) {
    if (*name == '\0') return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return std::strcmp(name, "0") != 0;
}

// The executable of the process at DIR (a /proc/PID folder), empty when it
// cannot be read (ended, another user's, a kernel thread).
std::string executablePath(const std::string& dir) {
    char path[4096];
    ssize_t n = readlink((dir + "/exe").c_str(), path, sizeof path);
    // readlink() adds no terminator and cuts long targets silently, so a completely full buffer
    // counts as unreadable.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof path)) return {};
    return std::string(path, static_cast<size_t>(n));
}

bool isClientExecutable(const std::string& path) {
    // The leading slash makes the whole last path component match: "/opt/VelmoraClient" passes,
    // "/opt/MyVelmoraClient" does not.
    const std::string name = std::string("/") + ClientDetector::kClientExecutableName;
    return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0;
}

}  // namespace

ClientDetector::ClientDetector(std::chrono::milliseconds interval) : interval_(interval) {}

ClientDetector::~ClientDetector() { Stop(); }

bool ClientDetector::ClientExistAs(const std::string& busName) {
    return platform::sessionBusNameOwner(busName).has_value();
}

bool ClientDetector::ClientExistIn(const std::string& procRoot) {
    DIR* dir = opendir(procRoot.c_str());
    if (!dir) return false;
    bool found = false;
    while (!found) {
        dirent* entry = readdir(dir);
        if (!entry) break;
        if (!isProcessId(entry->d_name)) continue;
        const std::string processDir = procRoot + "/" + entry->d_name;
        struct stat info {};
        // A process may end between readdir() and stat(); the failed stat() just skips it.
        if (::stat(processDir.c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
        found = isClientExecutable(executablePath(processDir));
    }
    closedir(dir);
    return found;
}

void ClientDetector::Start(Callback callback) {
    std::lock_guard<std::mutex> lock(startStopMutex);
    if (isStarted) return;
    clientDetectedCallback = std::move(callback);
    // Each run gets its own flag, so resetting it here cannot revive a timer callback that holds
    // an earlier run's flag.
    stopping_ = std::make_shared<std::atomic<bool>>(false);
    detectorThread = std::make_unique<platform::Thread>("ClientDetector");
    detectorThread->post([this] { DetectorThreadProc(); });
    isStarted = true;
}

void ClientDetector::Stop() {
    std::unique_ptr<platform::Thread> thread;
    {
        std::lock_guard<std::mutex> lock(startStopMutex);
        if (!isStarted) return;
        stopping_->store(true);
        // Moving the thread out lets the join happen after the mutex is released; a callback
        // calling IsStarted() meanwhile would otherwise deadlock with it.
        thread = std::move(detectorThread);
        isStarted = false;
    }
    thread.reset();  // ends the loop (its pending timer with it) and joins
    // Reset only after the join, since a poll still running could set it again.
    isClientOpened.store(false);
}

bool ClientDetector::IsStarted() const {
    std::lock_guard<std::mutex> lock(startStopMutex);
    return isStarted;
}

void ClientDetector::DetectorThreadProc() {
    poll();
    auto stopping = stopping_;
    platform::EventLoop::current().addTimer(interval_, [this, stopping] {
        if (stopping->load()) return false;
        poll();
        return !stopping->load();
    });
}

void ClientDetector::poll() {
    const bool opened = ClientExistAs(clientBusName_);
    if (opened != isClientOpened.load()) {
        // Stored before posting, so observers calling IsClientOpened() see the new answer.
        isClientOpened.store(opened);
        platform::NotificationCenter::defaultCenter().post(opened ? kClientApplicationOpenedNotification
                                                                  : kClientApplicationClosedNotification);
    }
    if (clientDetectedCallback) clientDetectedCallback(opened);
}
