#pragma once
// A bounded in-memory cache of the artwork provider: at most `limit` entries
// (each costs 1); storing beyond the limit evicts the least recently used
// entry. A look-up or a store makes an entry the most recently used.
//
// Guarantees: not thread-safe; its owner guards it with a lock. Memory is
// bounded by the limit times the size of an entry. A limit of 0 counts as 1.

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

template <class Value>
class KXArtworkCache {
public:
    explicit KXArtworkCache(std::size_t limit) : limit_(limit ? limit : 1) {}

    std::optional<Value> objectForKey(const std::string& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
    }

    void setObject(const std::string& key, Value value) {
        if (const auto found = index_.find(key); found != index_.end()) {
            found->second->second = std::move(value);
            entries_.splice(entries_.begin(), entries_, found->second);
            return;
        }
        entries_.emplace_front(key, std::move(value));
        index_.emplace(key, entries_.begin());
        while (entries_.size() > limit_) {
            index_.erase(entries_.back().first);
            entries_.pop_back();
        }
    }

    std::size_t count() const { return entries_.size(); }
    std::size_t limit() const { return limit_; }

private:
    using Entries = std::list<std::pair<std::string, Value>>;
    std::size_t limit_;
    Entries entries_;
    std::unordered_map<std::string, typename Entries::iterator> index_;
};
