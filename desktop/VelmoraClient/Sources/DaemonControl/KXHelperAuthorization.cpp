/*
 * Builds the form that names the calling process and converts it to and from its fixed 32-byte
 * layout. Integers are written byte by byte, so the layout does not depend on the machine's byte
 * order.
 */
#include "desktop/VelmoraClient/Sources/DaemonControl/KXHelperAuthorization.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"

namespace {

constexpr uint8_t kMagic[4] = {'K', 'X', 'A', '1'};

// Lowest byte first: 0x1234 in 4 bytes becomes 34 12 00 00. getLittleEndian() starts from the last
// byte to undo this.
void putLittleEndian(uint8_t* out, unsigned long long value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

unsigned long long getLittleEndian(const uint8_t* in, int bytes) {
    unsigned long long value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

}  // namespace

std::optional<KXHelperAuthorizationForm> KXHelperAuthorizationForm::forCurrentProcess() {
    KXHelperAuthorizationForm form;
    form.pid = ::getpid();
    auto start = KXRunningProcessHelper::startTime(form.pid);
    if (!start) return std::nullopt;
    form.startTime = *start;
    size_t filled = 0;
    // getrandom() may be interrupted or return fewer bytes than asked, so the loop goes on until
    // the token is full.
    while (filled < form.token.size()) {
        ssize_t n = ::getrandom(form.token.data() + filled, form.token.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        filled += static_cast<size_t>(n);
    }
    return form;
}

std::array<uint8_t, KXHelperAuthorizationForm::kSize> KXHelperAuthorizationForm::externalForm() const {
    std::array<uint8_t, kSize> out{};
    std::memcpy(out.data(), kMagic, 4);
    putLittleEndian(out.data() + 4, static_cast<uint32_t>(pid), 4);
    putLittleEndian(out.data() + 8, startTime, 8);
    std::memcpy(out.data() + 16, token.data(), token.size());
    return out;
}

std::optional<KXHelperAuthorizationForm> KXHelperAuthorizationForm::fromExternalForm(const uint8_t* bytes,
                                                                                     size_t length) {
    // The length is tested before the magic is read; bytes after the first 32 are ignored.
    if (!bytes || length < kSize || std::memcmp(bytes, kMagic, 4) != 0) return std::nullopt;
    KXHelperAuthorizationForm form;
    unsigned long long pid = getLittleEndian(bytes + 4, 4);
    // Zero names no process, and the upper bound keeps the value positive when cast to pid_t.
    if (pid == 0 || pid > 0x3fffffff) return std::nullopt;
    form.pid = static_cast<pid_t>(pid);
    form.startTime = getLittleEndian(bytes + 8, 8);
    std::memcpy(form.token.data(), bytes + 16, form.token.size());
    return form;
}
