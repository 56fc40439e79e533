#pragma once
// The process-wide table of pre-shared keys by libcurl handle and TLS context
// that the TLS handshake reads its key from (platform::net::PskRegistry).
// Thread-safe: one lock guards it. Registering a handle again replaces its
// earlier entry; a session drops its handle's entry when it closes its
// sockets and when it is released.

#include <optional>
#include <string>

class KXCurlSessionPSKStorage {
public:
    static KXCurlSessionPSKStorage& sharedStorage();

    // Identity sent with every key of this client.
    static constexpr const char* kIdentity = "ekcbchjd_vojlx";

    void registerCurlHandleWithSSLContextPSK(const void* handle, const void* sslContext, const std::string& psk);
    void unregisterCurlHandle(const void* handle);
    std::optional<std::string> findPSKForSSLContext(const void* sslContext) const;
};
