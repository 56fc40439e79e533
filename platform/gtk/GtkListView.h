#pragma once
// A list as a GtkLayout in a GtkScrolledWindow: the layout is as high as all
// rows, and only the rows in sight (and a margin) have their views' widgets
// in it, moved to their row's place and reused as the user scrolls; a
// GtkTreeView or GtkListBox would make a widget or a cell for every row of the
// model. The selected row's background is painted under the rows. A GtkStack
// shows the placeholder in place of the rows while there are none. Rows move
// by a drag of the private target "application/x-velmora-list-row" (this
// widget only); files arrive as text/uri-list. With rows movable, a press on a
// row's own window (a text field's event box) leaves the pointer held by the
// rows' window until the release or the drag, so that the drag source sees the
// motions: the row's view gets no motion or release meanwhile. A screen
// reader meets the layout as a list (named by setAccessibility on the list)
// and each shown row as a list item named from the texts and button names it
// shows, selected and focused as the list is, checked as its check box is,
// the items in the order the rows show from the top (the layout's children
// are walked so, whatever order reuse put them in); the buttons inside rows
// take no keyboard focus. Gives the
// guarantees of ListView (see platform/ui/ListView.h).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/ListRows.h"
#include "platform/ui/ListView.h"

typedef struct _GdkDragContext GdkDragContext;
typedef struct _GtkSelectionData GtkSelectionData;
typedef union _GdkEvent GdkEvent;
typedef struct _cairo cairo_t;

namespace platform::ui::gtk {

class GtkListView : public ListView, public GtkView, public std::enable_shared_from_this<GtkListView> {
public:
    GtkListView();
    ~GtkListView() override;

    void setDataSource(ListViewDataSource* dataSource) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkListView");
        dataSource_ = dataSource;
    }
    void setDelegate(ListViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkListView");
        delegate_ = delegate;
    }
    void reloadData() override;
    size_t numberOfRows() const override { return rows_.count(); }
    std::optional<size_t> selectedRow() const override { return selected_; }
    void selectRow(std::optional<size_t> row) override;
    void setAllowsSelection(bool allows) override;
    bool allowsSelection() const override { return allowsSelection_; }
    void scrollToRow(size_t row) override;
    void setPlaceholder(std::shared_ptr<View> placeholder) override;
    bool isShowingPlaceholder() const override;
    void setRowsMovable(bool movable) override;
    bool rowsMovable() const override { return movable_; }
    void setAcceptsFileDrops(bool accepts) override;
    bool acceptsFileDrops() const override { return acceptsFiles_; }
    std::vector<size_t> rowsWithViews() const override { return rows_.rowsWithViews(); }
    size_t rowViewsMade() const override { return made_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return stack_; }
    // The rows' widget, the list's focus stop: what a screen reader meets as the list.
    std::vector<GtkWidget*> accessibleWidgets() const override {
        VELMORA_ASSERT_MAIN_THREAD("GtkListView");
        return {layout_};
    }
    // For tests and the benchmark that act on the real widgets.
    GtkWidget* nativeLayout() const { return layout_; }
    GtkWidget* nativeScrolledWindow() const { return scrolled_; }
    // What a drop of the private row type (DATA: the row number) or of
    // text/uri-list does at Y in the rows' coordinates; the drag-data-received
    // handler calls it.
    void receiveDrop(bool rowType, const std::string& data, double y);

private:
    void layoutRows();
    // The list, left with no rows while it has the keyboard, hands it on (see ListView.h).
    void handKeysOn();
    // Tells a screen reader each shown row's texts and states; with ANNOUNCE
    // the focused row is announced.
    void updateRowsAccessibility(bool announce);
    // The texts ROW's view shows; none while it has no view.
    std::optional<std::string> textsOfRow(size_t row) const;
    void updateDragTargets();
    double contentY(double rootY) const;
    void userSelect(size_t row);
    static void onScrolled(void* adjustment, void* self);
    static void onAllocated(GtkWidget*, void* allocation, void* self);
    static int onDraw(GtkWidget*, cairo_t* cr, void* self);
    static int onPress(GtkWidget*, GdkEvent* event, void* self);
    static int onRelease(GtkWidget*, GdkEvent* event, void* self);
    static int onKey(GtkWidget*, GdkEvent* event, void* self);
    void userKey(ListKey key);
    // The keys move the selection to ROW, brought into sight.
    void keySelect(size_t row);
    // CHARACTER typed at TIME (the event's, in ms): the selection goes to the
    // first row after the selected one (from it, for the second letter on)
    // whose type-ahead text begins with the letters typed so far.
    void typeAhead(unsigned character, unsigned time);
    void holdPointer(GdkEvent* press);
    static void onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, unsigned info, unsigned time,
                              void* self);
    static void onDragDataReceived(GtkWidget*, GdkDragContext*, int x, int y, GtkSelectionData* data, unsigned info,
                                   unsigned time, void* self);

    GtkWidget* stack_;
    GtkWidget* scrolled_;
    GtkWidget* layout_;
    GtkWidget* placeholderBox_;
    ListViewDataSource* dataSource_ = nullptr;
    ListViewDelegate* delegate_ = nullptr;
    ListRows rows_;
    std::shared_ptr<View> placeholder_;
    std::optional<size_t> selected_;
    std::optional<size_t> pressedRow_;
    size_t made_ = 0;
    int width_ = 0;
    bool allowsSelection_ = true, movable_ = false, acceptsFiles_ = false, holdingPointer_ = false;
    bool clickPending_ = false;  // a press on a row waits for its release
    // The texts of the row the keys moved, until the selected row shows them
    // (the delegate's model moved and the list reloaded).
    std::optional<std::string> movedTexts_;
    // Type-ahead: the letters typed so far, and when the last was.
    std::string typed_;
    unsigned typedAt_ = 0;
};

}  // namespace platform::ui::gtk
