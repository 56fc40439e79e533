/*
 * Keeps a list of observers and calls the matching ones on the thread that posts. The mutex guards
 * the list but is not held during a call, so an observer may add, remove or post without deadlock.
 */
#include "platform/base/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Observer observer,
                                                          const void* object) {
    std::lock_guard lock(mutex_);
    const Token token = next_++;
    entries_.push_back({token, name, object, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        // An observer registered with a null object hears the name from every sender.
        for (const Entry& e : entries_)
            if (e.name == notification.name && (!e.object || e.object == notification.object))
                targets.emplace_back(e.token, e.observer);
    }
    for (auto& [token, observer] : targets) {
        bool stillThere;
        {
            std::lock_guard lock(mutex_);
            // Looked up again before each call, so an observer removed by an earlier one in this
            // post is skipped.
            stillThere =
                std::any_of(entries_.begin(), entries_.end(), [t = token](const Entry& e) { return e.token == t; });
        }
        if (stillThere) (*observer)(notification);
    }
}

}  // namespace platform
