/*
 * Keeps two maps in step under one mutex: handle to TLS context, and context to key. Registration
 * goes in by handle, lookup comes by context, and the handle map exists so that a handle can
 * withdraw a key without knowing its context.
 */
#include "platform/net/PskRegistry.h"

namespace platform::net {

PskRegistry& PskRegistry::shared() {
    // Never destroyed: transfers on pool threads may still look keys up at exit.
    static PskRegistry* registry = new PskRegistry;
    return *registry;
}

void PskRegistry::registerHandle(const void* handle, const void* context, PresharedKey key) {
    if (!handle) return;
    std::lock_guard lock(mutex_);
    dropLocked(handle);
    if (!context || key.hex.empty()) return;
    handleToContext_[handle] = context;
    contextToKey_[context] = std::move(key);
}

void PskRegistry::unregisterHandle(const void* handle) {
    if (!handle) return;
    std::lock_guard lock(mutex_);
    dropLocked(handle);
}

std::optional<PresharedKey> PskRegistry::findForContext(const void* context) const {
    std::lock_guard lock(mutex_);
    const auto it = contextToKey_.find(context);
    if (it == contextToKey_.end()) return std::nullopt;
    // A copy, so the caller's key stays valid when another thread drops the entry after the
    // unlock.
    return it->second;
}

bool PskRegistry::hasHandle(const void* handle) const {
    std::lock_guard lock(mutex_);
    return handleToContext_.count(handle) != 0;
}

// The caller must hold mutex_, which is not recursive.
void PskRegistry::dropLocked(const void* handle) {
    const auto it = handleToContext_.find(handle);
    if (it == handleToContext_.end()) return;
    contextToKey_.erase(it->second);
    handleToContext_.erase(it);
}

}  // namespace platform::net
