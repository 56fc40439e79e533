/*
 * Holds logind's idle inhibitor through a file descriptor: acquire() asks for it over the system
 * bus, and the inhibition lasts while the descriptor stays open. That descriptor is the object's
 * whole state, with -1 meaning nothing is held.
 */
#include "platform/session/IdleInhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "platform/dbus/BusConnection.h"

namespace platform {
namespace {

constexpr int kCallTimeoutMs = 2000;

class LogindIdleInhibitor : public IdleInhibitor {
public:
    ~LogindIdleInhibitor() override { release(); }

    Expected<void> acquire(const std::string& who, const std::string& why) override {
        // Asking again would overwrite the descriptor held and leak it.
        if (fd_ >= 0) return {};
        auto bus = BusConnection::open(BusKind::System);
        if (!bus) return bus.error();
        GError* gerror = nullptr;
        GUnixFDList* fds = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            (*bus)->get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "Inhibit", g_variant_new("(ssss)", "idle", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &gerror);
        if (!reply) return failure(gerror);
        gint32 index = -1;
        // The reply's "h" value is an index into the descriptor list, not a descriptor itself.
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        if (fds) {
            fd_ = g_unix_fd_list_get(fds, index, &gerror);  // a duplicate we own
            g_object_unref(fds);
        }
        // Also reached when the reply came without a list; gerror is then null and failure() uses
        // its fallback text.
        if (fd_ < 0) return failure(gerror);
        return {};
    }

    void release() override {
        if (fd_ >= 0) close(fd_);  // closing the descriptor ends the inhibition
        fd_ = -1;
    }

    bool held() const override { return fd_ >= 0; }

private:
    // Takes ownership of GERROR, which may be null; its message is copied before it is freed.
    static Error failure(GError* gerror) {
        Error error{
            kDBusErrorDomain, kDBusCallFailed,
            std::string("Inhibit: ") + (gerror && gerror->message ? gerror->message : "no descriptor in the answer")};
        g_clear_error(&gerror);
        return error;
    }

    int fd_ = -1;
};

}  // namespace

std::unique_ptr<IdleInhibitor> makeLogindIdleInhibitor() { return std::make_unique<LogindIdleInhibitor>(); }

}  // namespace platform
