#pragma once
// Files and folders dropped on the playlist details screen from a file
// manager (the screen view's drag delegate), and the paths the table takes
// the same way: they go to the user-made playlists manager for the playlist
// shown.
//
// Guarantees:
// - Main thread only.
// - A playlist the screen cannot edit is offered no operation and takes no
//   drop; otherwise copy is offered when the source allows copying and the
//   drag carries file URIs.
// - Entering, leaving and dropping reset the operation offered; updates
//   answer the one offered on entering.
// - The source's operations, the kind of data and the number of files are
//   logged at info level; never the paths.

#include <string>
#include <vector>

#include "desktop/Utils/Views/KXView.h"

class KXTracksViewController;

class KXTracksFileDrop : public KXDraggingDestination {
public:
    // SCREEN owns this object.
    explicit KXTracksFileDrop(const KXTracksViewController& screen) : screen_(screen) {}

    // PATHS to the playlist shown (none: nothing); true.
    bool addFiles(const std::vector<std::string>& paths) const;

    std::optional<KXDragOperation> draggingEntered(const KXDraggingInfo& info) override;
    std::optional<KXDragOperation> draggingUpdated(const KXDraggingInfo& info) override;
    void draggingExited(const KXDraggingInfo& info) override;
    std::optional<bool> prepareForDragOperation(const KXDraggingInfo&) override { return true; }
    std::optional<bool> performDragOperation(const KXDraggingInfo& info) override;

private:
    bool restartFor(const KXDraggingInfo& info, const char* call);

    const KXTracksViewController& screen_;
    KXDragOperation dragOperation_ = kKXDragOperationNone;
};
