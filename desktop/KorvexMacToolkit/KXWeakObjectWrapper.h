#pragma once
// Lets an object sit in a set without being owned by it (listener and
// delegate sets). The wrapper keeps the object's address and the hash taken
// when it was made; it never touches the object itself, so the owner of the
// set only has to remove the wrapper before the object goes away.

#include <cstddef>
#include <functional>

template <typename T>
class KXWeakObjectWrapper {
public:
    static KXWeakObjectWrapper wrapperForObject(T* object) { return KXWeakObjectWrapper(object); }

    explicit KXWeakObjectWrapper(T* object) : object_(object), hash_(std::hash<const T*>()(object)) {}

    T* object() const { return object_; }
    size_t hash() const { return hash_; }

    // The same object.
    bool isEqual(const KXWeakObjectWrapper& other) const { return object_ == other.object_; }
    bool operator==(const KXWeakObjectWrapper& other) const { return isEqual(other); }

private:
    T* object_;
    size_t hash_;
};

template <typename T>
struct std::hash<KXWeakObjectWrapper<T>> {
    size_t operator()(const KXWeakObjectWrapper<T>& wrapper) const { return wrapper.hash(); }
};
