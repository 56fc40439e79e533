#pragma once
// The file-system operations on the watch (list, create with parents, read,
// write, delete recursively, test for existence, read quotas) as requests on
// a request sender.
//
// Guarantees:
// - Every operation is synchronous, answers a result and throws nothing but
//   std::bad_alloc. The API holds no state of its own beyond its two members;
//   the sender serialises the requests.
// - A missing parent is created both when the server answers 404 and when it
//   answers 409 (the WebDAV answer to a missing intermediate collection).
// - A recursive delete follows only entries that are direct children of the
//   folder listed, never the folder itself again nor a path elsewhere, and no
//   deeper than kMaxFolderDepth levels: it deletes nothing outside the folder
//   it was asked to delete.

#include <cstdint>
#include <map>
#include <memory>

#include "common/ClientCommon/WebDAV/Types.h"

namespace WebDav {

namespace ResultHelpers {

// Over any WebDav::Result.
// A NOT_FOUND error becomes FALLBACK; anything else passes unchanged.
template <class R>
R ignoreNotFoundError(const R& result, const R& fallback) {
    return result.isError(Error::NOT_FOUND) ? fallback : result;
}

// COMMUNICATION_ERROR, CONNECTION_ERROR and CANCELLED pass unchanged, as does
// a success; every other error becomes FALLBACK.
template <class R>
R ignoreNonInterruptionErrors(const R& result, const R& fallback) {
    if (!result.isError() || result.isError(Error::COMMUNICATION_ERROR) || result.isError(Error::CONNECTION_ERROR) ||
        result.isError(Error::CANCELLED))
        return result;
    return fallback;
}

}  // namespace ResultHelpers

class API {
public:
    // Listings nested deeper than this below the folder a recursive delete
    // starts from end it with GENERAL_ERROR.
    static constexpr unsigned kMaxFolderDepth = 64;

    // SENDER may be null (every operation then fails); CANCEL may be empty.
    API(std::shared_ptr<RequestsSender> sender, CancellationCallback cancel = {});

    // The folder and its children (PROPFIND depth 1). CREATEIFMISSING creates
    // the folder and its missing parents first.
    Result<FolderContentPtr> getFolderContent(const Path& path, bool createIfMissing) const;
    // Creates the folder and its missing ancestors, top-down.
    Result<> createFolder(const Path& path) const;
    Result<bool> isFolderExist(const Path& path) const;
    Result<Bytes> getObjectData(const Path& path) const;
    Result<> sendObjectData(const Path& path, const Bytes& data, bool createParent) const;
    // Streams STREAM to PATH; PROGRESS sees the bytes read so far and may
    // answer CANCEL.
    Result<> sendObjectData(const Path& path, const std::shared_ptr<KX::InputStream>& stream,
                            const SendingCallback& progress) const;
    // A missing object counts as deleted.
    Result<> deleteObject(const Path& path) const;
    Result<> deleteObjectRecursively(const Path& path) const;
    Result<> deleteObjectRecursively(const FolderContentPtr& content) const;
    // Deletes the folder's children; the folder stays.
    Result<> clearFolder(const FolderContentPtr& content) const;
    Result<std::map<Path, Quotas>> getQuotas(const Path& path, bool withChildren) const;

private:
    Result<FolderContentPtr> listFolder(const Path& path) const;
    Result<> deleteRecursively(const Path& path, unsigned depth) const;
    Result<> deleteContent(const FolderContentPtr& content, unsigned depth) const;
    static bool isMissing(const Result<>& result);

    std::shared_ptr<RequestsSender> sender_;
    CancellationCallback cancel_;
};

}  // namespace WebDav
