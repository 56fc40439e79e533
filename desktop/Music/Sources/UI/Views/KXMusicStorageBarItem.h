#pragma once
// One entry of the storage bar: what of it is on the watch, what is still to
// be transferred, the texts of its pop-over and its colour.
//
// Guarantees: sizes are never negative (a negative or NaN size is stored as
// 0); an immutable value once shared (the bar holds items as pointers to
// const). Any thread; nothing throws except std::bad_alloc.

#include <memory>
#include <string>

#include "platform/ui/Drawing.h"

class KXMusicStorageBarItem {
public:
    KXMusicStorageBarItem() = default;
    KXMusicStorageBarItem(double syncedSize, double pendingSize, std::string itemTitle, std::string itemDescription,
                          platform::ui::Color color);

    // Bytes on the watch.
    double syncedSize() const { return syncedSize_; }
    void setSyncedSize(double size) { syncedSize_ = nonNegative(size); }
    // Bytes still to be transferred.
    double pendingSize() const { return pendingSize_; }
    void setPendingSize(double size) { pendingSize_ = nonNegative(size); }
    // The pop-over's title; an empty one makes the segment not highlightable.
    const std::string& itemTitle() const { return itemTitle_; }
    void setItemTitle(std::string title) { itemTitle_ = std::move(title); }
    const std::string& itemDescription() const { return itemDescription_; }
    void setItemDescription(std::string description) { itemDescription_ = std::move(description); }
    // The colour of the synced part.
    const platform::ui::Color& color() const { return color_; }
    void setColor(platform::ui::Color color) { color_ = color; }

    double totalSize() const { return syncedSize_ + pendingSize_; }
    double remainingPendingSize() const { return pendingSize_; }

private:
    static double nonNegative(double size) { return size > 0 ? size : 0; }

    double syncedSize_ = 0;
    double pendingSize_ = 0;
    std::string itemTitle_;
    std::string itemDescription_;
    platform::ui::Color color_;
};

using KXMusicStorageBarItemPtr = std::shared_ptr<const KXMusicStorageBarItem>;
