#pragma once
// One row of the playlists list: the playlist's artwork, name, song count,
// an optional coloured status text and its check box (KXPlaylistStatusView).
//
// Guarantees:
// - Main thread only; made by the installed UI back end.
// - setupWithItem() rewrites every part, so a row reused for another
//   playlist shows nothing of the one before. Without a playlist: no
//   artwork and three empty texts.
// - Artwork comes from the artworks provider set on the row (none: no
//   artwork asked for). An update the provider runs is shown only when its
//   set was made for the very playlist object the row's item holds at that
//   moment: a row reused meanwhile keeps its new playlist's pictures.
// - Selected (on the list's selection blue), every text is white.
// - Long names, right-to-left text and emoji are cut at the label's end
//   (one line each): nothing overlaps the check box.

#include <memory>

#include "desktop/Music/Sources/Artwork/KXArtworksProvider.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistImageView.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistStatusView.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXView.h"
#include "platform/base/MainThreadChecker.h"

class KXPlaylistItem;

class KXPlaylistCellView : public KXView {
public:
    static constexpr int kHeight = 72;

    static std::shared_ptr<KXPlaylistCellView> create(int width = 320);

    void setupWithItem(const std::shared_ptr<KXPlaylistItem>& item);
    const std::shared_ptr<KXPlaylistItem>& item() const { return item_; }
    void setArtworksProvider(std::shared_ptr<KXArtworksProvider> provider) {
        VELMORA_ASSERT_MAIN_THREAD("KXPlaylistCellView");
        artworks_ = std::move(provider);
    }
    // Shows SET: none clears the pictures; pictures show; an empty set still
    // waiting for an update keeps what shows; an empty finished one shows
    // the placeholder picture.
    void updateArtworkWithInfo(const KXArtworkInfoPtr& set);
    // Lays the row out for WIDTH.
    void setWidth(int width);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    // The picture shown when a playlist has no artwork (made once).
    static KXPlaylistImageView::PicturePtr defaultArtworkImage();

    const std::shared_ptr<KXPlaylistImageView>& artworkView() const { return artworkView_; }
    const std::shared_ptr<KXTextField>& playlistNameLabel() const { return nameLabel_; }
    const std::shared_ptr<KXTextField>& playlistInfoLabel() const { return infoLabel_; }
    const std::shared_ptr<KXTextField>& playlistStatusLabel() const { return statusLabel_; }
    const std::shared_ptr<KXPlaylistStatusView>& statusView() const { return statusView_; }

protected:
    KXPlaylistCellView() = default;

private:
    void build(int width);

    std::shared_ptr<KXPlaylistItem> item_;
    std::shared_ptr<KXArtworksProvider> artworks_;
    std::shared_ptr<KXPlaylistImageView> artworkView_;
    std::shared_ptr<KXTextField> nameLabel_, infoLabel_, statusLabel_;
    std::shared_ptr<KXPlaylistStatusView> statusView_;
    bool selected_ = false;
    void applyTextColors();
};
