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

// The other Windows code pages, tried when the user's locale names one.
constexpr SingleByte kLocaleCodePages[] = {
    {Encoding::Windows1250, "WINDOWS-1250"}, {Encoding::Windows1253, "WINDOWS-1253"},
    {Encoding::Windows1254, "WINDOWS-1254"}, {Encoding::Windows1255, "WINDOWS-1255"},
    {Encoding::Windows1256, "WINDOWS-1256"}, {Encoding::Windows1257, "WINDOWS-1257"},
    {Encoding::Windows1258, "WINDOWS-1258"}, {Encoding::Windows874, "WINDOWS-874"},
};

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The Windows code page of a locale's codeset ("cp1250", "iso-8859-2"),
// else of its language; Windows-1252 when neither names one.
Encoding codePageOf(const std::string& codeset, const std::string& language, bool latinScript) {
    struct Names {
        Encoding encoding;
        const char* const codesets[5];
        const char* const languages[16];
    };
    static const Names kNames[] = {
        {Encoding::Windows1251,
         {"cp1251", "windows-1251", "koi8-r", "koi8-u", "iso-8859-5"},
         {"ru", "uk", "be", "bg", "sr", "mk", "kk", "ky", "tg", "mn", "tt", "ba", "cv", "os", "ab"}},
        {Encoding::Windows1250,
         {"cp1250", "windows-1250", "iso-8859-2", "iso-8859-16"},
         {"pl", "cs", "sk", "hu", "sl", "hr", "bs", "ro", "sq"}},
        {Encoding::Windows1253, {"cp1253", "windows-1253", "iso-8859-7"}, {"el"}},
        {Encoding::Windows1254, {"cp1254", "windows-1254", "iso-8859-9"}, {"tr", "az"}},
        {Encoding::Windows1255, {"cp1255", "windows-1255", "iso-8859-8"}, {"he", "iw", "yi"}},
        {Encoding::Windows1256, {"cp1256", "windows-1256", "iso-8859-6"}, {"ar", "fa", "ur"}},
        {Encoding::Windows1257, {"cp1257", "windows-1257", "iso-8859-13", "iso-8859-4"}, {"lt", "lv", "et"}},
        {Encoding::Windows1258, {"cp1258", "windows-1258"}, {"vi"}},
        {Encoding::Windows874, {"cp874", "windows-874", "tis-620"}, {"th"}},
    };
    // Codesets compare without their dashes: "koi8r" is "koi8-r".
    auto bare = [](std::string_view name) {
        std::string text;
        for (const char c : name)
            if (c != '-' && c != '_') text += c;
        return text;
    };
    for (const Names& names : kNames)
        for (const char* name : names.codesets) {
            if (!name) break;
            if (!codeset.empty() && bare(codeset) == bare(name)) return names.encoding;
        }
    // Serbian in Latin letters is written in the Central European code page.
    if (language == "sr" && latinScript) return Encoding::Windows1250;
    for (const Names& names : kNames)
        for (const char* name : names.languages) {
            if (!name) break;
            if (language == name) return names.encoding;
        }
    return Encoding::Windows1252;
}

// The Windows code page of the user's locale (as the C library reads
// LC_CTYPE): its codeset's, else its language's, else Windows-1252.
Encoding localeCodePage() {
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value) {
            name = lowered(value);
            break;
        }
    const std::size_t dot = name.find('.'), at = name.find('@');
    const std::string codeset =
        dot == std::string::npos ? "" : name.substr(dot + 1, at == std::string::npos ? at : at - dot - 1);
    const bool latinScript = at != std::string::npos && name.substr(at) == "@latin";
    return codePageOf(codeset, name.substr(0, name.find_first_of("_.@")), latinScript);
}

// The single-byte encodings in the order they are tried: the user's
// locale's first (Windows-1251 for a Cyrillic one; another code page it
// names, then Windows-1252 and Latin-1; else Windows-1252 then Latin-1),
// then the others in the order of kSingleByte.
std::vector<const SingleByte*> rankedForLocale() {
    const Encoding preferred = localeCodePage();
    const bool cyrillic = preferred == Encoding::Windows1251;
    std::vector<const SingleByte*> ranked;
    for (const SingleByte& candidate : kLocaleCodePages)
        if (candidate.encoding == preferred) ranked.push_back(&candidate);
    auto rank = [cyrillic](const SingleByte& candidate) {
        switch (candidate.encoding) {
            case Encoding::Windows1251: return cyrillic ? 0 : 3;
            case Encoding::Windows1252: return cyrillic ? 3 : 0;
            case Encoding::Latin1: return cyrillic ? 3 : 1;
            default: return 3;
        }
    };
    std::vector<const SingleByte*> usual;
    for (const SingleByte& candidate : kSingleByte) usual.push_back(&candidate);
    std::stable_sort(usual.begin(), usual.end(),
                     [&](const SingleByte* a, const SingleByte* b) { return rank(*a) < rank(*b); });
    ranked.insert(ranked.end(), usual.begin(), usual.end());
    return ranked;
}

// Calls VISIT with each line of BYTES (see lineAt).
template <class Visit>
void forEachLine(std::string_view bytes, Visit visit) {
    for (std::size_t start = 0; start <= bytes.size();) visit(lineAt(bytes, start, start));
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

// BYTES with the lines that are not UTF-8 read through CONVERTER; the line
// ends stay as they were.
platform::Expected<std::string> linesThrough(std::string_view bytes, Converter& converter) {
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 4);
    for (std::size_t start = 0; start <= bytes.size();) {
        const std::string_view line = lineAt(bytes, start, start);
        if (isValidUTF8(line)) {
            text += line;
        } else {
            auto decoded = converter.convert(line);
            if (!decoded) return decoded.error();
            text += *decoded;
        }
        const std::size_t end = static_cast<std::size_t>(line.data() - bytes.data()) + line.size();
        text += bytes.substr(end, std::min(start, bytes.size()) - end);  // the line's end
    }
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

std::string_view lineAt(std::string_view text, std::size_t start, std::size_t& next) {
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const std::string_view rest = text.substr(end, 3);
    next = end + (rest == "\r\r\n" ? 3 : rest.starts_with("\r\n") ? 2 : 1);
    return text.substr(start, end - start);
}

std::optional<Encoding> unmarkedUTF16(std::string_view bytes) {
    const std::string_view sample = bytes.substr(0, std::min(bytes.size(), kUnmarkedSampleBytes) & ~std::size_t{1});
    const std::size_t units = sample.size() / 2;
    if (units < 2) return std::nullopt;
    std::size_t evenNuls = 0, oddNuls = 0;
    for (std::size_t i = 0; i < sample.size(); i += 2) {
        evenNuls += sample[i] == '\0';
        oddNuls += sample[i + 1] == '\0';
    }
    // A unit whose low byte is NUL (U+0100, U+0400, ...) is rare; one of ASCII common.
    if (oddNuls * 2 >= units && evenNuls * 8 <= oddNuls) return Encoding::UTF16LE;
    if (evenNuls * 2 >= units && oddNuls * 8 <= evenNuls) return Encoding::UTF16BE;
    return std::nullopt;
}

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
    if (const auto wide = unmarkedUTF16(bytes)) {
        const char* name = *wide == Encoding::UTF16LE ? "UTF-16LE" : "UTF-16BE";
        auto text = convertToUTF8(bytes, name);
        if (!text)
            return platform::Error{
                kErrorDomain, kBadUnmarkedText,
                std::string("UTF-16 without a byte-order mark, as its NUL bytes tell, but not text in ") + name};
        return Decoded{std::move(*text), *wide, false, std::nullopt};
    }
    return decodeUnmarked(bytes, fits);
}

}  // namespace KX::PlaylistText
