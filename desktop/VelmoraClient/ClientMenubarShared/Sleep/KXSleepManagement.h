#pragma once
// Keeps the machine awake while any part of the client needs it. Each wish is
// a KXSleepDisablingToken; while at least one token is active the client holds
// the session's idle inhibitor and the sync service is told that sleep is
// disabled (through the preferences object's session). The last
// token given back releases the inhibitor and tells the service that sleep is
// allowed again.
//
// A token is active from disableSleep() until its reset() or its destruction,
// whichever comes first; dropping the last reference gives the wish back.
// The token set never keeps a token alive. Safe from any thread; the observer
// and the inhibitor are called without the set's lock held, in the order of
// the state changes. The default observer tells the service from the main
// loop, in that same order.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/session/IdleInhibitor.h"

class KXSleepDisablingToken {
public:
    // A new active token with a fresh UUID, not counted anywhere: only tokens
    // from KXSleepManagement::disableSleep() hold the machine awake.
    static std::shared_ptr<KXSleepDisablingToken> token();
    explicit KXSleepDisablingToken(std::string uuid);
    ~KXSleepDisablingToken();
    KXSleepDisablingToken(const KXSleepDisablingToken&) = delete;
    KXSleepDisablingToken& operator=(const KXSleepDisablingToken&) = delete;

    bool isActive() const;
    const std::string& uuid() const { return uuid_; }
    std::string description() const { return uuid_; }
    // Gives the wish back once; a token never becomes active again.
    void reset();

private:
    friend class KXSleepManagement;
    bool deactivate();

    const std::string uuid_;
    bool active_ = true;
};

class KXSleepManagement {
public:
    static std::shared_ptr<KXSleepDisablingToken> disableSleep();
    static void removeToken(KXSleepDisablingToken* token);
    static bool isSleepDisabled();
    // The UUIDs of the active tokens.
    static std::vector<std::string> tokens();
    // Whether the idle inhibitor is held now.
    static bool isInhibitorHeld();

    // Replaces the inhibitor (logind's by default). Only while no token is active.
    static void setInhibitor(std::unique_ptr<platform::IdleInhibitor> inhibitor);
    // Called with true when the first token arrives and false when the last
    // goes. By default preferencesObserver(): the shared preferences object
    // sends the flag to the sync service. Null tells nobody.
    static void setSleepDisabledObserver(std::function<void(bool disabled)> observer);
    static std::function<void(bool disabled)> preferencesObserver();
};
