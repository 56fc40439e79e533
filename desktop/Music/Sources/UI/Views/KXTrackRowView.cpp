/*
 * Builds and lays out one row of a tracks table and passes its mouse events to an owner. create()
 * constructs the row and then runs build(), which makes the subviews and gives them starting
 * columns; later, setColumns() stores new columns and layout() places the subviews from them. The
 * grid line is drawn from the same columns. The owner hears of the mouse by two routes: the
 * tracking view's delegate calls for the row, and the buttons' hover cell and actions for the
 * icons. It is a raw pointer, so a non-null owner must stay alive while events can arrive.
 */
#include "desktop/Music/Sources/UI/Views/KXTrackRowView.h"

#include <cairo.h>

#include <algorithm>

#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Controls/KXButtonCell.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"
#include "platform/base/MainThreadChecker.h"

namespace {

// A borderless image cell that reports the mouse entering and leaving it.
class HoverCell : public KXButtonCell {
public:
    explicit HoverCell(std::function<void(bool)> hovered) : hovered_(std::move(hovered)) {
        setBordered(false);
        setFocusRingNone(true);
        setShowsBorderOnlyWhileMouseInside(true);
    }
    // Called without a test, so the cell needs a non-empty function: an empty std::function throws
    // when called.
    void mouseEntered() override { hovered_(true); }
    void mouseExited() override { hovered_(false); }

private:
    std::function<void(bool)> hovered_;
};

}  // namespace

KXTrackColumns KXTrackColumns::forWidth(int width, int durationWidth) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackColumns");
    KXTrackColumns c;
    const int duration = std::max(kMinDuration, durationWidth);
    const int fixed = 2 * kMargin + duration + kStatus + kMoveArrows + kRemoveTrack;
    // Below the fixed total the text columns shrink to zero and the row comes out wider than
    // asked: width 100 with duration 46 still gives 164.
    const int shared = std::max(0, width - fixed);
    // Integer division rounds song and artist down and album takes the rest, so the three add up
    // to shared exactly. For width 720 and duration 46, fixed is 164 and shared 556: song 222,
    // artist 166, album 168.
    const int song = shared * 4 / 10, artist = shared * 3 / 10, album = shared - song - artist;
    int x = 0;
    // The list is in left to right order, each column starting where the last one ended. With the
    // widths above, song starts at 20, artist at 242, duration at 576 and the right margin at 700.
    for (auto [column, w] : {std::pair{&c.leftmargin, kMargin},
                             {&c.song, song},
                             {&c.artist, artist},
                             {&c.album, album},
                             {&c.duration, duration},
                             {&c.status, kStatus},
                             {&c.moveArrows, kMoveArrows},
                             {&c.removeTrack, kRemoveTrack},
                             {&c.rightmargin, kMargin}}) {
        *column = {x, w};
        x += w;
    }
    return c;
}

std::optional<KXTrackColumns::Column> KXTrackColumns::column(const std::string& identifier) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackColumns");
    const std::pair<const char*, Column> all[] = {
        {"leftmargin", leftmargin},  {"song", song},     {"artist", artist},         {"album", album},
        {"duration", duration},      {"status", status}, {"moveArrows", moveArrows}, {"removeTrack", removeTrack},
        {"rightmargin", rightmargin}};
    for (const auto& [name, value] : all)
        if (identifier == name) return value;
    return std::nullopt;
}

std::optional<std::string> KXTrackColumns::identifierAt(double x) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackColumns");
    for (const char* name : {"song", "artist", "album", "duration", "status", "moveArrows", "removeTrack"}) {
        // Dereferenced without a test because each name in this list is also in column()'s table;
        // a name added here must be added there too.
        const auto c = *column(name);
        // The right edge is excluded, so a point on a shared border belongs to the column on its
        // right, and a column of zero width is never found.
        if (x >= c.x && x < c.x + c.width) return std::string(name);
    }
    return std::nullopt;
}

std::shared_ptr<KXTrackRowView> KXTrackRowView::create(KXTrackRowOwner* owner) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    // build() calls shared_from_this(), which works only once a shared_ptr owns the row, so it
    // cannot run in the constructor.
    auto view = std::shared_ptr<KXTrackRowView>(new KXTrackRowView(owner));
    view->build();
    return view;
}

KXTrackRowView::KXTrackRowView(KXTrackRowOwner* owner) : owner_(owner) {}

KXTrackRowView::~KXTrackRowView() {
    // The tracking view is handed out as a shared pointer and may outlive the row, so its raw
    // delegate pointer is cleared here.
    tracking_->setDelegate(nullptr);
    for (const auto& button : {statusButton_, moveButton_, removeButton_}) button->resetAction();
}

void KXTrackRowView::build() {
    tracking_ = platform::ui::Backend::current().createDrawingView();
    tracking_->setDelegate(this);
    tracking_->setTracksMouse(true);
    colorView()->addSubview(tracking_, {});
    for (size_t i = 0; i < labels_.size(); ++i) {
        // Index 0 is the song title, the one label in semibold.
        labels_[i] = makeMusicLabel(i == 0 ? KXProximaFontStyleSemibold : KXProximaFontStyleRegular, 13);
        KXTrackInfoTextStyle().applyToObject(labels_[i].get());
        addSubview(labels_[i]);
    }
    statusButton_ = KXButton::create(std::make_unique<HoverCell>([this](bool inside) {
        if (owner_) owner_->trackRowStatusHovered(*this, inside);
    }));
    statusButton_->setTarget(std::static_pointer_cast<KXTrackRowView>(shared_from_this()));
    statusButton_->setAction(&KXTrackRowView::onStatusClicked);
    moveButton_ = makeMusicImageButton();
    removeButton_ = makeMusicImageButton("Close");
    removeButton_->setTarget(std::static_pointer_cast<KXTrackRowView>(shared_from_this()));
    removeButton_->setAction(&KXTrackRowView::onRemoveClicked);
    // The three buttons start hidden; setStatusImage(), setMoveImage() and setShowsRemoveButton()
    // reveal them.
    for (const auto& button : {statusButton_, moveButton_, removeButton_}) {
        button->setHidden(true);
        addSubview(button);
    }
    moveButton_->setAccessibility(
        spokenAs(platform::ui::AccessibleRole::PushButton, platform::localized("Move Track")));
    removeButton_->setAccessibility(
        spokenAs(platform::ui::AccessibleRole::PushButton, platform::localized("Remove Track")));
    // Must come last, since layout() uses the labels, the buttons and the tracking view. The 720
    // holds until the first setColumns() from outside.
    setColumns(KXTrackColumns::forWidth(720, KXTrackColumns::kMinDuration));
}

void KXTrackRowView::setColumns(const KXTrackColumns& columns) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    columns_ = columns;
    layout();
}

platform::ui::Rect KXTrackRowView::frameOfColumn(const std::string& identifier) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    const auto c = columns_.column(identifier);
    // An unknown identifier gives a default Rect rather than an error.
    return c ? platform::ui::Rect{c->x, 0, c->width, kHeight} : platform::ui::Rect{};
}

void KXTrackRowView::layout() {
    const int width = columns_.width();
    setFrame({frame().x, frame().y, width, kHeight});
    colorView()->setSubviewFrame(*tracking_, {0, 0, width, kHeight});
    // Same order as labels_, and as the texts in setTexts().
    const char* names[] = {"song", "artist", "album", "duration"};
    for (size_t i = 0; i < labels_.size(); ++i) {
        auto f = frameOfColumn(names[i]);
        // The 8 taken off the width leaves a gap before the next column; the max keeps a column
        // narrower than that from going negative.
        labels_[i]->setFrame({f.x, (kHeight - kTextHeight) / 2, std::max(0, f.width - 8), kTextHeight});
    }
    // For a status column at 622, 30 wide, a side of 18 gives x 628 and y 7.
    auto centred = [](platform::ui::Rect f, int side) {
        return platform::ui::Rect{f.x + (f.width - side) / 2, (kHeight - side) / 2, side, side};
    };
    statusButton_->setFrame(centred(frameOfColumn("status"), 18));
    moveButton_->setFrame(centred(frameOfColumn("moveArrows"), 18));
    removeButton_->setFrame(centred(frameOfColumn("removeTrack"), 18));
    tracking_->setNeedsDisplay();
}

void KXTrackRowView::setTexts(const std::string& title, const std::string& artist, const std::string& album,
                              const std::string& duration) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    const std::string* texts[] = {&title, &artist, &album, &duration};
    // Labels that already show the text are left untouched.
    for (size_t i = 0; i < labels_.size(); ++i)
        if (labels_[i]->stringValue() != *texts[i]) labels_[i]->setStringValue(*texts[i]);
}

void KXTrackRowView::setStatusImage(const std::optional<std::string>& name) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    if (name) statusButton_->setImage(musicImage(*name));
    statusButton_->setHidden(!name);
    // Names other than the two tested, "TrackStatusEnabled" among them, read as waiting.
    const std::string said = !name                          ? ""
                             : *name == "TrackStatusSynced" ? platform::localized("Track on the watch")
                             : *name == "TrackStatusError"  ? platform::localized("Track failed to transfer")
                                                            : platform::localized("Track waiting to transfer");
    statusButton_->setAccessibility(spokenAs(platform::ui::AccessibleRole::PushButton, said));
}

void KXTrackRowView::setMoveImage(const std::optional<std::string>& name) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    // Without a name the button is only hidden and keeps its previous image.
    if (name) moveButton_->setImage(musicImage(*name));
    moveButton_->setHidden(!name);
}

void KXTrackRowView::setShowsRemoveButton(bool shows) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    removeButton_->setHidden(!shows);
}

void KXTrackRowView::setSelected(bool selected) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    // Either style replaces the text colour outright, so deselecting needs no remembered colour.
    for (const auto& label : labels_) {
        if (selected)
            KXLightTextStyle().applyToObject(label.get());
        else
            KXTrackInfoTextStyle().applyToObject(label.get());
    }
}

void KXTrackRowView::setGridColor(platform::ui::Color color) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    grid_ = color;
    // The colour is only read while drawing, so a redraw has to be asked for.
    tracking_->setNeedsDisplay();
}

void KXTrackRowView::onStatusClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    if (owner_) owner_->trackRowStatusClicked(*this);
}

void KXTrackRowView::onRemoveClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXTrackRowView");
    if (owner_) owner_->trackRowRemoveClicked(*this);
}

void KXTrackRowView::drawingViewDraw(platform::ui::DrawingView&, cairo_t* cr, platform::ui::Size size) {
    // The right end follows the size being drawn, not the stored columns. At 720 by 32 the line
    // runs from 20 to 700 at y 31.
    const double left = columns_.leftmargin.width, right = size.width - columns_.rightmargin.width;
    if (right <= left) return;
    cairo_set_source_rgba(cr, grid_.red, grid_.green, grid_.blue, grid_.alpha);
    cairo_rectangle(cr, left, size.height - 1, right - left, 1);
    cairo_fill(cr);
}

void KXTrackRowView::drawingViewMouseEntered(platform::ui::DrawingView&, platform::ui::Point point) {
    // Entering is reported as a move, so the owner learns the position before the mouse moves
    // again.
    if (owner_) owner_->trackRowMouseMoved(*this, point);
}

void KXTrackRowView::drawingViewMouseMoved(platform::ui::DrawingView&, platform::ui::Point point) {
    if (owner_) owner_->trackRowMouseMoved(*this, point);
}

void KXTrackRowView::drawingViewMouseExited(platform::ui::DrawingView&) {
    if (owner_) owner_->trackRowMouseExited(*this);
}
