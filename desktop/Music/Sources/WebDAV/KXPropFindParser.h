#pragma once
// Reads the entries of a PROPFIND multistatus answer.
//
// Guarantees:
// - The body is untrusted: a body larger than kMaxBodySize, nested deeper
//   than kMaxDepth, or not well-formed gives HTTP_STATUS_ERROR; nothing here
//   throws (std::bad_alloc aside) or recurses over the document.
// - No entity is expanded except the five predefined ones and character
//   references; no document type is processed and nothing external is
//   loaded. An unknown entity reference stays as literal text.
// - Elements are matched by local name, whatever their namespace prefix.
// - Each "response" element gives one entry, in document order. An href
//   loses the connection's root path only when it begins with it component
//   by component, and becomes a normalised path (see WebDav::Path), so ".."
//   never climbs above "/". An href that does not decode to valid UTF-8
//   without zero bytes leaves the entry's path as it was.
// One parser serves one parse, on one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ClientCommon/WebDAV/Types.h"

namespace pugi {
class xml_node;
}

class KXPropFindParser {
public:
    static constexpr size_t kMaxBodySize = 32u << 20;
    static constexpr unsigned kMaxDepth = 64;

    using ParseResult = KX::Result<std::vector<WebDav::PropertySet>, WebDav::Error>;

    // ROOTPATH: the path of the connection's base URL ("" for none).
    KXPropFindParser(std::string rootPath, const uint8_t* body, size_t size);

    ParseResult parse();

    // Whole seconds since 1970 of an RFC 1123 date ("Tue, 05 Mar 2024
    // 10:00:00 GMT"); none for text in any other form.
    static std::optional<int64_t> dateFromRFC1123(std::string_view text);
    // Leading spaces skipped, optional sign, digits up to the first other
    // character; 0 without digits; saturates at the 64-bit limits.
    static int64_t readNumber(std::string_view text);
    // Percent escapes decoded; none when an escape is malformed or the result
    // is not valid UTF-8 or holds a zero byte.
    static std::optional<std::string> decodeHref(std::string_view text);
    // The path component of URL ("" for none or "/").
    static std::string rootPathOfURL(std::string_view url);

    // What an element is, by its local name: a property code (0 to 7), or
    // one of the kinds below.
    enum Kind : int8_t { kOther = -1, kResponse = 8, kCollection = 9 };
    static int8_t kindOf(const char* qualifiedName);
    static int8_t kindOf(std::string_view qualifiedName);

private:
    static int8_t kindOfLocalName(std::string_view name);
    void reset();
    // Reads a body in the plain form, in one pass over it where it stands:
    // UTF-8 (an XML declaration at the start naming no other encoding), one
    // root element, elements with attributes and text, white space around
    // the root; in text no entity reference but the five predefined ones
    // ("&amp;" in a file name), no character reference; no comment,
    // processing instruction, CDATA section, document type, carriage return
    // or zero byte, and names of ASCII letters, digits, '_', ':', '-', '.' only.
    // Every body in that form is well-formed and gives the events the XML
    // library's tree gives. False, with events reported so far, for any
    // other body (reset() and let the library decide it).
    bool readPlain();
    // Walks the document tree in document order, without recursion,
    // reporting the starts and ends of elements and their text; false for a
    // tree nested deeper than kMaxDepth.
    bool walk(const pugi::xml_node& document);

    void startElement(int8_t kind);
    void endElement(int8_t kind);
    void characters(std::string_view text);
    // Text that does not stand in the document (unescaped): always copied.
    void copiedCharacters(std::string_view text);
    void setPath(std::string_view href);

    std::string rootPath_;
    const uint8_t* body_;
    size_t size_;
    // The text of the element being read, collected only between the start
    // of an element whose text is read and the next end: its first piece as
    // it stands in the document, further pieces joined in joinedText_
    // (reused between elements).
    std::string_view firstPiece_;
    std::string joinedText_;
    bool collecting_ = false;
    // The decoded href (reused between entries).
    std::string decodedHref_;
    // Text of the plain form with its entities replaced (reused).
    std::string unescaped_;
    std::vector<WebDav::PropertySet> items_;
    WebDav::PropertySet currentItem_;
    bool inResponseType_ = false;
};
