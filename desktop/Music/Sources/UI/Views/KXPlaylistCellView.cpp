/*
 * Shows one playlist as a row: artwork, name, song info, an extra status text and a status view at
 * the right edge. create() builds the subviews once and setWidth() places them; setupWithItem()
 * fills the row and can be called again with another item. Artwork is shown as it stands and, if
 * it needs an update, set again from a callback that may find the cell on another playlist by
 * then. Text colours depend on both selection and item, so setSelected() and setupWithItem() share
 * applyTextColors().
 */
#include "desktop/Music/Sources/UI/Views/KXPlaylistCellView.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "platform/base/MainThreadChecker.h"

namespace {

// Text starts at 12 + 52 + 12 = 76 points, right of the artwork and its margins.
constexpr int kArtSide = 52, kMargin = 12, kTextLeft = kMargin + kArtSide + 12;

// A grey square with two notes, drawn once.
std::shared_ptr<const platform::ui::Picture> drawPlaceholder() {
    constexpr int kSide = 100;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0xE4 / 255.0, 0xE7 / 255.0, 0xEA / 255.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0xA1 / 255.0, 0xA9 / 255.0, 0xAD / 255.0);
    cairo_set_line_width(cr, 4);
    // One stroke draws the left stem, the beam and the right stem; the two filled circles at the
    // feet of the stems are the note heads. Stroke and fill both clear the path, so no line joins
    // the stem to a circle.
    cairo_move_to(cr, 42, 68);
    cairo_line_to(cr, 42, 32);
    cairo_line_to(cr, 70, 26);
    cairo_line_to(cr, 70, 60);
    cairo_stroke(cr);
    cairo_arc(cr, 36, 68, 7, 0, 6.2832);
    cairo_fill(cr);
    cairo_arc(cr, 64, 61, 7, 0, 6.2832);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Drawing must be flushed before the pixels are read directly, as cairo may still hold some of
    // it back.
    cairo_surface_flush(surface);
    auto picture = std::make_shared<platform::ui::Picture>();
    picture->width = picture->height = kSide;
    picture->rgba.resize(kSide * kSide * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows can be padded, so each one is found by the stride and not by width times 4.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            uint32_t argb;
            // Cairo stores each pixel as a 32-bit number in the machine's byte order. Read as a
            // number, the shifts work on either order: 0xFFE4E7EA gives E4, E7, EA. The surface is
            // painted opaque throughout, so the colours need no division by alpha and alpha is set
            // to 0xFF.
            std::memcpy(&argb, data + y * stride + x * 4, 4);
            uint8_t* out = &picture->rgba[(y * kSide + x) * 4];
            out[0] = argb >> 16 & 0xFF, out[1] = argb >> 8 & 0xFF, out[2] = argb & 0xFF, out[3] = 0xFF;
        }
    // The pixel data belongs to the surface, so it is released only after the copy.
    cairo_surface_destroy(surface);
    return picture;
}

}  // namespace

std::shared_ptr<KXPlaylistCellView> KXPlaylistCellView::create(int width) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistCellView");
    auto view = std::shared_ptr<KXPlaylistCellView>(new KXPlaylistCellView());
    view->build(width);
    return view;
}

void KXPlaylistCellView::build(int width) {
    artworkView_ = KXPlaylistImageView::create();
    nameLabel_ = makeMusicLabel(KXProximaFontStyleSemibold, 14);
    infoLabel_ = makeMusicLabel(KXProximaFontStyleRegular, 12);
    statusLabel_ = makeMusicLabel(KXProximaFontStyleRegular, 11);
    statusView_ = KXPlaylistStatusView::create();
    for (const auto& view : std::initializer_list<std::shared_ptr<KXBaseView>>{artworkView_, nameLabel_, infoLabel_,
                                                                               statusLabel_, statusView_})
        addSubview(view);
    setWidth(width);
}

void KXPlaylistCellView::setWidth(int width) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistCellView");
    setFrame({frame().x, frame().y, width, kHeight});
    // Laid out from the right edge: the status view keeps 4 points to the edge and 4 to the texts.
    // In a narrow cell the text width stops at 0 instead of going negative.
    const int statusLeft = width - KXPlaylistStatusView::kWidth - 4;
    const int textWidth = std::max(0, statusLeft - kTextLeft - 4);
    artworkView_->setFrame({kMargin, (kHeight - kArtSide) / 2, kArtSide, kArtSide});
    nameLabel_->setFrame({kTextLeft, 10, textWidth, 20});
    infoLabel_->setFrame({kTextLeft, 31, textWidth, 16});
    statusLabel_->setFrame({kTextLeft, 48, textWidth, 15});
    statusView_->setFrame({statusLeft, (kHeight - KXPlaylistStatusView::kHeight) / 2, KXPlaylistStatusView::kWidth,
                           KXPlaylistStatusView::kHeight});
}

KXPlaylistImageView::PicturePtr KXPlaylistCellView::defaultArtworkImage() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistCellView");
    // Drawn on the first call and then shared by all cells.
    static const auto image = drawPlaceholder();
    return image;
}

void KXPlaylistCellView::setupWithItem(const std::shared_ptr<KXPlaylistItem>& item) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistCellView");
    // Stored before any artwork is requested, because the callback below compares its answer with
    // item_.
    item_ = item;
    const auto playlist = item ? item->playlist() : nullptr;
    if (!playlist) {
        // The cell may have shown another playlist before, so pictures and texts are emptied.
        artworkView_->setImages({});
        for (const auto& field : {nameLabel_, infoLabel_, statusLabel_}) field->setStringValue("");
    } else {
        if (artworks_) {
            const auto set = artworks_->artworksForPlaylist(playlist);
            updateArtworkWithInfo(set);
            // What is known already is on screen at this point; the request only replaces it
            // later. The weak pointer lets the cell go away while the request is pending.
            if (set && set->isUpdateNeeded()) {
                std::weak_ptr<KXPlaylistCellView> weak =
                    std::static_pointer_cast<KXPlaylistCellView>(shared_from_this());
                artworks_->updateArtworksForPlaylist(playlist, [weak](const KXArtworkInfoPtr& updated) {
                    auto self = weak.lock();
                    // Drops a late answer: if the cell has moved from playlist A to playlist B
                    // while A's artwork was loading, A's pictures must not appear on B's row.
                    if (!self || !updated || !self->item_ || updated->playlist() != self->item_->playlist()) return;
                    self->updateArtworkWithInfo(updated);
                });
            }
        } else {
            artworkView_->setImages({});
        }
        nameLabel_->setStringValue(playlist->name());
        infoLabel_->setStringValue(playlist->makeSongsInfo());
        const auto extra = item->determineExtraStatus();
        // No extra status means an empty label; the other lines do not move up.
        const auto text =
            extra != KXPlaylistExtraStatusNone ? KXPlaylistItem::makeTextForExtraStatus(extra) : std::nullopt;
        statusLabel_->setStringValue(text.value_or(""));
    }
    // Needed even when the selection is unchanged, since the status colour follows the new item's
    // extra status.
    applyTextColors();
    statusView_->setupWithItem(item);
}

void KXPlaylistCellView::setSelected(bool selected) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistCellView");
    if (selected == selected_) return;
    selected_ = selected;
    applyTextColors();
}

void KXPlaylistCellView::applyTextColors() {
    // The spinners beside the box draw in the row's text colour on the selection's blue.
    const auto ink = selected_ ? std::optional(KXMusicTheme::defaultTheme().lightTextColor()) : std::nullopt;
    // Without a selection the ink is empty, which takes back a colour set while the row was
    // selected.
    for (const auto& spinner : {statusView_->smallProgressIndicator(), statusView_->largeProgressIndicator()})
        spinner->setInk(ink);
    // On the selection all three texts are light, and the early return keeps the status colour
    // from replacing that.
    if (selected_) {
        for (const auto& field : {nameLabel_, infoLabel_, statusLabel_}) KXLightTextStyle().applyToObject(field.get());
        return;
    }
    KXDarkTextStyle().applyToObject(nameLabel_.get());
    KXTurquoiseTextStyle().applyToObject(infoLabel_.get());
    // Without a playlist the status label is empty, so its colour is left as it is.
    if (item_ && item_->playlist())
        statusLabel_->cell().setTextColor(
            KXMusicTheme::defaultTheme().textColorForPlaylistExtraStatus(item_->determineExtraStatus()));
}

void KXPlaylistCellView::updateArtworkWithInfo(const KXArtworkInfoPtr& set) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistCellView");
    if (!set) return artworkView_->setImages({});
    auto images = set->images();
    if (!images.empty()) return artworkView_->setImages(std::move(images));
    // No pictures yet but an update is due: what is on screen stays until the callback brings the
    // result. The placeholder is only for a set that is up to date and still has no picture.
    if (set->isUpdateNeeded()) return;
    artworkView_->setImages({defaultArtworkImage()});
}
