#include "common/ClientCommon/Formats/PlaylistText.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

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

platform::Error notText(const char* encoding) {
    return {kErrorDomain, kBadMarkedText, std::string("not text in ") + encoding};
}

// One iconv conversion to UTF-8, reused for many texts.
class Converter {
public:
    explicit Converter(const char* from) : from_(from), cd_(::iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // BYTES as UTF-8; an error when they are not text of this encoding.
    platform::Expected<std::string> convert(std::string_view bytes) {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start
        std::string out;
        out.resize(bytes.size() * 2 + 16);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        std::size_t written = 0;
        while (inLeft > 0) {
            char* outAt = out.data() + written;
            std::size_t outLeft = out.size() - written;
            const std::size_t done = ::iconv(cd_, &in, &inLeft, &outAt, &outLeft);
            written = out.size() - outLeft;
            if (done != static_cast<std::size_t>(-1)) break;
            if (errno != E2BIG) return notText(from_);
            out.resize(out.size() * 2);
        }
        out.resize(written);
        return out;
    }

private:
    const char* from_;
    iconv_t cd_;
};

struct SingleByte {
    Encoding encoding;
    const char* iconvName;
};

// The order that decides last.
constexpr SingleByte kSingleByte[] = {
    {Encoding::Windows1251, "WINDOWS-1251"},
    {Encoding::Latin1, "ISO-8859-1"},
    {Encoding::Windows1252, "WINDOWS-1252"},
};

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whether the user's locale (as the C library reads LC_CTYPE) is one of a
// language written in Cyrillic, or has a Cyrillic codeset.
bool localeIsCyrillic() {
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) {
            name = lowered(value);
            break;
        }
    const std::size_t dot = name.find('.'), at = name.find('@');
    const std::string codeset =
        dot == std::string::npos ? "" : name.substr(dot + 1, at == std::string::npos ? at : at - dot - 1);
    for (const char* cyrillic :
         {"cp1251", "windows-1251", "koi8-r", "koi8r", "koi8-u", "koi8u", "iso-8859-5", "iso88595"})
        if (codeset == cyrillic) return true;
    if (at != std::string::npos && name.substr(at) == "@latin") return false;
    const std::string language = name.substr(0, name.find_first_of("_.@"));
    for (const char* cyrillic :
         {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tg", "mn", "tt", "ba", "cv", "os", "ab"})
        if (language == cyrillic) return true;
    return false;
}

// The single-byte encodings in the order they are tried: the user's
// locale's first (Windows-1251 for a Cyrillic one, else Windows-1252 then
// Latin-1), then the others in the order of kSingleByte.
std::vector<const SingleByte*> rankedForLocale() {
    const bool cyrillic = localeIsCyrillic();
    auto rank = [cyrillic](const SingleByte& candidate) {
        switch (candidate.encoding) {
            case Encoding::Windows1251: return cyrillic ? 0 : 3;
            case Encoding::Windows1252: return cyrillic ? 3 : 0;
            case Encoding::Latin1: return cyrillic ? 3 : 1;
            default: return 3;
        }
    };
    std::vector<const SingleByte*> ranked;
    for (const SingleByte& candidate : kSingleByte) ranked.push_back(&candidate);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](const SingleByte* a, const SingleByte* b) { return rank(*a) < rank(*b); });
    return ranked;
}

// Calls VISIT with each line of BYTES (split at "\n", the "\n" left out).
template <class Visit>
void forEachLine(std::string_view bytes, Visit visit) {
    for (std::size_t start = 0; start <= bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        visit(bytes.substr(start, end - start));
        start = end + 1;
    }
}

// How many lines that are not UTF-8 fit when read through CONVERTER; none
// when it cannot read them all.
std::optional<std::size_t> fittingLines(std::string_view bytes, Converter& converter, const LineFits& fits) {
    std::size_t count = 0;
    bool readsAll = true;
    forEachLine(bytes, [&](std::string_view line) {
        if (!readsAll || isValidUTF8(line)) return;
        auto text = converter.convert(line);
        if (!text)
            readsAll = false;
        else if (fits && fits(*text))
            ++count;
    });
    if (!readsAll) return std::nullopt;
    return count;
}

platform::Expected<std::string> linesThrough(std::string_view bytes, Converter& converter) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    bool first = true;
    std::optional<platform::Error> failed;
    forEachLine(bytes, [&](std::string_view line) {
        if (!first) text += '\n';
        first = false;
        if (isValidUTF8(line)) {
            text += line;
        } else if (auto decoded = converter.convert(line)) {
            text += *decoded;
        } else if (!failed) {
            failed = decoded.error();
        }
    });
    if (failed) return *failed;
    return text;
}

// Text without a byte-order mark whose lines are not all UTF-8: the
// reading with the most fitting lines, the locale's and then the order
// deciding between equals.
platform::Expected<Decoded> decodeSingleByteLines(std::string_view bytes, const LineFits& fits) {
    const SingleByte* best = nullptr;
    std::size_t bestCount = 0;
    for (const SingleByte* candidate : rankedForLocale()) {
        Converter converter(candidate->iconvName);
        if (!converter.ok()) continue;
        const auto count = fittingLines(bytes, converter, fits);
        if (!count) continue;
        if (!best || *count > bestCount) best = candidate, bestCount = *count;
        if (!fits) break;  // nothing to count: the first that reads every line
    }
    if (!best) return platform::Error{kErrorDomain, kNoConverter, "no converter from a single-byte encoding"};
    Converter converter(best->iconvName);
    auto text = linesThrough(bytes, converter);
    if (!text) return text.error();
    return Decoded{std::move(*text), best->encoding};
}

// Text without a byte-order mark.
platform::Expected<Decoded> decodeUnmarked(std::string_view bytes, const LineFits& fits) {
    if (isValidUTF8(bytes)) return Decoded{std::string(bytes), Encoding::UTF8};
    return decodeSingleByteLines(bytes, fits);
}

}  // namespace

platform::Expected<std::string> convertToUTF8(std::string_view bytes, const char* from) {
    Converter converter(from);
    if (!converter.ok()) return platform::Error{kErrorDomain, kNoConverter, std::string("no converter from ") + from};
    return converter.convert(bytes);
}

platform::Expected<Decoded> decode(std::string_view bytes, const LineFits& fits) {
    for (const ByteOrderMark& mark : kMarks) {
        if (bytes.substr(0, mark.bytes.size()) != mark.bytes) continue;
        const std::string_view rest = bytes.substr(mark.bytes.size());
        if (mark.encoding == Encoding::UTF8) {
            auto decoded = decodeUnmarked(rest, fits);
            if (!decoded) return decoded.error();
            decoded->hadByteOrderMark = true;
            decoded->linesStart = mark.bytes.size();
            return decoded;
        }
        auto text = convertToUTF8(rest, mark.iconvName);
        if (!text) return text.error();
        return Decoded{std::move(*text), mark.encoding, true, std::nullopt};
    }
    return decodeUnmarked(bytes, fits);
}

}  // namespace KX::PlaylistText
