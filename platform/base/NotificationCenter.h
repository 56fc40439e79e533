#pragma once
// Named notifications inside one process. post() calls every observer of the
// name synchronously on the posting thread, in the order they were added;
// observers may add or remove observers from inside a call.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by address only
    std::map<std::string, std::string> userInfo;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = unsigned long;

    static NotificationCenter& defaultCenter();

    // OBJECT, when given, limits the observer to that sender's notifications.
    Token addObserver(const std::string& name, Observer observer, const void* object = nullptr);
    void removeObserver(Token token);
    void post(const Notification& notification);
    void post(const std::string& name, const void* object = nullptr) { post(Notification{name, object, {}}); }

private:
    struct Entry {
        Token token;
        std::string name;
        const void* object;
        std::shared_ptr<Observer> observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace platform
