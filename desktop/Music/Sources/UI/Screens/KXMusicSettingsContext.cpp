/*
 * Turns a music context into two aliasing shared pointers and a callback, so that holding any one
 * of the three keeps the whole context alive.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsContext.h"

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "platform/base/MainThreadChecker.h"

KXMusicSettingsContext KXMusicSettingsContext::forMusicContext(const std::shared_ptr<KXMusicContext>& context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsContext");
    if (!context) return {};
    return {std::shared_ptr<KXMusicSettings>(context, &context->settings()),
            std::shared_ptr<KXMusicLoginManager>(context, &context->loginManager()),
            [context] { context->rebindDevice(); }};
}
