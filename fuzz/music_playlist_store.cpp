// The user-made playlists' store file, also hand-edited or of the earlier
// form. Property: what is read, once written, reads back as the same records
// and writes the same bytes again.

#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace store = Music::PlaylistStoreFile;
    const auto read = store::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read) return 0;
    const std::string written = store::serialize(*read);
    const auto again = store::parse(written);
    fuzz::fuzzCheck(again.hasValue(), "a written store does not read back");
    fuzz::fuzzCheck(again->size() == read->size(), "a written store reads back with another playlist count");
    fuzz::fuzzCheck(store::serialize(*again) == written, "a store read back writes other bytes");
    return 0;
}
