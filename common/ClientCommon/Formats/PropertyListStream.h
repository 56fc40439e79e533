#pragma once
// A property list read as a stream (libxml2's reader): the caller walks its
// dictionaries and arrays and keeps only what it needs, so memory follows
// what is kept, not the size of the file. For lists too large to hold as a
// tree (the music library's XML).
//
// Guarantees:
// - The rules of PropertyList.h hold for everything read or passed over: XML
//   that is not well-formed, a <plist> that does not hold exactly one value,
//   a value that does not parse, an unknown element, a key without a value
//   or nesting deeper than Limits::maxDepth is an error (domain
//   KX.PropertyList, its codes), and after an error every call answers it
//   again. A message of broken XML names the line; bytes that end inside
//   the document (also before its top element, as in its DOCTYPE) are said
//   as such ("the file ends early (line 9)"), and no bytes or white space
//   alone as "the file is empty", never as what libxml2 makes of them. Limits::maxBytes does not apply: libxml2 bounds each text node
//   (10,000,000 bytes) and the caller bounds what it keeps.
// - Text is UTF-8: in a document in UTF-8 (no byte-order mark or declaration
//   of another encoding), every byte that starts no valid sequence reads as
//   U+FFFD, as the tree reader's callers repair it.
// - Nothing throws but std::bad_alloc; no network, no DTD and no external
//   entity is loaded; libxml2 prints nothing. One object, one thread.
//
// - With a bad-value handler (setBadValueHandler), a value whose text does
//   not parse (an integer beyond 64 bits, a date that is no date) is no
//   error of the whole list: the handler hears it, its message naming the
//   line, the value reads as none and the rest reads on. Every other fault
//   stays an error of the whole list.
// - line() is the line of the value at the cursor, as libxml2 counts it (the
//   line of its start tag; beyond line 65,535 that of a text node near it).
//
// Use: top(), then at a dictionary or array forEachEntry() / forEachItem()
// (or enter() and nextEntry() / nextItem() until false); at each value take
// value() or scalar(), walk it in turn, or leave it (the next step passes
// over it, checked). Time is linear in the document's size.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/ClientCommon/Formats/PropertyList.h"

namespace KX::PropertyList {

class Stream {
public:
    enum class Kind { Dictionary, Array, Other };

    // The regular file at PATH (kUnreadable when it cannot be opened).
    static platform::Expected<std::unique_ptr<Stream>> openFile(const std::string& path, const Limits& limits = {});
    // BYTES, which must outlive the stream.
    static std::unique_ptr<Stream> openBytes(std::string_view bytes, const Limits& limits = {});
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Moves to the one value inside <plist>: its kind.
    platform::Expected<Kind> top();
    // Into the dictionary or array at the cursor.
    platform::Expected<void> enter();
    // Inside a dictionary: to the next entry's value, its key in KEY; false
    // past the dictionary's end.
    platform::Expected<bool> nextEntry(std::string& key);
    // Inside an array: to the next item; false past the array's end.
    platform::Expected<bool> nextItem();
    // enter() the dictionary at the cursor and VISIT each entry at its value
    // (a value VISIT leaves is passed over), until the end or VISIT's error.
    platform::Expected<void> forEachEntry(const std::function<platform::Expected<void>(std::string& key)>& visit);
    // The same for the items of the array at the cursor.
    platform::Expected<void> forEachItem(const std::function<platform::Expected<void>()>& visit);
    // The kind of the value at the cursor.
    Kind kind() const { return kind_; }
    // The value at the cursor, whole. With a bad-value handler, an entry or
    // item whose text does not parse is left out of it, and a value alone
    // that does not parse answers its error, which ends nothing.
    platform::Expected<Value> value();
    // The value at the cursor when it holds no other values; a dictionary or
    // an array is passed over (checked) and answers none, as does, with a
    // bad-value handler, a value whose text does not parse.
    platform::Expected<std::optional<Value>> scalar();
    // From now on HANDLER hears each value whose text does not parse, with
    // the message (kBadValue) that would else end the list, and its line.
    void setBadValueHandler(std::function<void(const platform::Error&)> handler);
    // The line of the value at the cursor; 0 when libxml2 does not know it.
    long line() const;
    // After the top value: <plist> holds nothing more and the document ends
    // well-formed (unlike the tree reader, which passes over elements after
    // </plist>, libxml2 refuses them).
    platform::Expected<void> finish();

    struct Reader;

private:
    explicit Stream(std::unique_ptr<Reader> reader, const Limits& limits);
    platform::Expected<bool> next(bool inDictionary, std::string* key);
    platform::Expected<int> advance();
    platform::Expected<void> skip();
    platform::Expected<std::string> text();
    platform::Expected<std::optional<Value>> take();
    platform::Expected<void> fail(platform::Error error);
    void atValue();

    std::unique_ptr<Reader> reader_;
    Limits limits_;
    std::optional<platform::Error> error_;
    std::function<void(const platform::Error&)> onBadValue_;
    long textLine_ = 0;          // the line of the last text node text() read
    unsigned depth_ = 0;         // containers entered
    bool valuePending_ = false;  // the cursor is on a value not yet taken
    bool emptyEntered_ = false;  // enter() on an empty element: its end comes next
    Kind kind_ = Kind::Other;
};

}  // namespace KX::PropertyList
