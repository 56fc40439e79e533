#pragma once
// The main music screen's error handling: decides the error to show from
// the watch's connection, the automatic connection, the last sync result
// and the device's data (KXMusicDecideError), hands it to the context's
// errors controller, and shows an error in the screen's panel.
//
// Guarantees:
// - Main thread only.
// - A storage-full error cleared for a sync result stays cleared for that
//   result (KXMusicStorageFullClearedFor) across updates.
// - While the panel's overlay covers the content, the content takes neither
//   clicks nor keys; once it is hidden the content takes them again.

#include <memory>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicContext.h"

class KXMusicErrorPanel;
class KXView;

class KXMusicScreenErrors {
public:
    // CONTEXT must outlive this object.
    explicit KXMusicScreenErrors(KXMusicContext& context) : context_(context) {}

    void update(bool autoConnectionStarted);
    void show(KXMusicErrorPanel& panel, KXView& content, KXMusicError error, const std::string& deviceName,
              bool animated) const;

private:
    KXMusicContext& context_;
    std::shared_ptr<const Music::SyncServiceResult> storageFullClearedFor_;
};
