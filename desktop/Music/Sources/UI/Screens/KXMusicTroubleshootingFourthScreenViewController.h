#pragma once
// The fourth troubleshooting page: restarting the watch and the router. Only its view; main thread only.

#include <memory>

#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingScreenViewController.h"

class KXMusicTroubleshootingFourthScreenViewController : public KXMusicTroubleshootingScreenViewController {
public:
    static std::shared_ptr<KXMusicTroubleshootingFourthScreenViewController> newInstanceWithContext(
        std::shared_ptr<KXMusicContext> context);

    // Use newInstanceWithContext().
    explicit KXMusicTroubleshootingFourthScreenViewController(std::shared_ptr<KXMusicContext> context);
};
