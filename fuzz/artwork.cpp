// Track artwork: the picture embedded in an audio file, its header and its
// thumbnail (FFmpeg's decoders and scaler). The first byte chooses: even,
// the rest is picture bytes; odd, the rest is an audio file, each of whose
// pictures is offered and refused. Properties: the pictures offered are
// distinct, within the size limit and no more than the bound; a header
// states sides of no negative size; a thumbnail is made only of a picture
// whose header states more than the thumbnail's side in both directions,
// its longer side is exactly that side, neither side is 0, and its pixels
// fill it exactly.

#include <algorithm>
#include <set>
#include <vector>

#include "desktop/Music/Sources/Artwork/KXArtworkDecoder.h"
#include "fuzz/FuzzSupport.h"

namespace {

void checkPicture(const std::vector<uint8_t>& picture) {
    const auto header = KXArtworkDecoder::headerOfData(picture);
    if (header) fuzz::fuzzCheck(header->width >= 0 && header->height >= 0, "a header of a negative size");
    const auto thumbnail = KXArtworkDecoder::thumbnailOfData(picture);
    if (!thumbnail) return;
    constexpr int side = KXArtworkDecoder::kThumbnailSide;
    fuzz::fuzzCheck(header && header->width > side && header->height > side, "a thumbnail of a small picture");
    fuzz::fuzzCheck(std::max(thumbnail->width, thumbnail->height) == side, "a thumbnail's longer side is not the side");
    fuzz::fuzzCheck(thumbnail->width >= 1 && thumbnail->height >= 1, "a thumbnail side of 0");
    fuzz::fuzzCheck(thumbnail->rgba.size() == size_t(thumbnail->width) * size_t(thumbnail->height) * 4,
                    "a thumbnail whose pixels do not fill it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const bool fromFile = input.byte() & 1;
    const std::string rest = input.rest();
    if (!fromFile) {
        checkPicture(std::vector<uint8_t>(rest.begin(), rest.end()));
        return 0;
    }
    fuzz::clearScratch();
    const std::string path = fuzz::scratchFolder() + "/track.mp3";
    fuzz::writeFile(path, rest);
    std::set<std::vector<uint8_t>> offered;
    KXArtworkDecoder::offerArtworkAtPath(path, [&](const std::vector<uint8_t>& embedded) {
        fuzz::fuzzCheck(!embedded.empty() && embedded.size() <= KXArtworkDecoder::kMaxArtworkBytes,
                        "embedded artwork of no size or over the limit");
        fuzz::fuzzCheck(offered.insert(embedded).second, "a picture offered twice");
        fuzz::fuzzCheck(offered.size() <= size_t(KXArtworkDecoder::kMaxPicturesOffered), "too many pictures offered");
        checkPicture(embedded);
        return false;  // each of them is offered
    });
    return 0;
}
