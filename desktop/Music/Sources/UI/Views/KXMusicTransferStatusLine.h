#pragma once
// The transfer status line under the storage bar: up to three texts in a
// row, what the watch holds when no sync runs, and during a sync the
// estimated remaining time, the position of the playlist in transfer with a
// separator before it and the playlist's name, or the name of a playlist
// being removed.
//
// Guarantees:
// - Main thread only for the views; textsForInputs() and the other static
//   functions are pure (they read the translations) and never throw.
// - Every text is looked up in the translations with its English text as the
//   key; formats are applied to the looked-up text, and a translated format
//   never reaches printf.
// - A remaining time below 0 (or not a number) means no estimate:
//   "Determining Estimated Sync Time". Minutes and hours are rounded to the
//   nearest whole number, halves up.
// - updateTransferStatus() shows the texts (a label without text is hidden,
//   the separator with the middle label) and lays the line out again only
//   when a text or the visibility of the middle or right label changed.
// - With SYNCING, updateTransferStatus() names the line for a screen reader
//   as an alert saying the sync's phase: the playlist's position and name
//   ("Playlist 1/2, Morning"), else the left text ("Determining Estimated
//   Sync Time", "Removing Playlist …"); a new phase is announced once, and
//   the remaining time, which changes as the transfer goes on, is not part
//   of it. Without, the line is a label named by its left text, unannounced.
// - The layout places the labels left to right, each as wide as its text
//   plus 5 points; the right label is cut at the container's right edge.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/ClientCommon/Util/Task.h"
#include "desktop/Utils/Views/KXView.h"

class KXAllPlaylistsInfo;
class KXPlaylistsSyncManager;
class KXTextField;
class KXVerticalSeparatorView;
namespace Music {
class Tracker;
}

struct KXMusicTransferStatusTexts {
    std::optional<std::string> left, middle, right;
    bool operator==(const KXMusicTransferStatusTexts&) const = default;
};

// What the line is made of, read from the sync manager and the screen's data.
struct KXMusicTransferStatusInputs {
    struct Operation {
        bool isUpload = false;                    // it carries a local playlist
        int offset = 1;                           // 1 for a current or next operation, 0 for a previous one
        std::optional<std::string> playlistName;  // none: the playlist is not in the data
    };
    bool isSyncing = false;
    std::string deviceName;
    std::optional<Operation> operation;
    KX::Progress uploadProgress;  // {total, completed} upload operations
    double remainingTime = -1;    // seconds; below 0: no estimate
};

class KXMusicTransferStatusLine {
public:
    static std::shared_ptr<KXMusicTransferStatusLine> create();

    // The device name: the version text of TRACKER's info, "watch" without a tracker.
    static std::string deviceNameForTracker(const std::shared_ptr<Music::Tracker>& tracker);
    // The name of the playlist with an id, none when it is not in the screen's data.
    using PlaylistNames = std::function<std::optional<std::string>(const std::string& playlistId)>;
    // The names in DATA (which may be null).
    static PlaylistNames playlistNamesIn(std::shared_ptr<const KXAllPlaylistsInfo> data);
    // The operation counted is the current one, else the previous one, else the next one.
    static KXMusicTransferStatusInputs inputsFromSyncManager(const KXPlaylistsSyncManager& syncManager,
                                                             const PlaylistNames& names, const std::string& deviceName);
    static KXMusicTransferStatusTexts textsForInputs(const KXMusicTransferStatusInputs& inputs);
    // "Estimated Transfer Time …" for SECONDS, or "Determining Estimated Sync Time".
    static std::string remainingTimeText(double seconds);

    // Shows TEXTS, of a sync under way with SYNCING; whether the line was laid out again.
    bool updateTransferStatus(const KXMusicTransferStatusTexts& texts, bool syncing = false);
    void updateTransferStatusLayout();
    KXMusicTransferStatusTexts shownTexts() const;
    int layoutCount() const { return layoutCount_; }

    const std::shared_ptr<KXView>& transferStatusContainer() const { return container_; }
    const std::shared_ptr<KXTextField>& transferStatusLabelLeft() const { return left_; }
    const std::shared_ptr<KXTextField>& transferStatusLabelMiddle() const { return middle_; }
    const std::shared_ptr<KXTextField>& transferStatusLabelRight() const { return right_; }
    const std::shared_ptr<KXVerticalSeparatorView>& transferStatusSeparator() const { return separator_; }

private:
    KXMusicTransferStatusLine();
    // Places LABEL at X with its text's width plus 5 points, at most MAXWIDTH;
    // answers its new width (its old one when it shows no text).
    static int placeLabel(KXTextField& label, int x, std::optional<int> maxWidth);

    std::shared_ptr<KXView> container_;
    std::shared_ptr<KXTextField> left_, middle_, right_;
    std::shared_ptr<KXVerticalSeparatorView> separator_;
    int layoutCount_ = 0;
};
