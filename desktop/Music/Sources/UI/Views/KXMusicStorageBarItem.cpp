/*
 * Builds an item from its sizes, texts and colour, passing both sizes through nonNegative() so
 * that the constructor keeps the same rule as the setters.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicStorageBarItem.h"

KXMusicStorageBarItem::KXMusicStorageBarItem(double syncedSize, double pendingSize, std::string itemTitle,
                                             std::string itemDescription, platform::ui::Color color)
    : syncedSize_(nonNegative(syncedSize)),
      pendingSize_(nonNegative(pendingSize)),
      itemTitle_(std::move(itemTitle)),
      itemDescription_(std::move(itemDescription)),
      color_(color) {}
