#pragma once
// The second troubleshooting page: which networks let the watch and the
// computer reach each other, with a link to that part of the Wi-Fi help
// article. Main thread only.

#include <memory>

#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingScreenViewController.h"

class KXMusicTroubleshootingSecondScreenViewController : public KXMusicTroubleshootingScreenViewController {
public:
    static std::shared_ptr<KXMusicTroubleshootingSecondScreenViewController> newInstanceWithContext(
        std::shared_ptr<KXMusicContext> context);
    KXTextFieldWithLink& helpLabel();

    // Use newInstanceWithContext().
    explicit KXMusicTroubleshootingSecondScreenViewController(std::shared_ptr<KXMusicContext> context);

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<KXTextFieldWithLink> helpLabel_;
};
