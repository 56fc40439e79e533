/*
 * Answers authorization questions with a blocking CheckAuthorization call to polkit. The object
 * from makePolkitAuthority() keeps only an address; each check opens a connection, packs its
 * question with checkParameters() and reduces the reply to a bool. No state passes from one check
 * to the next.
 */
#include "platform/dbus/PolkitAuthority.h"

#include <gio/gio.h>

#include "platform/base/SystemLog.h"
#include "platform/dbus/BusConnection.h"

namespace platform {

namespace {

// For checks without interaction; an interactive one passes G_MAXINT, which GDBus takes as no
// timeout.
constexpr int kCheckTimeoutMs = 25000;

// Returns a floating reference, which call() consumes. The casts match the widths that the variant
// constructors expect.
GVariant* checkParameters(const PolkitSubject& subject, const std::string& actionId, bool allowUserInteraction) {
    GVariantBuilder details;
    g_variant_builder_init(&details, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&details, "{sv}", "pid", g_variant_new_uint32(static_cast<guint32>(subject.pid)));
    g_variant_builder_add(&details, "{sv}", "start-time", g_variant_new_uint64(subject.startTime));
    g_variant_builder_add(&details, "{sv}", "uid", g_variant_new_int32(static_cast<gint32>(subject.uid)));
    GVariantBuilder noDetails;
    g_variant_builder_init(&noDetails, G_VARIANT_TYPE("a{ss}"));
    // g_variant_new() ends both builders, so neither needs clearing. Flag 1 lets polkit ask the
    // user.
    return g_variant_new("((sa{sv})sa{ss}us)", "unix-process", &details, actionId.c_str(), &noDetails,
                         allowUserInteraction ? 1u : 0u, "");
}

class DBusPolkitAuthority final : public PolkitAuthority {
public:
    explicit DBusPolkitAuthority(BusAddress address) : address_(std::move(address)) {}

    bool checkAuthorization(const PolkitSubject& subject, const std::string& actionId,
                            bool allowUserInteraction) override {
        auto connection = BusConnection::open(address_);
        if (!connection) {
            systemLogf(SystemLogPriority::Error, "polkit unreachable: %s", connection.error().message.c_str());
            return false;
        }
        // An interactive question waits for the person at the dialog.
        auto reply = (*connection)
                         ->call("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                                "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization",
                                checkParameters(subject, actionId, allowUserInteraction), "((bba{ss}))",
                                allowUserInteraction ? G_MAXINT : kCheckTimeoutMs);
        if (!reply) {
            systemLogf(SystemLogPriority::Error, "polkit check failed: %s", reply.error().message.c_str());
            return false;
        }
        // "b" writes a gboolean, which is wider than bool. call() has already checked the reply
        // type, so child 0 is the result struct and its first member the verdict. The second
        // boolean, polkit's hint that authentication could help, is not read: (false, true, {})
        // gives false.
        gboolean authorized = FALSE;
        GVariant* result = g_variant_get_child_value(*reply, 0);
        g_variant_get_child(result, 0, "b", &authorized);
        g_variant_unref(result);
        g_variant_unref(*reply);
        return authorized == TRUE;
    }

private:
    BusAddress address_;
};

}  // namespace

std::shared_ptr<PolkitAuthority> makePolkitAuthority(const BusAddress& address) {
    return std::make_shared<DBusPolkitAuthority>(address);
}

}  // namespace platform
