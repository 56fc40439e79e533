#pragma once
// The pop-over content that shows a title and a description (the storage
// bar's segments use it). Reading or writing the texts loads the view first;
// no text is written as "". Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "desktop/Music/Sources/UI/Views/KXMusicPopoverViewController.h"

class KXTextField;

class KXPlaylistInfoPopoverViewController : public KXMusicPopoverViewController {
public:
    std::string titleText();
    void setTitleText(const std::optional<std::string>& text);
    std::string descriptionText();
    void setDescriptionText(const std::optional<std::string>& text);

    std::shared_ptr<KXTextField> titleLabel() const { return titleLabel_; }
    std::shared_ptr<KXTextField> descriptionLabel() const { return descriptionLabel_; }

protected:
    std::shared_ptr<KXBaseView> makeView() override;

private:
    std::shared_ptr<KXTextField> titleLabel_, descriptionLabel_;
};
