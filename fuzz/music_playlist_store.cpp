// The user-made playlists' store file, also hand-edited, damaged or of the
// earlier form. Property: what is read (a damaged store's whole records
// too), once written, reads back as the same records and writes the same
// bytes again.

#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "fuzz/FuzzSupport.h"

namespace store = Music::PlaylistStoreFile;

// Records as stored (their unknown elements too) write the same bytes once
// read back.
void checkStoredRoundTrip(const std::vector<store::StoredPlaylist>& records) {
    const std::string written = store::serializeStored(records);
    const auto again = store::parseStored(written);
    fuzz::fuzzCheck(again.hasValue(), "stored records written do not read back");
    fuzz::fuzzCheck(store::serializeStored(*again) == written, "stored records read back write other bytes");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto read = store::parse(bytes);
    if (!read) {
        // A damaged store's whole records are records like any others.
        if (store::looksLikeStore(bytes)) checkStoredRoundTrip(store::salvage(bytes));
        return 0;
    }
    checkStoredRoundTrip(*store::parseStored(bytes));
    const std::string written = store::serialize(*read);
    const auto again = store::parse(written);
    fuzz::fuzzCheck(again.hasValue(), "a written store does not read back");
    fuzz::fuzzCheck(again->size() == read->size(), "a written store reads back with another playlist count");
    fuzz::fuzzCheck(store::serialize(*again) == written, "a store read back writes other bytes");
    return 0;
}
