#pragma once
// What the Advanced Settings sheet and the settings menu use of the music
// context: its settings, its login (null without one) and the rebinding of
// the watch, asked for once new settings were written so that a changed
// address takes effect. A value: holding it holds what it names (the context
// with them, when they are parts of it). Main thread only.

#include <functional>
#include <memory>

#include "desktop/Music/Sources/Login/KXMusicLoginManager.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"

class KXMusicContext;

struct KXMusicSettingsContext {
    std::shared_ptr<KXMusicSettings> settings;
    std::shared_ptr<KXMusicLoginManager> loginManager;
    std::function<void()> rebindDevice;

    // CONTEXT's settings, login and rebindDevice(), each holding CONTEXT;
    // none without a context.
    static KXMusicSettingsContext forMusicContext(const std::shared_ptr<KXMusicContext>& context);

    // A context without settings is none.
    explicit operator bool() const { return settings != nullptr; }
};
