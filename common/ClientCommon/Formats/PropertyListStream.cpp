#include "common/ClientCommon/Formats/PropertyListStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/ClientCommon/Formats/PropertyListScalar.h"
#include "common/ClientCommon/Util/UTF8.h"

namespace KX::PropertyList {
namespace {

platform::Error failure(Code code, std::string message) { return {kErrorDomain, code, std::move(message)}; }

constexpr std::size_t kChunk = 64 * 1024;

// Whether the document's first bytes say UTF-8: no byte-order mark of
// UTF-16 or UTF-32 and no declaration of another encoding.
bool saysUTF8(std::string_view start) {
    if (start.empty()) return true;
    const auto first = static_cast<unsigned char>(start[0]);
    if (first == 0xFE || first == 0xFF || first == 0x00) return false;
    if (start.rfind("<?xml", 0) != 0) return true;
    const std::string_view declaration = start.substr(0, start.find("?>"));
    const auto at = declaration.find("encoding");
    if (at == std::string_view::npos) return true;
    std::string name;
    for (char c : declaration.substr(at + 8))
        if (c != '=' && c != '"' && c != '\'' && c != ' ') {
            name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (!name.empty()) {
            break;
        }
    return name == "utf-8" || name == "utf8";
}

// Where the incomplete sequence at the end of BYTES starts (bytes.size()
// when it ends whole): those bytes wait for the next chunk.
std::size_t wholeSequencesEnd(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (c < 0x80) break;
        if (c >= 0xC0) {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return length > back ? bytes.size() - back : bytes.size();
        }
    }
    return bytes.size();
}

}  // namespace

// The input libxml2 pulls: the bytes of a file or of memory, with invalid
// UTF-8 repaired on the way when the document is in UTF-8.
struct Stream::Reader {
    int fd = -1;
    std::string_view memory;
    std::optional<bool> repair;  // decided on the first chunk
    std::string carry;           // an incomplete sequence waiting for its next bytes
    std::string out;             // repaired bytes not yet handed to libxml2
    std::size_t outAt = 0;
    bool ended = false;
    xmlTextReaderPtr xml = nullptr;
    bool sawText = false;      // a byte other than white space reached libxml2
    std::size_t lineEnds = 0;  // "\n" bytes handed to libxml2
    std::string firstError;
    bool ownWords = false;  // firstError says in our words that the bytes are empty or end early

    ~Reader() {
        if (xml) xmlFreeTextReader(xml);
        if (fd >= 0) ::close(fd);
    }

    // The next raw bytes (at most kChunk) appended to TO; none at the end or
    // on a read error (which the parser then sees as a document cut short).
    std::size_t appendRaw(std::string& to) {
        if (fd < 0) {
            const std::string_view chunk = memory.substr(0, kChunk);
            memory.remove_prefix(chunk.size());
            to.append(chunk);
            return chunk.size();
        }
        const std::size_t before = to.size();
        to.resize(before + kChunk);
        ssize_t got;
        do got = ::read(fd, to.data() + before, kChunk);
        while (got < 0 && errno == EINTR);
        to.resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
        return to.size() - before;
    }

    // More bytes for libxml2 in OUT; the buffers keep their capacity, so a
    // large file costs no allocation per chunk.
    void refill() {
        const std::size_t got = appendRaw(carry);
        if (!repair) repair = saysUTF8(carry);
        if (got == 0) ended = true;
        const std::size_t whole = ended || !*repair ? carry.size() : wholeSequencesEnd(carry);
        const std::string_view head(carry.data(), whole);
        if (!*repair || isValidUTF8(head))
            out.append(head);
        else
            out += replacingInvalidUTF8(head);
        carry.erase(0, whole);
    }

    int pull(char* buffer, int length) {
        if (outAt == out.size()) {
            out.clear();
            outAt = 0;
            while (out.empty() && !ended) refill();
        }
        const std::size_t count = std::min(out.size() - outAt, static_cast<std::size_t>(length));
        std::memcpy(buffer, out.data() + outAt, count);
        for (std::size_t i = 0; i < count && !sawText; ++i)
            sawText = !(buffer[i] == ' ' || buffer[i] == '\t' || buffer[i] == '\r' || buffer[i] == '\n');
        lineEnds += static_cast<std::size_t>(std::count(buffer, buffer + count, '\n'));
        outAt += count;
        return static_cast<int>(count);
    }

    static int read(void* context, char* buffer, int length) {
        return static_cast<Reader*>(context)->pull(buffer, length);
    }
    static int close(void*) { return 0; }
    static void onError(void* context, xmlErrorPtr error) {
        auto* self = static_cast<Reader*>(context);
        if (!error || error->level < XML_ERR_ERROR || !self->firstError.empty()) return;
        std::string message = error->message ? error->message : "malformed";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        const char* what = self->fd >= 0 ? "the file" : "the document";
        if (!self->sawText && self->ended) {
            self->firstError = std::string(what) + " is empty";
            self->ownWords = true;
            return;
        }
        if (self->endsInside(*error)) {
            // The line where the bytes end, whichever construct libxml2 names.
            self->firstError = std::string(what) + " ends early (line " + std::to_string(self->lineEnds + 1) + ")";
            self->ownWords = true;
            return;
        }
        self->firstError = message + " (line " + std::to_string(error->line) + ")";
    }

    // Whether ERROR says that the bytes ended before the document did
    // rather than any other fault: libxml2 says "Extra content at the end of
    // the document", "DOCTYPE improperly terminated" or whatever the cut-off
    // construct lacks. With an element open, that is an error at the end of
    // the bytes; before the top element (in the XML declaration, the DOCTYPE,
    // a comment), one raised once every byte was read while the construct
    // being read has no ">" yet. After the top element has ended, extra
    // content is just that.
    bool endsInside(const xmlError& error) const {
        if (error.domain != XML_FROM_PARSER || !error.ctxt) return false;
        const auto* parser = static_cast<const xmlParserCtxt*>(error.ctxt);
        if (parser->instate == XML_PARSER_EPILOG || !parser->input) return false;
        const bool handedAll = ended && outAt == out.size();
        const auto* cur = parser->input->cur;
        const auto* end = parser->input->end;
        if (parser->nameNr > 0)
            return error.code == XML_ERR_DOCUMENT_END ||
                   (handedAll && cur >= end && error.code != XML_ERR_TAG_NAME_MISMATCH);
        if (!handedAll || error.code == XML_ERR_DOCUMENT_EMPTY) return false;
        return error.code == XML_ERR_DOCUMENT_END || cur >= end || std::find(cur, end, '>') == end;
    }

    bool start() {
        static std::once_flag once;
        std::call_once(once, [] { xmlInitParser(); });
        xml = xmlReaderForIO(&Reader::read, &Reader::close, this, nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_BIG_LINES);
        if (!xml) return false;
        xmlTextReaderSetStructuredErrorHandler(xml, &Reader::onError, this);
        return true;
    }
};

Stream::Stream(std::unique_ptr<Reader> reader, const Limits& limits) : reader_(std::move(reader)), limits_(limits) {
    if (!reader_->start()) error_ = failure(kNotXml, "not XML: the reader could not start");
}

Stream::~Stream() = default;

platform::Expected<std::unique_ptr<Stream>> Stream::openFile(const std::string& path, const Limits& limits) {
    auto reader = std::make_unique<Reader>();
    reader->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (reader->fd < 0 || ::fstat(reader->fd, &info) != 0)
        return failure(kUnreadable, path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return failure(kUnreadable, path + ": not a regular file");
    return std::unique_ptr<Stream>(new Stream(std::move(reader), limits));
}

std::unique_ptr<Stream> Stream::openBytes(std::string_view bytes, const Limits& limits) {
    auto reader = std::make_unique<Reader>();
    reader->memory = bytes;
    return std::unique_ptr<Stream>(new Stream(std::move(reader), limits));
}

platform::Expected<void> Stream::fail(platform::Error error) {
    if (!error_) error_ = std::move(error);
    return *error_;
}

// The next node's type; XML_READER_TYPE_NONE at the document's end.
platform::Expected<int> Stream::advance() {
    if (error_) return *error_;
    const int read = xmlTextReaderRead(reader_->xml);
    if (read < 0) {
        const std::string& why = reader_->firstError;
        const std::string message = reader_->ownWords ? why : "not XML: " + (why.empty() ? "malformed" : why);
        return fail(failure(kNotXml, message)).error();
    }
    if (read == 0) return XML_READER_TYPE_NONE;
    return xmlTextReaderNodeType(reader_->xml);
}

namespace {

std::string nameOf(xmlTextReaderPtr xml) {
    const xmlChar* name = xmlTextReaderConstName(xml);
    return name ? reinterpret_cast<const char*>(name) : "";
}

bool isText(int type) {
    return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA || type == XML_READER_TYPE_WHITESPACE ||
           type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

}  // namespace

void Stream::atValue() {
    valuePending_ = true;
    const std::string name = nameOf(reader_->xml);
    kind_ = name == "dict" ? Kind::Dictionary : name == "array" ? Kind::Array : Kind::Other;
}

platform::Expected<Stream::Kind> Stream::top() {
    int type;
    do {
        auto next = advance();
        if (!next) return next.error();
        type = *next;
        if (type == XML_READER_TYPE_NONE) return fail(failure(kNotXml, "not XML: no element")).error();
    } while (type != XML_READER_TYPE_ELEMENT);
    if (nameOf(reader_->xml) != "plist") return fail(failure(kNotPlist, "no <plist> element")).error();
    if (!xmlTextReaderIsEmptyElement(reader_->xml)) {
        do {
            auto next = advance();
            if (!next) return next.error();
            type = *next;
        } while (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT &&
                 type != XML_READER_TYPE_NONE);
        if (type == XML_READER_TYPE_ELEMENT) {
            atValue();
            return kind_;
        }
    }
    return fail(failure(kNotPlist, "<plist> holds no value")).error();
}

platform::Expected<void> Stream::enter() {
    if (error_) return *error_;
    if (!valuePending_ || kind_ == Kind::Other) return fail(failure(kBadValue, "no dictionary or array to enter"));
    if (depth_ >= limits_.maxDepth)
        return fail(failure(kTooDeep, "nested deeper than " + std::to_string(limits_.maxDepth) + " levels"));
    valuePending_ = false;
    emptyEntered_ = xmlTextReaderIsEmptyElement(reader_->xml) == 1;
    ++depth_;
    return {};
}

platform::Expected<bool> Stream::nextEntry(std::string& key) { return next(true, &key); }
platform::Expected<bool> Stream::nextItem() { return next(false, nullptr); }

platform::Expected<void> Stream::forEachEntry(const std::function<platform::Expected<void>(std::string& key)>& visit) {
    if (auto entered = enter(); !entered) return entered;
    std::string key;
    while (true) {
        auto more = nextEntry(key);
        if (!more) return more.error();
        if (!*more) return {};
        if (auto visited = visit(key); !visited) return visited;
    }
}

platform::Expected<void> Stream::forEachItem(const std::function<platform::Expected<void>()>& visit) {
    if (auto entered = enter(); !entered) return entered;
    while (true) {
        auto more = nextItem();
        if (!more) return more.error();
        if (!*more) return {};
        if (auto visited = visit(); !visited) return visited;
    }
}

platform::Expected<bool> Stream::next(bool inDictionary, std::string* key) {
    if (valuePending_)
        if (auto skipped = skip(); !skipped) return skipped.error();
    if (error_) return *error_;
    if (emptyEntered_) {
        emptyEntered_ = false;
        --depth_;
        return false;
    }
    int type;
    do {
        auto next = advance();
        if (!next) return next.error();
        type = *next;
    } while (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT && type != XML_READER_TYPE_NONE);
    if (type == XML_READER_TYPE_NONE)
        return fail(failure(kNotXml, "not XML: the document ends inside a value")).error();
    if (type == XML_READER_TYPE_END_ELEMENT) {
        --depth_;
        return false;
    }
    if (!inDictionary) {
        atValue();
        return true;
    }
    const std::string name = nameOf(reader_->xml);
    if (name != "key") return fail(failure(kBadValue, "<" + name + ">: where a <key> belongs")).error();
    auto keyText = text();
    if (!keyText) return fail(failure(kBadValue, "<key>: a key that is no text")).error();
    do {
        auto next = advance();
        if (!next) return next.error();
        type = *next;
    } while (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT && type != XML_READER_TYPE_NONE);
    if (type != XML_READER_TYPE_ELEMENT) return fail(failure(kBadValue, "<dict>: a key without a value")).error();
    *key = std::move(*keyText);
    atValue();
    return true;
}

// The character data of the element at the cursor; an error when it holds
// elements.
platform::Expected<std::string> Stream::text() {
    std::string content;
    if (xmlTextReaderIsEmptyElement(reader_->xml)) return content;
    const std::string name = nameOf(reader_->xml);
    while (true) {
        auto next = advance();
        if (!next) return next.error();
        if (isText(*next)) {
            textLine_ = xmlGetLineNo(xmlTextReaderCurrentNode(reader_->xml));
            const xmlChar* value = xmlTextReaderConstValue(reader_->xml);
            if (value) content += reinterpret_cast<const char*>(value);
        } else if (*next == XML_READER_TYPE_END_ELEMENT) {
            return content;
        } else if (*next == XML_READER_TYPE_ELEMENT || *next == XML_READER_TYPE_NONE) {
            return fail(failure(kBadValue, "<" + name + ">: holds elements")).error();
        }
    }
}

void Stream::setBadValueHandler(std::function<void(const platform::Error&)> handler) {
    onBadValue_ = std::move(handler);
}

long Stream::line() const {
    const long line = xmlGetLineNo(xmlTextReaderCurrentNode(reader_->xml));
    return line > 0 ? line : 0;
}

platform::Expected<Value> Stream::value() {
    const long at = line();
    auto taken = take();
    if (!taken) return taken.error();
    if (!*taken) return failure(kBadValue, "no value that parses (line " + std::to_string(at) + ")");
    return std::move(**taken);
}

// The value at the cursor, whole; none for one whose text does not parse,
// which the bad-value handler heard.
platform::Expected<std::optional<Value>> Stream::take() {
    if (error_) return *error_;
    if (!valuePending_) return fail(failure(kBadValue, "no value at the cursor")).error();
    if (kind_ == Kind::Dictionary) {
        Dictionary entries;
        auto read = forEachEntry([&](std::string& key) -> platform::Expected<void> {
            auto item = take();
            if (!item) return item.error();
            if (*item) entries.insert_or_assign(std::move(key), std::move(**item));
            return {};
        });
        if (!read) return read.error();
        return std::optional<Value>(Value{std::move(entries)});
    }
    if (kind_ == Kind::Array) {
        Array items;
        auto read = forEachItem([&]() -> platform::Expected<void> {
            auto item = take();
            if (!item) return item.error();
            if (*item) items.push_back(std::move(**item));
            return {};
        });
        if (!read) return read.error();
        return std::optional<Value>(Value{std::move(items)});
    }
    valuePending_ = false;
    const std::string name = nameOf(reader_->xml);
    if (name == "true" || name == "false") {
        // What a boolean holds is not looked at, as the tree reader does not.
        for (int open = xmlTextReaderIsEmptyElement(reader_->xml) ? 0 : 1; open > 0;) {
            auto next = advance();
            if (!next) return next.error();
            if (*next == XML_READER_TYPE_NONE) return fail(failure(kNotXml, "not XML: cut short")).error();
            if (*next == XML_READER_TYPE_ELEMENT && !xmlTextReaderIsEmptyElement(reader_->xml)) ++open;
            if (*next == XML_READER_TYPE_END_ELEMENT) --open;
        }
        return std::optional<Value>(Value{name == "true"});
    }
    const long elementLine = line();
    textLine_ = 0;
    auto content = text();
    if (!content) return content.error();
    auto scalar = scalarOf(name, *content);
    if (scalar) return std::optional<Value>(std::move(*scalar));
    // A known element whose text does not parse is one value's fault; an
    // unknown element is the list's.
    static constexpr std::string_view kScalars[] = {"string", "integer", "real", "date", "data"};
    const bool known = std::find(std::begin(kScalars), std::end(kScalars), name) != std::end(kScalars);
    if (!onBadValue_ || !known) return fail(scalar.error()).error();
    const long at = textLine_ > 0 ? textLine_ : elementLine;
    onBadValue_(failure(kBadValue, scalar.error().message + " (line " + std::to_string(at) + ")"));
    return std::optional<Value>();
}

platform::Expected<std::optional<Value>> Stream::scalar() {
    if (kind_ == Kind::Other) return take();
    if (auto skipped = skip(); !skipped) return skipped.error();
    return std::optional<Value>();
}

// Passes over the value at the cursor, checked, keeping nothing.
platform::Expected<void> Stream::skip() {
    if (kind_ == Kind::Other) {
        auto taken = take();
        if (!taken) return taken.error();
        return {};
    }
    // Each entry or item left is passed over in turn.
    if (kind_ == Kind::Dictionary) return forEachEntry([](std::string&) { return platform::Expected<void>(); });
    return forEachItem([] { return platform::Expected<void>(); });
}

platform::Expected<void> Stream::finish() {
    if (valuePending_)
        if (auto skipped = skip(); !skipped) return skipped;
    while (true) {
        auto next = advance();
        if (!next) return next.error();
        if (*next == XML_READER_TYPE_NONE) return {};
        if (*next == XML_READER_TYPE_ELEMENT && depth_ == 0)
            return fail(failure(kNotPlist, "<plist> holds more than one value"));
    }
}

}  // namespace KX::PropertyList
