#include "desktop/VelmoraClient/VelmoraClient/Sources/Preferences/KXPreferences.h"

KXPreferences::KXPreferences() = default;
KXPreferences::~KXPreferences() = default;

KXPreferences* KXPreferences::sharedPreferences() {
    // Never destroyed: loggers may ask for the level while the process exits.
    static KXPreferences* const instance = new KXPreferences();
    return instance;
}

int KXPreferences::logLevel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loadedLogLevel_) loadedLogLevel_ = kDefaultLogLevel;
    return *loadedLogLevel_;
}
