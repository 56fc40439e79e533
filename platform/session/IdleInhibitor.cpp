#include "platform/session/IdleInhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kCallTimeoutMs = 2000;

class LogindIdleInhibitor : public IdleInhibitor {
public:
    ~LogindIdleInhibitor() override { release(); }

    bool acquire(const std::string& who, const std::string& why, Error* error) override {
        if (fd_ >= 0) return true;
        GError* gerror = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &gerror);
        if (!bus) return fail(gerror, error);
        GUnixFDList* fds = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "idle", who.c_str(), why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &gerror);
        g_object_unref(bus);
        if (!reply) return fail(gerror, error);
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        if (fds) {
            fd_ = g_unix_fd_list_get(fds, index, &gerror);  // a duplicate we own
            g_object_unref(fds);
        }
        if (fd_ < 0) {
            if (!gerror) gerror = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no descriptor in the answer");
            return fail(gerror, error);
        }
        return true;
    }

    void release() override {
        if (fd_ >= 0) close(fd_);  // closing the descriptor ends the inhibition
        fd_ = -1;
    }

    bool held() const override { return fd_ >= 0; }

private:
    static bool fail(GError* gerror, Error* error) {
        if (error)
            *error = Error{"org.freedesktop.login1", gerror ? gerror->code : -1,
                           gerror && gerror->message ? gerror->message : "inhibitor not available"};
        g_clear_error(&gerror);
        return false;
    }

    int fd_ = -1;
};

}  // namespace

std::unique_ptr<IdleInhibitor> makeLogindIdleInhibitor() { return std::make_unique<LogindIdleInhibitor>(); }

}  // namespace platform
