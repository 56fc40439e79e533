#pragma once
// The menu-bar program as the client programs see it: whether it runs,
// starting and ending it, and its login item.
//
// Guarantees:
// - The menu-bar program is the owner of its application id
//   (KXPreferencesConstants::kMenubarHelperBundleId) on this user's session
//   bus, never a process found by its name; nothing is cached.
// - Ending it signals only a live process of this user that is still the
//   menu-bar program at the moment of signalling; a stale, missing (-1) or
//   foreign process id is never signalled.
// - Nothing is reported; isRunning() and startsAtLogin() tell the outcome.
// - Main thread (the login item's file and the session bus).

#include <sys/types.h>

#include <string>

class KXMenubarHelperControl {
public:
    // The program at PATH (next to the client's own executable).
    explicit KXMenubarHelperControl(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    bool isRunning() const;
    // true: launches it from its desktop file when it does not run. false:
    // ends it (SIGTERM) when it runs.
    void setRunning(bool running) const;
    bool startsAtLogin() const;
    void setStartsAtLogin(bool start) const;

    // Sends SIGTERM to PID only when it is positive, alive, of this user and,
    // checked just before, still the menu-bar program. Answers whether the
    // signal was sent.
    static bool terminate(pid_t pid);

private:
    const std::string path_;
};
