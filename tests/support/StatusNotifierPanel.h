#pragma once
// The desktop panel's side of a status item, on a session bus the test
// names: a stand-in StatusNotifierWatcher that takes the item's
// registration, then reads the item's properties and its exported menu
// (com.canonical.dbusmenu) and clicks its entries, as a panel does.
//
// Registrations are taken on the main loop of the thread that made the
// panel (run it, e.g. with EventLoop::runUntil, until itemName is set). The
// ...Now() calls are synchronous: make them from another thread when the item
// answers on this thread's own loop.

#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusNodeInfo GDBusNodeInfo;

namespace testsupport {

class StatusNotifierPanel {
public:
    explicit StatusNotifierPanel(const std::string& busAddress);
    ~StatusNotifierPanel();
    StatusNotifierPanel(const StatusNotifierPanel&) = delete;
    StatusNotifierPanel& operator=(const StatusNotifierPanel&) = delete;

    GDBusConnection* connection() const { return connection_; }
    // The registered item's bus name and object path ("" until one registered).
    std::string itemName, itemPath;

    struct MenuEntry {
        int id = 0;
        std::string label;
        bool enabled = true;
        bool separator = false;
    };
    // The menu's top level as GetLayout gives it (empty when it cannot be read).
    std::vector<MenuEntry> menuNow(const std::string& menuPath) const;
    // A string or object-path property of the item ("" when it cannot be read).
    std::string itemPropertyNow(const char* property) const;
    // Sends the "clicked" event of entry ID; true when the item took it.
    bool clickNow(const std::string& menuPath, int id) const;

private:
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    unsigned registration_ = 0;
};

}  // namespace testsupport
