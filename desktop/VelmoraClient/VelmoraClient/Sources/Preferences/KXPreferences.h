#pragma once
// The one preferences object of a client program (the client and the menu-bar
// program both build it). It gathers the program's settings behind one
// interface; options of the machine-wide configuration file are read through
// VelmoraServiceCommon::ConfigurationFile.
//
// Thread use: sharedPreferences() is safe from any thread; logLevel() is safe
// from any thread and reads the file at most once per process.

#include <cstdint>
#include <mutex>
#include <optional>

class KXPreferences {
public:
    // The one instance of this process, made on first use; never null.
    static KXPreferences* sharedPreferences();

    // The log-level limit, 0 (alert) to 5 (extended): the "logLevel" option
    // of the configuration file, read once per process. A missing file, a
    // missing option or a value outside 0...5 gives 4 (info).
    int logLevel();

    KXPreferences(const KXPreferences&) = delete;
    KXPreferences& operator=(const KXPreferences&) = delete;

    // The level used when the file gives none.
    static constexpr int kDefaultLogLevel = 4;

protected:
    KXPreferences();
    ~KXPreferences();

private:
    std::mutex mutex_;
    // The cached limit, empty until first read.
    std::optional<int32_t> loadedLogLevel_;
};
