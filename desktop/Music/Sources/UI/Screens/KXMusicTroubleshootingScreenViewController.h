#pragma once
// The base of the four troubleshooting pages of the connecting page: a
// controller with the music context whose view is read from its own view
// description (the class's interface file), its English texts translated.
// Help labels link to an article of the maker's help site, the whole text in
// the turquoise of small text (KXMusicTheme::turquoiseTextColor()).
//
// Guarantees: main thread only; the description is part of the program and
// always reads (a broken one ends the process with a log line).

#include <memory>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Utils/Views/KXTextFieldWithLink.h"
#include "desktop/Utils/Views/KXViewController.h"
#include "desktop/Utils/Views/KXViewDescription.h"

class KXMusicTroubleshootingScreenViewController : public KXViewController {
public:
    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    // The localised address of the help article at PATH ("/articles/...").
    static std::string helpArticleURL(const std::string& path);
    // The page's title (null before its view is made); a screen reader is
    // told it as the page appears.
    std::shared_ptr<KXTextField> titleLabel() const;

protected:
    KXMusicTroubleshootingScreenViewController(std::shared_ptr<KXMusicContext> context, const char* name,
                                               const char* description);
    std::shared_ptr<KXBaseView> makeView() override;
    const KXViewTree& tree() const { return tree_; }
    // LABEL links to the article at PATH, in turquoise.
    static void setHelpLink(KXTextFieldWithLink& label, const std::string& path);

private:
    std::shared_ptr<KXMusicContext> context_;
    const char* name_;
    const char* description_;
    KXViewTree tree_;
};
