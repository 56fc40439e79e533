#pragma once
// The one way a music test makes a music context: the feature's root object
// as the program makes it (production hosts, environment 0), over what the
// test gives it and nothing of the real user's.
//
// - Its settings live in SETTINGSFILE, or in a new folder of the test
//   sandbox when none is named: contexts of one test share settings only
//   when the test names one file for them.
// - The rest comes from OPTIONS as KXMusicContext::Options says: no token
//   keeper (tokens in memory, nobody signed in), the web API's default
//   transport (never reached unless the test signs in), the usual library
//   files, the per-user store of the sandbox; a test names its own stand-ins
//   there (requestHandler, libraryXmlPaths, playlistStore, authentication).
//   OPTIONS' settings (defaults) are always the file above.
// Header-only; main thread, like the context.

#include <memory>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestEnvironment.h"

namespace musictest {

inline std::shared_ptr<KXMusicContext> makeContext(KXMusicContext::Options options = {},
                                                   const std::string& settingsFile = {}) {
    options.defaults = platform::UserDefaults::atPath(
        settingsFile.empty() ? testsupport::makeTempDir("music") + "/settings.plist" : settingsFile);
    return KXMusicContext::initWithEnvinronment(0, std::move(options));
}

}  // namespace musictest
