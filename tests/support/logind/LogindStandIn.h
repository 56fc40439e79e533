#pragma once
// A stand-in for logind on a test's own bus daemon (the fake system bus that
// DBUS_SYSTEM_BUS_ADDRESS then names), answering on a thread of its own:
// - Inhibit hands out one end of a pipe, so the lock is held exactly while
//   the client keeps its descriptor open (lockHeld());
// - GetSessionByPID answers kSessionPath for any process;
// - prepareForSleep() and announceActive() send logind's signals.
// It owns org.freedesktop.login1 on that bus once start() answered true.

#include <string>

#include "platform/base/EventLoop.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;

namespace testsupport {

class LogindStandIn {
public:
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_3stand_2din";

    LogindStandIn();
    ~LogindStandIn();
    LogindStandIn(const LogindStandIn&) = delete;
    LogindStandIn& operator=(const LogindStandIn&) = delete;

    // Connects to the bus daemon at ADDRESS and takes logind's name.
    bool start(const std::string& address);
    // Whether the client still holds the lock it was given.
    bool lockHeld() const;
    // PrepareForSleep(SLEEPING) on the manager's object.
    void prepareForSleep(bool sleeping);
    // PropertiesChanged of the session's "Active" at kSessionPath.
    void announceActive(bool active);

    // The arguments of the last Inhibit call.
    std::string what, who, why, mode;

private:
    static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
                       GDBusMethodInvocation* invocation, void* data);
    void emit(const char* path, const char* interface, const char* signal, GVariant* parameters);

    platform::Thread thread_;
    GDBusConnection* connection_ = nullptr;
    unsigned registration_ = 0;
    int readEnd_ = -1;
};

}  // namespace testsupport
