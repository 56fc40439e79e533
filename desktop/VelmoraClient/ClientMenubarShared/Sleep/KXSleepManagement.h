#pragma once
// Keeps the machine awake while any part of the client needs it. Each wish is
// a KXSleepDisablingToken; while at least one token is active the client holds
// the session's idle inhibitor and the program's observer is told that sleep
// is disabled. The last token given back releases the inhibitor and tells the
// observer that sleep is allowed again. The client's observer sends the flag
// to the sync service through its preferences object; a program that sets
// none tells nobody. Records go to the logging front end's service channel.
//
// A token is active from disableSleep() until its reset() or its destruction,
// whichever comes first; dropping the last reference gives the wish back.
// The token set never keeps a token alive. Safe from any thread; the observer
// and the inhibitor are called without the set's lock held, in the order of
// the state changes.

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
    // goes. Null (the default) tells nobody.
    static void setSleepDisabledObserver(std::function<void(bool disabled)> observer);
};
