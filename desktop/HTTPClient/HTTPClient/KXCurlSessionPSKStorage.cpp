/*
 * Passes each key operation on to the process's shared PskRegistry and keeps no entries itself, so
 * it has no state of its own to guard.
 */
#include "desktop/HTTPClient/HTTPClient/KXCurlSessionPSKStorage.h"

#include "platform/net/PskRegistry.h"

KXCurlSessionPSKStorage& KXCurlSessionPSKStorage::sharedStorage() {
    static KXCurlSessionPSKStorage storage;
    return storage;
}

void KXCurlSessionPSKStorage::registerCurlHandleWithSSLContextPSK(const void* handle, const void* sslContext,
                                                                  const std::string& psk) {
    platform::net::PskRegistry::shared().registerHandle(handle, sslContext, {psk, kIdentity});
}

void KXCurlSessionPSKStorage::unregisterCurlHandle(const void* handle) {
    platform::net::PskRegistry::shared().unregisterHandle(handle);
}

// Gives back only the key's hex text, without the identity stored beside it; a context with no
// entry gives nullopt.
std::optional<std::string> KXCurlSessionPSKStorage::findPSKForSSLContext(const void* sslContext) const {
    const auto key = platform::net::PskRegistry::shared().findForContext(sslContext);
    if (!key) return std::nullopt;
    return key->hex;
}
