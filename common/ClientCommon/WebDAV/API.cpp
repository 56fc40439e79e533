/*
 * Turns file-system operations into WebDAV requests on the sender and its answers into folder
 * contents, quotas or errors. Listings pass through listFolder(), which sorts the entries into the
 * folder itself and its direct children; the recursive deletes walk these. Creating a folder works
 * upwards to an existing ancestor and then makes the missing levels on the way back. Operations
 * stop at the first error they don't explicitly tolerate, and steps already done on the server
 * stay done.
 */
#include "common/ClientCommon/WebDAV/API.h"

#include <algorithm>

namespace WebDav {

namespace {

constexpr uint16_t kConflict = 409;

// A plain cast would turn a negative value such as -1 into a huge count; here it becomes 0.
uint64_t byteCount(int64_t value) { return value > 0 ? static_cast<uint64_t>(value) : 0; }

// Properties the server left out keep the builder's initial values. An entry without a resource
// type counts as a file.
ObjectInfoPtr makeObjectInfo(const PropertySet& entry) {
    ObjectInfo::Builder builder;
    const ObjectInfoPtr& info = builder.object();
    info->path = entry.path;
    const auto& common = entry.common;
    info->type = common.resourceType && common.resourceType->value == ResourceType::COLLECTION ? ObjectInfo::FOLDER
                                                                                               : ObjectInfo::FILE;
    if (common.contentType) info->contentType = common.contentType->value;
    if (common.contentLength) info->contentLength = common.contentLength->value;
    if (common.creationDate) info->creationDate = common.creationDate->value;
    if (common.lastModified) info->lastModified = common.lastModified->value;
    return info;
}

}  // namespace

API::API(std::shared_ptr<RequestsSender> sender, CancellationCallback cancel)
    : sender_(std::move(sender)), cancel_(std::move(cancel)) {}

// NOT_FOUND, or the 409 with which WebDAV servers answer a request whose
// parent collection is missing.
bool API::isMissing(const Result<>& result) {
    return result.isError(Error::NOT_FOUND) ||
           (result.isError(Error::HTTP_STATUS_ERROR) && result.error()->httpStatus() == kConflict);
}

Result<FolderContentPtr> API::getFolderContent(const Path& path, bool createIfMissing) const {
    if (!sender_) return Error(Error::GENERAL_ERROR);
    Result<FolderContentPtr> listing = listFolder(path);
    if (!listing.isError() || !createIfMissing) return listing;
    // Only a missing folder leads to creation; any other error, such as a cancelled request, goes
    // back to the caller as it is.
    if (!isMissing(Result<>(*listing.error()))) return listing;
    if (!path.isRoot()) {
        if (Result<> parent = createFolder(path.getParent()); parent.isError()) return *parent.error();
    }
    if (Result<> made = sender_->performMakeCollectionRequest(path, cancel_); made.isError()) return *made.error();
    // Listed again after creation, so that the caller gets the server's own entry for the new
    // folder.
    return listFolder(path);
}

Result<FolderContentPtr> API::listFolder(const Path& path) const {
    // Depth 1 asks for the folder and its direct children in one answer, so the loop has to tell
    // them apart by path.
    const auto answer = sender_->performPropFindRequest(path, 1, RequestsSender::FILE_PROPERTIES, cancel_);
    if (answer.isError()) return *answer.error();
    auto content = std::make_shared<FolderContent>();
    for (const PropertySet& entry : *answer.value()) {
        if (entry.path.empty()) continue;
        const std::string name = entry.path.getFilename();
        if (name == "." || name == "..") continue;
        ObjectInfoPtr info = makeObjectInfo(entry);
        if (!content->folder && info->type == ObjectInfo::FOLDER && info->path == path) {
            content->folder = info;
        } else if (path.isDirectParentOf(info->path)) {
            content->children.push_back(info);
        }
        // Anything else (the folder repeated, a path elsewhere) is no child
        // of this folder and is left out.
    }
    // Without an entry for the folder itself the listing is an error, so a path that names a file
    // isn't taken for an empty folder.
    if (!content->folder) return Error(Error::HTTP_STATUS_ERROR);
    return content;
}

// If only /a exists, a call for /a/b/c finds c and b missing, stops at /a, then creates b and
// after it c. The order matters because a server refuses a collection whose parent is missing.
Result<> API::createFolder(const Path& path) const {
    if (!sender_ || path.empty()) return Error(Error::GENERAL_ERROR);
    const Result<bool> exists = isFolderExist(path);
    if (exists.isError()) return *exists.error();
    if (*exists.value()) return {};
    if (!path.isRoot()) {
        if (Result<> parent = createFolder(path.getParent()); parent.isError()) return parent;
    }
    return sender_->performMakeCollectionRequest(path, cancel_);
}

Result<bool> API::isFolderExist(const Path& path) const {
    if (!sender_ || path.empty()) return Error(Error::GENERAL_ERROR);
    // Answered without a request; this also ends the upward recursion of createFolder().
    if (path.isRoot()) return true;
    const auto answer = sender_->performPropFindRequest(path, 0, RequestsSender::NO_PROPERTIES, cancel_);
    if (answer.isError(Error::NOT_FOUND)) return false;
    if (answer.isError()) return *answer.error();
    return true;
}

Result<Bytes> API::getObjectData(const Path& path) const {
    if (!sender_) return Error(Error::GENERAL_ERROR);
    return sender_->performGetRequest(path, cancel_);
}

// Tries the write first, so the usual case costs one request. Parents are created only after the
// server reports them missing.
Result<> API::sendObjectData(const Path& path, const Bytes& data, bool createParent) const {
    if (!sender_ || path.empty() || path.isRoot()) return Error(Error::GENERAL_ERROR);
    const Result<> sent = sender_->performPutRequest(path, data, cancel_);
    if (!createParent || !isMissing(sent)) return sent;
    if (Result<> parent = createFolder(path.getParent()); parent.isError()) return parent;
    // The false limits this to one retry: a second 404 or 409 goes back to the caller.
    return sendObjectData(path, data, false);
}

// Stopping is up to PROGRESS here, since cancel_ isn't passed on. Missing parents aren't created.
Result<> API::sendObjectData(const Path& path, const std::shared_ptr<KX::InputStream>& stream,
                             const SendingCallback& progress) const {
    if (!sender_) return Error(Error::GENERAL_ERROR);
    if (!stream) return Error(Error::TRANSFER_ERROR);
    const Result<uint64_t> sent = sender_->performPutRequest(path, stream, progress);
    if (sent.isError()) return *sent.error();
    return {};
}

Result<> API::deleteObject(const Path& path) const {
    if (!sender_) return Error(Error::GENERAL_ERROR);
    const Result<> deleted = sender_->performDeleteRequest(path, cancel_);
    // Lets a delete be repeated after a partial run, and tolerates objects that vanished since
    // they were listed.
    if (deleted.isError(Error::NOT_FOUND)) return {};
    return deleted;
}

Result<> API::deleteObjectRecursively(const Path& path) const {
    if (!sender_) return Error(Error::GENERAL_ERROR);
    return deleteRecursively(path, 0);
}

Result<> API::deleteObjectRecursively(const FolderContentPtr& content) const {
    if (!sender_) return Error(Error::GENERAL_ERROR);
    return deleteContent(content, 0);
}

Result<> API::deleteRecursively(const Path& path, unsigned depth) const {
    // The starting folder has depth 0, so a folder at depth 64 is still listed and one at 65 ends
    // the delete before any request for it. Whatever was deleted before that stays deleted.
    if (depth > kMaxFolderDepth) return Error(Error::GENERAL_ERROR);
    const Result<FolderContentPtr> listing =
        ResultHelpers::ignoreNotFoundError(getFolderContent(path, false), Result<FolderContentPtr>(nullptr));
    if (listing.isError()) return *listing.error();
    return deleteContent(*listing.value(), depth);
}

// Children go first and the folder last. When a child fails, the folder and the remaining children
// are left in place.
Result<> API::deleteContent(const FolderContentPtr& content, unsigned depth) const {
    if (!content || !content->folder) return {};
    const Path& folder = content->folder->path;
    for (const ObjectInfoPtr& item : content->children) {
        // Checked here as well as in listFolder(), because the public overload accepts a content
        // built by the caller.
        if (!item || !folder.isDirectParentOf(item->path)) continue;
        const Result<> deleted =
            item->type == ObjectInfo::FOLDER ? deleteRecursively(item->path, depth + 1) : deleteObject(item->path);
        if (deleted.isError()) return deleted;
    }
    return deleteObject(folder);
}

Result<> API::clearFolder(const FolderContentPtr& content) const {
    if (!sender_) return Error(Error::GENERAL_ERROR);
    if (!content || !content->folder) return {};
    for (const ObjectInfoPtr& item : content->children) {
        if (!item || !content->folder->path.isDirectParentOf(item->path)) continue;
        // A file has no listing of its own: it is deleted as it stands.
        const Result<> deleted =
            item->type == ObjectInfo::FOLDER ? deleteRecursively(item->path, 1) : deleteObject(item->path);
        if (deleted.isError()) return deleted;
    }
    return {};
}

Result<std::map<Path, Quotas>> API::getQuotas(const Path& path, bool withChildren) const {
    if (!sender_) return Error(Error::GENERAL_ERROR);
    const uint8_t depth = withChildren ? 1 : 0;
    const auto answer = sender_->performPropFindRequest(path, depth, RequestsSender::QUOTA_PROPERTIES, cancel_);
    if (answer.isError()) return *answer.error();
    // An answer without entries is reported as an error, so a successful result holds at least one
    // path.
    if (answer.value()->empty()) return Error(Error::NOT_FOUND);
    std::map<Path, Quotas> quotas;
    for (const PropertySet& entry : *answer.value()) {
        Quotas q;
        q.path = entry.path;
        if (entry.quotas.usedBytes) q.usedBytes = byteCount(entry.quotas.usedBytes->value);
        if (entry.quotas.availableBytes) q.availableBytes = byteCount(entry.quotas.availableBytes->value);
        // The total is derived, not read from the server: 300 used and 700 available give 1000.
        q.totalBytes = q.usedBytes + q.availableBytes;
        // If the server repeats a path, its last entry wins.
        quotas[entry.path] = q;
    }
    return quotas;
}

}  // namespace WebDav
