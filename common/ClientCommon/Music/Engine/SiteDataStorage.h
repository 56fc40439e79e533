#pragma once
// Where the music login keeps its records (the current tracker and the
// signed-in user) between runs. The storage itself is abstract: the desktop
// layer implements it over its per-user store.
//
// Guarantees:
// - All access goes through the two scoped companions: a Reader holds the
//   storage's shared lock for its lifetime, a Writer the exclusive lock, so
//   reads may run side by side and a write excludes them. Do not open a
//   Writer while the same thread holds a Reader (or another Writer) on the
//   same storage: the lock is not recursive.
// - A null storage is allowed everywhere: a Reader answers none for both
//   records (it still takes the shared lock of the process-wide
//   STUB_SHARED_MUTEX), a Writer does nothing and takes no lock.
// - deleteAll() deletes the tracker record first, then the user record.
// - Implementations report failures by answering none on load; save and
//   delete failures are theirs to handle. Nothing here throws; an
//   implementation must not throw either.

#include "common/ClientCommon/Site/TrackerInfo.h"
#include "common/ClientCommon/Site/UserInfo.h"

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

namespace Music {

// The lock a Reader takes when it has no storage.
extern std::shared_mutex STUB_SHARED_MUTEX;

class SiteDataStorage {
public:
    class Reader;
    class Writer;

    virtual ~SiteDataStorage() = default;

protected:
    SiteDataStorage() = default;
    SiteDataStorage(const SiteDataStorage&) = delete;
    SiteDataStorage& operator=(const SiteDataStorage&) = delete;

    // Called by Reader and Writer only, with the lock held.
    virtual std::optional<Site::TrackerInfo> loadTracker() const = 0;
    virtual void saveTracker(const Site::TrackerInfo& info) = 0;
    virtual void deleteTracker() = 0;
    virtual std::optional<Site::UserInfo> loadUser() const = 0;
    virtual void saveUser(const Site::UserInfo& info) = 0;
    virtual void deleteUser() = 0;

private:
    mutable std::shared_mutex mutex_;
};

class SiteDataStorage::Reader {
public:
    explicit Reader(std::shared_ptr<const SiteDataStorage> storage);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::optional<Site::TrackerInfo> loadTracker() const;
    std::optional<Site::UserInfo> loadUser() const;

private:
    const std::shared_ptr<const SiteDataStorage> storage_;
    std::shared_lock<std::shared_mutex> lock_;
};

class SiteDataStorage::Writer {
public:
    explicit Writer(std::shared_ptr<SiteDataStorage> storage);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void saveTracker(const Site::TrackerInfo& info);
    void deleteTracker();
    void saveUser(const Site::UserInfo& info);
    void deleteUser();
    // The tracker record, then the user record.
    void deleteAll();

private:
    const std::shared_ptr<SiteDataStorage> storage_;
    std::unique_lock<std::shared_mutex> lock_;
};

}  // namespace Music
