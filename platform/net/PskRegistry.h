#pragma once
// The pre-shared keys of running TLS connections. When libcurl makes a TLS
// context for a transfer that carries a key, the transfer registers (handle,
// context, key); OpenSSL's PSK client callback then finds the key by the
// connection's context.
//
// Guarantees:
// - One process-wide registry; every member may be called from any thread
//   (one lock guards it).
// - A handle has at most one registration: registering it again first drops
//   its earlier one (context entry included); a context registered again is
//   mapped to its newest key. Null handles are ignored; a null context or an
//   empty key only drops the handle's earlier registration.
// - An HttpHandle drops its registration when it closes its connections and
//   when it is destroyed, so no key outlives its context's owner.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform::net {

struct PresharedKey {
    std::string hex;       // key text, hexadecimal
    std::string identity;  // sent to the server
};

class PskRegistry {
public:
    static PskRegistry& shared();

    void registerHandle(const void* handle, const void* context, PresharedKey key);
    void unregisterHandle(const void* handle);
    std::optional<PresharedKey> findForContext(const void* context) const;
    bool hasHandle(const void* handle) const;

private:
    void dropLocked(const void* handle);

    mutable std::mutex mutex_;
    std::map<const void*, const void*> handleToContext_;
    std::map<const void*, PresharedKey> contextToKey_;
};

}  // namespace platform::net
