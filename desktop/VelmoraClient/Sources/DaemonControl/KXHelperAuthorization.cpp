#include "desktop/VelmoraClient/Sources/DaemonControl/KXHelperAuthorization.h"

#include <gio/gio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "desktop/VelmoraClient/Sources/DaemonControl/KXDBusConnection.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"
#include "platform/base/SystemLog.h"

namespace {

constexpr uint8_t kMagic[4] = {'K', 'X', 'A', '1'};

void putLittleEndian(uint8_t* out, unsigned long long value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

unsigned long long getLittleEndian(const uint8_t* in, int bytes) {
    unsigned long long value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
    return value;
}

class DBusPolkitAuthority final : public KXPolkitAuthority {
public:
    DBusPolkitAuthority(std::string address, bool peerToPeer)
        : _address(std::move(address)), _peerToPeer(peerToPeer) {}

    bool checkAuthorization(const KXPolkitSubject& subject, const std::string& actionId,
                            bool allowUserInteraction) override {
        std::string error;
        GDBusConnection* connection = KXOpenDBusConnection(_address, _peerToPeer, &error);
        if (!connection) {
            platform::systemLogf(platform::SystemLogPriority::Error, "polkit unreachable: %s", error.c_str());
            return false;
        }
        GVariantBuilder details;
        g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&details, "{sv}", "pid", g_variant_new_uint32(static_cast<guint32>(subject.pid)));
        g_variant_builder_add(&details, "{sv}", "start-time", g_variant_new_uint64(subject.startTime));
        g_variant_builder_add(&details, "{sv}", "uid", g_variant_new_int32(static_cast<gint32>(subject.uid)));
        GVariantBuilder noDetails;
        g_variant_builder_init(&noDetails, G_VARIANT_TYPE("a{ss}"));
        GError* gerror = nullptr;
        // An interactive question waits for the person at the dialog.
        GVariant* reply = g_dbus_connection_call_sync(
            connection, _peerToPeer ? nullptr : "org.freedesktop.PolicyKit1",
            "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.PolicyKit1.Authority",
            "CheckAuthorization",
            g_variant_new("((sa{sv})sa{ss}us)", "unix-process", &details, actionId.c_str(), &noDetails,
                          allowUserInteraction ? 1u : 0u, ""),
            G_VARIANT_TYPE("((bba{ss}))"), G_DBUS_CALL_FLAGS_NONE,
            allowUserInteraction ? G_MAXINT : 25000, nullptr, &gerror);
        g_object_unref(connection);
        if (!reply) {
            platform::systemLogf(platform::SystemLogPriority::Error, "polkit check failed: %s",
                                 gerror ? gerror->message : "unknown error");
            if (gerror) g_error_free(gerror);
            return false;
        }
        gboolean authorized = FALSE;
        GVariant* result = g_variant_get_child_value(reply, 0);
        g_variant_get_child(result, 0, "b", &authorized);
        g_variant_unref(result);
        g_variant_unref(reply);
        return authorized == TRUE;
    }

private:
    std::string _address;
    bool _peerToPeer;
};

}  // namespace

std::optional<KXHelperAuthorizationForm> KXHelperAuthorizationForm::forCurrentProcess() {
    KXHelperAuthorizationForm form;
    form.pid = ::getpid();
    auto start = KXRunningProcessHelper::startTime(form.pid);
    if (!start) return std::nullopt;
    form.startTime = *start;
    size_t filled = 0;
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
    if (!bytes || length < kSize || std::memcmp(bytes, kMagic, 4) != 0) return std::nullopt;
    KXHelperAuthorizationForm form;
    unsigned long long pid = getLittleEndian(bytes + 4, 4);
    if (pid == 0 || pid > 0x3fffffff) return std::nullopt;
    form.pid = static_cast<pid_t>(pid);
    form.startTime = getLittleEndian(bytes + 8, 8);
    std::memcpy(form.token.data(), bytes + 16, form.token.size());
    return form;
}

std::shared_ptr<KXPolkitAuthority> KXMakeDBusPolkitAuthority(const std::string& address, bool peerToPeer) {
    return std::make_shared<DBusPolkitAuthority>(address.empty() ? kKXSystemBusAddress : address,
                                                 !address.empty() && peerToPeer);
}
