#pragma once
// The third troubleshooting page: whether Wi-Fi is on on the watch. Only its view; main thread only.

#include <memory>

#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingScreenViewController.h"

class KXMusicTroubleshootingThirdScreenViewController : public KXMusicTroubleshootingScreenViewController {
public:
    static std::shared_ptr<KXMusicTroubleshootingThirdScreenViewController> newInstanceWithContext(
        std::shared_ptr<KXMusicContext> context);

    // Use newInstanceWithContext().
    explicit KXMusicTroubleshootingThirdScreenViewController(std::shared_ptr<KXMusicContext> context);
};
