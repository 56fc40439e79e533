#include "desktop/Music/Sources/Artwork/KXEmbeddedPicture.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "desktop/Music/Sources/Artwork/KXArtworkDecoder.h"
#include "desktop/Music/Sources/KXMediaFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Room for a picture frame's own fields (encoding, MIME type, description)
// beside the picture itself.
constexpr std::size_t kMaxFrameBytes = KXArtworkDecoder::kMaxArtworkBytes + 64 * 1024;
// A tag unsynchronised as a whole is read at once to be undone.
constexpr uint64_t kMaxWholeTagBytes = 2 * uint64_t(KXArtworkDecoder::kMaxArtworkBytes);
constexpr int kMaxFrames = 4096;
constexpr int kMaxBoxesPerLevel = 4096;

uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t be32(const uint8_t* p) { return be24(p) << 8 | p[3]; }
uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

std::optional<uint32_t> syncsafe(const uint8_t* p) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return std::nullopt;
    return uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3];
}

bool isPicture(const Bytes& bytes) { return KXArtworkDecoder::headerOfData(bytes).has_value(); }

using Offer = KXEmbeddedPicture::Offer;

// Exactly LENGTH bytes from OFFSET, or none.
using Read = std::function<std::optional<Bytes>(uint64_t offset, std::size_t length)>;

Read readerOf(const KXMediaFile& file) {
    return [&file](uint64_t offset, std::size_t length) -> std::optional<Bytes> {
        auto bytes = file.readBytes(offset, length);
        if (!bytes || bytes->size() != length) return std::nullopt;
        return std::move(*bytes);
    };
}

Read readerOf(const Bytes& memory) {
    return [&memory](uint64_t offset, std::size_t length) -> std::optional<Bytes> {
        if (offset > memory.size() || length > memory.size() - offset) return std::nullopt;
        return Bytes(memory.begin() + std::ptrdiff_t(offset), memory.begin() + std::ptrdiff_t(offset + length));
    };
}

// Undoes ID3 unsynchronisation: the 0x00 put after each 0xFF is dropped.
Bytes resynchronised(const Bytes& bytes) {
    Bytes out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        if (bytes[i] == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0x00) ++i;
    }
    return out;
}

// ---- ID3v2 ----

struct ID3Tag {
    int version = 0;  // 2, 3 or 4
    uint8_t flags = 0;
    uint64_t end = 0;  // the offset past the tag
};

// The picture inside the body of an APIC frame (PIC in version 2.2):
// encoding, MIME type (or a three-letter format), picture type, description,
// then the picture.
std::optional<Bytes> pictureOfFrameBody(const Bytes& body, int version) {
    if (body.size() < 2) return std::nullopt;
    const uint8_t encoding = body[0];
    std::size_t at = 1;
    if (version == 2) {
        at += 3;
    } else {
        while (at < body.size() && body[at] != 0) ++at;
        ++at;
    }
    ++at;                                              // picture type
    const bool wide = encoding == 1 || encoding == 2;  // UTF-16: a two-byte terminator
    while (at < body.size()) {
        if (!wide && body[at] == 0) {
            ++at;
            break;
        }
        if (wide && at + 1 < body.size() && body[at] == 0 && body[at + 1] == 0) {
            at += 2;
            break;
        }
        at += wide ? 2 : 1;
    }
    if (at >= body.size()) return std::nullopt;
    Bytes picture(body.begin() + std::ptrdiff_t(at), body.end());
    if (picture.size() > KXArtworkDecoder::kMaxArtworkBytes || !isPicture(picture)) return std::nullopt;
    return picture;
}

// A frame body as its flags leave it: grouping byte and data length dropped,
// unsynchronisation undone; none for a compressed or encrypted frame.
std::optional<Bytes> plainFrameBody(Bytes body, int version, uint8_t formatFlags) {
    std::size_t skip = 0;
    if (version == 3) {
        if (formatFlags & 0xC0) return std::nullopt;  // compressed, encrypted
        if (formatFlags & 0x20) skip = 1;             // group
    } else if (version == 4) {
        if (formatFlags & 0x0C) return std::nullopt;  // compressed, encrypted
        if (formatFlags & 0x40) skip += 1;            // group
        if (formatFlags & 0x01) skip += 4;            // data length
        if (formatFlags & 0x02) body = resynchronised(body);
    }
    if (skip > body.size()) return std::nullopt;
    body.erase(body.begin(), body.begin() + std::ptrdiff_t(skip));
    return body;
}

// The pictures among the frames of TAG from START, read through READ,
// offered in order until one is taken; whether one was.
bool offerPicturesOfFrames(const Read& read, const ID3Tag& tag, uint64_t start, const Offer& offer) {
    const std::size_t headerSize = tag.version == 2 ? 6 : 10;
    uint64_t at = start;
    for (int frames = 0; frames < kMaxFrames && at + headerSize <= tag.end; ++frames) {
        const auto header = read(at, headerSize);
        if (!header || (*header)[0] == 0) return false;  // padding
        const uint8_t* h = header->data();
        std::optional<uint32_t> size = tag.version == 2   ? be24(h + 3)
                                       : tag.version == 3 ? be32(h + 4)
                                                          : syncsafe(h + 4);
        if (!size || at + headerSize + *size > tag.end) return false;
        const std::string_view id(reinterpret_cast<const char*>(h), tag.version == 2 ? 3 : 4);
        const uint64_t body = at + headerSize;
        at = body + *size;
        if (id != (tag.version == 2 ? "PIC" : "APIC") || *size > kMaxFrameBytes) continue;
        auto bytes = read(body, *size);
        if (!bytes) return false;
        auto plain = plainFrameBody(std::move(*bytes), tag.version, tag.version == 2 ? 0 : h[9]);
        if (!plain) continue;
        if (auto picture = pictureOfFrameBody(*plain, tag.version); picture && offer(*picture)) return true;
    }
    return false;
}

bool offerID3Pictures(const KXMediaFile& file, const Offer& offer) {
    const Read read = readerOf(file);
    const auto header = read(0, 10);
    if (!header || std::memcmp(header->data(), "ID3", 3) != 0) return false;
    ID3Tag tag;
    tag.version = (*header)[3];
    tag.flags = (*header)[5];
    const auto size = syncsafe(header->data() + 6);
    if (tag.version < 2 || tag.version > 4 || !size) return false;
    if (tag.version == 2 && (tag.flags & 0x40)) return false;  // a compressed 2.2 tag
    tag.end = 10 + uint64_t(*size);
    if ((tag.flags & 0x80) && tag.version < 4) {
        // Unsynchronised as a whole: undone at once, then walked in memory.
        if (*size > kMaxWholeTagBytes) return false;
        const auto body = read(10, *size);
        if (!body) return false;
        const Bytes plain = resynchronised(*body);
        ID3Tag inMemory = tag;
        inMemory.end = plain.size();
        uint64_t start = 0;
        if (tag.version == 3 && (tag.flags & 0x40))
            start = plain.size() >= 4 ? 4 + uint64_t(be32(plain.data())) : plain.size();
        return offerPicturesOfFrames(readerOf(plain), inMemory, start, offer);
    }
    uint64_t start = 10;
    if (tag.flags & 0x40) {
        const auto extended = read(10, 4);
        if (!extended) return false;
        if (tag.version == 3) {
            start += 4 + uint64_t(be32(extended->data()));
        } else {
            const auto extendedSize = syncsafe(extended->data());
            if (!extendedSize) return false;
            start += *extendedSize;
        }
    }
    return offerPicturesOfFrames(read, tag, start, offer);
}

// ---- MP4 ----

struct Box {
    uint64_t content = 0;  // the offset of its content
    uint64_t end = 0;      // the offset past it
};

// The first box of TYPE among the boxes between START and END.
std::optional<Box> childBox(const Read& read, uint64_t start, uint64_t end, const char* type) {
    uint64_t at = start;
    for (int boxes = 0; boxes < kMaxBoxesPerLevel && at + 8 <= end; ++boxes) {
        const auto header = read(at, 8);
        if (!header) return std::nullopt;
        uint64_t size = be32(header->data());
        uint64_t content = at + 8;
        if (size == 1) {
            const auto large = read(at + 8, 8);
            if (!large) return std::nullopt;
            size = be64(large->data());
            content += 8;
        } else if (size == 0) {
            size = end - at;  // to the end of its parent
        }
        if (size < content - at || size > end - at) return std::nullopt;
        if (std::memcmp(header->data() + 4, type, 4) == 0) return Box{content, at + size};
        at += size;
    }
    return std::nullopt;
}

// The box at the end of PATH under PARENT. A 'meta' box is a full box (a
// version and flags before its children) in MP4 files and a plain one in
// QuickTime files: its first child tells which.
std::optional<Box> boxAtPath(const Read& read, Box parent, std::initializer_list<const char*> path) {
    for (const char* type : path) {
        auto child = childBox(read, parent.content, parent.end, type);
        if (!child) return std::nullopt;
        if (std::strcmp(type, "meta") == 0) {
            const auto first = read(child->content + 4, 4);
            if (!first) return std::nullopt;
            if (std::memcmp(first->data(), "hdlr", 4) != 0) child->content += 4;
        }
        parent = *child;
    }
    return parent;
}

// The pictures among the 'data' boxes of the covers (type and locale, then
// the picture), offered in order until one is taken; whether one was.
bool offerMP4Pictures(const KXMediaFile& file, const Offer& offer) {
    const Read read = readerOf(file);
    const auto covers = boxAtPath(read, Box{0, file.size()}, {"moov", "udta", "meta", "ilst", "covr"});
    if (!covers) return false;
    uint64_t at = covers->content;
    for (int boxes = 0; boxes < kMaxBoxesPerLevel; ++boxes) {
        const auto data = childBox(read, at, covers->end, "data");
        if (!data) return false;
        at = data->end;
        if (data->end - data->content < 8) continue;
        const uint64_t size = data->end - data->content - 8;
        if (size > KXArtworkDecoder::kMaxArtworkBytes) continue;
        auto picture = read(data->content + 8, std::size_t(size));
        if (!picture) return false;
        if (isPicture(*picture) && offer(*picture)) return true;
    }
    return false;
}

}  // namespace

bool KXEmbeddedPicture::offerPicturesOf(const KXMediaFile& file, const Offer& offer) {
    if (offerID3Pictures(file, offer)) return true;
    return file.formatName().find("mp4") != std::string::npos && offerMP4Pictures(file, offer);
}
