#pragma once
// A site data storage in memory that records every write ("save WIRE IP",
// "delete tracker", "save user ID", "delete user"), on which thread it ran,
// and can hold writes at a gate until the test opens it.

#include "common/ClientCommon/Music/Engine/SiteDataStorage.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

class FakeSiteDataStorage : public Music::SiteDataStorage {
public:
    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::thread::id> writerThreads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    // Waits (at most a minute) until COUNT writes were made; answers whether they were.
    bool waitForEvents(std::size_t count) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return events_.size() >= count; });
    }
    void closeGate() {
        std::lock_guard<std::mutex> lock(mutex_);
        gateOpen_ = false;
    }
    void openGate() {
        std::lock_guard<std::mutex> lock(mutex_);
        gateOpen_ = true;
        changed_.notify_all();
    }

protected:
    std::optional<Site::TrackerInfo> loadTracker() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return tracker_;
    }
    void saveTracker(const Site::TrackerInfo& info) override {
        record("save " + info.data.wireId + " " + info.data.ipAddress, [&] { tracker_ = info; });
    }
    void deleteTracker() override {
        record("delete tracker", [&] { tracker_.reset(); });
    }
    std::optional<Site::UserInfo> loadUser() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return user_;
    }
    void saveUser(const Site::UserInfo& info) override {
        record("save user " + info.userId, [&] { user_ = info; });
    }
    void deleteUser() override {
        record("delete user", [&] { user_.reset(); });
    }

private:
    template <class F>
    void record(const std::string& event, F&& apply) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::minutes(1), [&] { return gateOpen_; });
        apply();
        events_.push_back(event);
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool gateOpen_ = true;
    std::optional<Site::TrackerInfo> tracker_;
    std::optional<Site::UserInfo> user_;
    std::vector<std::string> events_;
    std::vector<std::thread::id> threads_;
};

}  // namespace enginetest
