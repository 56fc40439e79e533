/*
 * Joins a platform text field to a replaceable cell: the cell's change handler applies the cell to
 * the field again, and the field reports edits back through its delegate. The cell is never null
 * once the constructor has run, because a plain one stands in and setCell() ignores null, so the
 * other methods use it unchecked. Paddings, auto height and visibility invalidate the intrinsic
 * size only on a real change.
 */
#include "desktop/Utils/Views/KXTextField.h"

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

std::shared_ptr<KXTextField> KXTextField::create(std::unique_ptr<KXBaseTextFieldCell> cell) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    return std::shared_ptr<KXTextField>(new KXTextField(std::move(cell)));
}

KXTextField::KXTextField(std::unique_ptr<KXBaseTextFieldCell> cell)
    : field_(platform::ui::Backend::current().createTextField()) {
    // Needs field_ to exist already, since setCell() applies the cell to it at once.
    setCell(cell ? std::move(cell) : std::make_unique<KXBaseTextFieldCell>());
    field_->setDelegate(this);
}

KXTextField::~KXTextField() {
    // The platform field is shared and may outlive this object, so it must not keep a delegate
    // pointer to it.
    field_->setDelegate(nullptr);
    cell_->setChangeHandler(nullptr);
}

void KXTextField::setCell(std::unique_ptr<KXBaseTextFieldCell> cell) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    if (!cell) return;
    // The handler captures this field, so the outgoing cell is detached before it is replaced.
    if (cell_) cell_->setChangeHandler(nullptr);
    cell_ = std::move(cell);
    cell_->setChangeHandler([this] { cellChanged(); });
    cellChanged();
}

void KXTextField::setStringValue(const std::string& text) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    field_->setText(text);
}

void KXTextField::setAutoHeight(bool autoHeight) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    if (autoHeight == autoHeight_) return;
    autoHeight_ = autoHeight;
    invalidateIntrinsicContentSize();
}

void KXTextField::setLeftPadding(double padding) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    if (padding == leftPadding_) return;
    leftPadding_ = padding;
    field_->setPadding(leftPadding_, rightPadding_);
    invalidateIntrinsicContentSize();
}

void KXTextField::setRightPadding(double padding) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    if (padding == rightPadding_) return;
    rightPadding_ = padding;
    field_->setPadding(leftPadding_, rightPadding_);
    invalidateIntrinsicContentSize();
}

void KXTextField::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    // Compared before the base call, after which isHidden() may answer differently.
    const bool changed = hidden != isHidden();
    KXBaseView::setHidden(hidden);
    if (changed) invalidateIntrinsicContentSize();
}

void KXTextField::textDidChange() {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    const auto keep = weak_from_this().lock();  // the handler may drop the field's owner
    if (textChanged_) textChanged_(*this);
    // Read after the handler has run, so a switch of auto height made there already counts.
    if (autoHeight_) invalidateIntrinsicContentSize();
}

platform::ui::Size KXTextField::intrinsicContentSize() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    if (isHidden()) return {0, 0};
    const double width = frame().width;
    // With a frame 200 wide and paddings 4 and 6 this gives a width of 210, and the height of the
    // text wrapped at 200.
    if (cell_->wraps()) return {width + leftPadding_ + rightPadding_, field_->measure(width).height};
    auto size = field_->measure(std::nullopt);
    size.width += leftPadding_ + rightPadding_;
    return size;
}

platform::ui::Rect KXTextField::titleRect() const {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    const platform::ui::Rect bounds{0, 0, frame().width, frame().height};
    // The wrapped text gets what the paddings leave: 200 - 4 - 6 = 190. A cell that does not wrap
    // is measured without a width limit.
    const double wrapWidth = bounds.width - leftPadding_ - rightPadding_;
    const double textHeight = field_->measure(cell_->wraps() ? std::optional<double>(wrapWidth) : std::nullopt).height;
    return cell_->titleRectForBounds(bounds, textHeight);
}

bool KXTextField::setAttribute(const std::string& key, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    // The cell is asked first, and the base view sees just what the cell refuses; attribute()
    // reads in the same order.
    return cell_->setAttribute(key, value) || KXBaseView::setAttribute(key, value);
}

std::optional<std::string> KXTextField::attribute(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTextField");
    if (auto value = cell_->attribute(key)) return value;
    return KXBaseView::attribute(key);
}
