#pragma once
// The WebDAV properties the client reads with PROPFIND, and the listing types
// built from them.
//
// Guarantees: value types (the listings are held by shared pointers but are
// plain data); the property-name table is built on first use under the
// language's once-only guard and only read afterwards, so every function here
// may be called from any thread. Nothing here throws except std::bad_alloc.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/WebDAV/Path.h"

namespace WebDav {

class PropertyID {
public:
    enum Code : int32_t {
        HREF = 0,
        RESOURCE_TYPE = 1,
        CONTENT_TYPE = 2,
        CONTENT_LENGTH = 3,
        CREATION_DATE = 4,
        LAST_MODIFIED = 5,
        QUOTA_AVAILABLE_BYTES = 6,
        QUOTA_USED_BYTES = 7,
    };

    constexpr PropertyID(Code code = HREF) : code_(code) {}
    constexpr Code code() const { return code_; }
    bool operator==(const PropertyID&) const = default;

    // The code of a DAV property name ("getcontentlength" ...), none for a
    // name not in the table.
    static std::optional<Code> codeForName(const std::string& name);
    // The DAV name of CODE: the first name in ascending order of names that
    // has it; "" when none has.
    static std::string nameForCode(Code code);
    // The whole table, DAV name to code.
    static const std::map<std::string, Code>& stringToCodeMap();

private:
    Code code_;
};

// 0: a collection (folder); 1: any other resource.
enum class ResourceType : int32_t { COLLECTION = 0, OTHER = 1 };

template <class T, PropertyID::Code C>
struct Property {
    PropertyID id{C};
    T value{};
};

using ResourceTypeProperty = Property<ResourceType, PropertyID::RESOURCE_TYPE>;
using ContentTypeProperty = Property<std::string, PropertyID::CONTENT_TYPE>;
using ContentLengthProperty = Property<int64_t, PropertyID::CONTENT_LENGTH>;
// Seconds since 1 January 1970.
using CreationDateProperty = Property<int64_t, PropertyID::CREATION_DATE>;
using LastModifiedProperty = Property<int64_t, PropertyID::LAST_MODIFIED>;
using AvailableBytesProperty = Property<int64_t, PropertyID::QUOTA_AVAILABLE_BYTES>;
using UsedBytesProperty = Property<int64_t, PropertyID::QUOTA_USED_BYTES>;

// One "response" entry of a PROPFIND answer.
struct PropertySet {
    struct CommonPropertySet {
        std::optional<ResourceTypeProperty> resourceType;
        std::optional<ContentTypeProperty> contentType;
        std::optional<ContentLengthProperty> contentLength;
        std::optional<CreationDateProperty> creationDate;
        std::optional<LastModifiedProperty> lastModified;
    };
    struct QuotasPropertySet {
        std::optional<AvailableBytesProperty> availableBytes;
        std::optional<UsedBytesProperty> usedBytes;
    };

    Path path;
    CommonPropertySet common;
    QuotasPropertySet quotas;
};

// One file or folder of a listing.
struct ObjectInfo {
    enum Type : int32_t { FILE = 0, FOLDER = 1 };

    Path path;
    int64_t lastModified = 0;
    int64_t creationDate = 0;
    int64_t contentLength = 0;
    std::string contentType;
    Type type = FILE;

    // Makes the object on the first call of object() and answers the same
    // one on every call.
    class Builder {
    public:
        const std::shared_ptr<ObjectInfo>& object();

    private:
        std::shared_ptr<ObjectInfo> object_;
    };
};

using ObjectInfoPtr = std::shared_ptr<ObjectInfo>;

struct FolderContent {
    ObjectInfoPtr folder;
    // In the server's order.
    std::vector<ObjectInfoPtr> children;

    // The child named like PATH when PATH's parent is this folder; else null.
    ObjectInfoPtr findItem(const Path& path) const;
};

using FolderContentPtr = std::shared_ptr<FolderContent>;

struct Quotas {
    Path path;
    uint64_t usedBytes = 0;
    uint64_t availableBytes = 0;
    // used + available, a missing property counting 0.
    uint64_t totalBytes = 0;
};

}  // namespace WebDav
