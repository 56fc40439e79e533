/*
 * Translates between DAV property names and codes through one shared table, and looks up a
 * listing's child by path. The listing objects themselves are plain data, made on demand by the
 * builder.
 */
#include "common/ClientCommon/WebDAV/Properties.h"

namespace WebDav {

const std::map<std::string, PropertyID::Code>& PropertyID::stringToCodeMap() {
    static const std::map<std::string, Code> table = {
        {"href", HREF},
        {"resourcetype", RESOURCE_TYPE},
        {"getcontenttype", CONTENT_TYPE},
        {"getcontentlength", CONTENT_LENGTH},
        {"creationdate", CREATION_DATE},
        {"getlastmodified", LAST_MODIFIED},
        {"quota-available-bytes", QUOTA_AVAILABLE_BYTES},
        {"quota-used-bytes", QUOTA_USED_BYTES},
    };
    return table;
}

std::optional<PropertyID::Code> PropertyID::codeForName(const std::string& name) {
    const auto& table = stringToCodeMap();
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::string PropertyID::nameForCode(Code code) {
    // The table is keyed by name, so this direction has to scan it.
    for (const auto& [name, value] : stringToCodeMap())
        if (value == code) return name;
    return std::string();
}

const std::shared_ptr<ObjectInfo>& ObjectInfo::Builder::object() {
    if (!object_) object_ = std::make_shared<ObjectInfo>();
    return object_;
}

ObjectInfoPtr FolderContent::findItem(const Path& path) const {
    // Only direct children can match: in folder "/a", "/a/b" is searched for, but "/a/b/c" has the
    // parent "/a/b" and gives null.
    if (!folder || path.getParent() != folder->path) return nullptr;
    const std::string name = path.getFilename();
    for (const ObjectInfoPtr& child : children)
        if (child && child->path.getFilename() == name) return child;
    return nullptr;
}

}  // namespace WebDav
