/*
 * Keeps one process-wide list of sleep-disabling tokens and acts on its edges: going from 0 to 1
 * acquires the idle inhibitor and tells the observer true, going from 1 to 0 releases it and tells
 * false. disableSleep() lists a token; its reset() or destructor clears the flag and unlists it
 * through removeToken(). Where both locks are needed, transitions is taken before mutex, and mutex
 * is dropped before the inhibitor or observer is called.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/Sleep/KXSleepManagement.h"

#include <algorithm>
#include <mutex>

#include "common/ClientCommon/Util/Uuid.h"
#include "common/Logging/KXLog.h"

namespace {

constexpr const char* kClassName = "KXSleepManagement";

struct State {
    std::mutex mutex;                  // guards tokens and the token flags
    // Recursive so that an observer may take or give back a token on the same thread from inside
    // its call.
    std::recursive_mutex transitions;  // orders inhibitor and observer calls
    std::vector<const KXSleepDisablingToken*> tokens;
    std::unique_ptr<platform::IdleInhibitor> inhibitor;
    std::function<void(bool)> observer;
};

State& state() {
    static State* s = new State;  // lives until exit: tokens may die during static destruction
    return *s;
}

// The caller must hold transitions. The logind inhibitor is made on first need, so one set earlier
// through setInhibitor() is used instead.
platform::IdleInhibitor& inhibitorLocked(State& s) {
    if (!s.inhibitor) s.inhibitor = platform::makeLogindIdleInhibitor();
    return *s.inhibitor;
}

void logTokenCount(const char* change, const std::string& token, size_t count) {
    KXLogInfo("[%s]: Token %s: %s (count = %zu)", kClassName, change, token.c_str(), count);
}

}  // namespace

// ---- KXSleepDisablingToken ----

std::shared_ptr<KXSleepDisablingToken> KXSleepDisablingToken::token() {
    return std::make_shared<KXSleepDisablingToken>(KX::Uuid::generate());
}

KXSleepDisablingToken::KXSleepDisablingToken(std::string uuid) : uuid_(std::move(uuid)) {}

KXSleepDisablingToken::~KXSleepDisablingToken() { reset(); }

bool KXSleepDisablingToken::isActive() const {
    std::lock_guard<std::mutex> lock(state().mutex);
    return active_;
}

// Reads and clears the flag under one lock, so of two racing reset() calls just one gets true and
// goes on to removeToken().
bool KXSleepDisablingToken::deactivate() {
    std::lock_guard<std::mutex> lock(state().mutex);
    const bool was = active_;
    active_ = false;
    return was;
}

void KXSleepDisablingToken::reset() {
    if (deactivate()) KXSleepManagement::removeToken(this);
}

// ---- KXSleepManagement ----

std::shared_ptr<KXSleepDisablingToken> KXSleepManagement::disableSleep() {
    State& s = state();
    std::lock_guard<std::recursive_mutex> order(s.transitions);
    auto token = KXSleepDisablingToken::token();
    size_t count;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.tokens.push_back(token.get());
        count = s.tokens.size();
    }
    logTokenCount("added", token->description(), count);
    // A second token (count 2) skips this. A failed acquire is only logged: the token still
    // counts, the observer still hears true, and the next attempt comes with the next step from 0
    // to 1.
    if (count == 1) {
        platform::IdleInhibitor& inhibitor = inhibitorLocked(s);
        if (!inhibitor.held()) {
            const auto acquired = inhibitor.acquire("VelmoraClient", "Run client app");
            if (acquired)
                KXLogInfo("[%s]: Sleep mode disabled", kClassName);
            else
                KXLogInfo("[%s]: Failed to disable sleep mode (%s)", kClassName, acquired.error().message.c_str());
        }
        if (s.observer) s.observer(true);
    }
    return token;
}

void KXSleepManagement::removeToken(KXSleepDisablingToken* token) {
    if (!token) return;
    State& s = state();
    std::lock_guard<std::recursive_mutex> order(s.transitions);
    size_t count;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = std::find(s.tokens.begin(), s.tokens.end(), token);
        // A token that is not listed, such as one made by token() directly or already removed,
        // changes no count and causes no calls.
        if (it == s.tokens.end()) return;
        s.tokens.erase(it);
        // Matters when removeToken() is called directly: the token's later reset() then finds the
        // flag false and stops.
        token->active_ = false;
        count = s.tokens.size();
    }
    logTokenCount("removed", token->description(), count);
    if (count == 0) {
        platform::IdleInhibitor& inhibitor = inhibitorLocked(s);
        if (inhibitor.held()) {
            inhibitor.release();
            KXLogInfo("[%s]: Sleep mode enabled", kClassName);
        }
        if (s.observer) s.observer(false);
    }
}

bool KXSleepManagement::isSleepDisabled() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return !state().tokens.empty();
}

std::vector<std::string> KXSleepManagement::tokens() {
    std::lock_guard<std::mutex> lock(state().mutex);
    std::vector<std::string> out;
    for (const auto* token : state().tokens) out.push_back(token->uuid());
    return out;
}

// Can be false while isSleepDisabled() is true, when the acquire failed.
bool KXSleepManagement::isInhibitorHeld() {
    std::lock_guard<std::recursive_mutex> order(state().transitions);
    return state().inhibitor && state().inhibitor->held();
}

void KXSleepManagement::setInhibitor(std::unique_ptr<platform::IdleInhibitor> inhibitor) {
    std::lock_guard<std::recursive_mutex> order(state().transitions);
    state().inhibitor = std::move(inhibitor);
}

void KXSleepManagement::setSleepDisabledObserver(std::function<void(bool)> observer) {
    std::lock_guard<std::recursive_mutex> order(state().transitions);
    state().observer = std::move(observer);
}
