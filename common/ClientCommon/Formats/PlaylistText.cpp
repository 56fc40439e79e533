#include "common/ClientCommon/Formats/PlaylistText.h"

#include <iconv.h>

#include <cerrno>

#include "common/ClientCommon/Util/UTF8.h"

namespace KX::PlaylistText {
namespace {

struct ByteOrderMark {
    std::string_view bytes;
    Encoding encoding;
    const char* iconvName;
};

// UTF-32LE before UTF-16LE: its mark begins with the other's.
constexpr ByteOrderMark kMarks[] = {
    {std::string_view("\xEF\xBB\xBF", 3), Encoding::UTF8, "UTF-8"},
    {std::string_view("\xFF\xFE\x00\x00", 4), Encoding::UTF32LE, "UTF-32LE"},
    {std::string_view("\x00\x00\xFE\xFF", 4), Encoding::UTF32BE, "UTF-32BE"},
    {std::string_view("\xFF\xFE", 2), Encoding::UTF16LE, "UTF-16LE"},
    {std::string_view("\xFE\xFF", 2), Encoding::UTF16BE, "UTF-16BE"},
};

class Converter {
public:
    explicit Converter(const char* from) : cd_(::iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

platform::Expected<std::string> convertToUTF8(std::string_view bytes, const char* from) {
    Converter converter(from);
    if (!converter.ok()) return platform::Error{kErrorDomain, kNoConverter, std::string("no converter from ") + from};
    std::string out;
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t written = 0;
    while (inLeft > 0) {
        char* outAt = out.data() + written;
        std::size_t outLeft = out.size() - written;
        const std::size_t done = ::iconv(converter.get(), &in, &inLeft, &outAt, &outLeft);
        written = out.size() - outLeft;
        if (done != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        return platform::Error{kErrorDomain, kBadMarkedText, std::string("not text in ") + from};
    }
    out.resize(written);
    return out;
}

platform::Expected<Decoded> decode(std::string_view bytes) {
    for (const ByteOrderMark& mark : kMarks) {
        if (bytes.substr(0, mark.bytes.size()) != mark.bytes) continue;
        const std::string_view rest = bytes.substr(mark.bytes.size());
        if (mark.encoding == Encoding::UTF8) {
            if (!isValidUTF8(rest))
                return platform::Error{kErrorDomain, kBadMarkedText, "not text in UTF-8"};
            return Decoded{std::string(rest), mark.encoding, true};
        }
        auto text = convertToUTF8(rest, mark.iconvName);
        if (!text) return text.error();
        return Decoded{std::move(*text), mark.encoding, true};
    }
    if (isValidUTF8(bytes)) return Decoded{std::string(bytes), Encoding::UTF8};
    if (auto text = convertToUTF8(bytes, "WINDOWS-1251")) return Decoded{std::move(*text), Encoding::Windows1251};
    auto text = convertToUTF8(bytes, "ISO-8859-1");
    if (!text) return text.error();
    return Decoded{std::move(*text), Encoding::Latin1};
}

}  // namespace KX::PlaylistText
