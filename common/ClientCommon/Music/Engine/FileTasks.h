#pragma once
// The leaves of a playlist's task tree that touch files on the watch: make a
// folder, delete a file or folder, and upload one track as SBC that is
// decoded, measured for ReplayGain and encoded while it is sent.
//
// Guarantees:
// - Each task asks its progress callback (with a zero progress, which leaves
//   its progress unchanged) before every request and while a body is sent;
//   CANCEL ends the task with CANCELLED.
// - A deletion of an empty path or of "/" sends nothing and fails with
//   GENERAL_ERROR. A missing file or folder counts as deleted.
// - An upload whose send fails with anything but a lost connection
//   (COMMUNICATION_ERROR, CONNECTION_ERROR) is followed by one deletion of its
//   path, so no partial file stays; a lost connection tries nothing more.
//   OUT_OF_SPACE (the watch answered 507) is fatal for an audio upload: a
//   full watch stops the run. A link that drops while a body is sent is a
//   lost connection (CONNECTION_ERROR), never OUT_OF_SPACE; code that ends a
//   run on OUT_OF_SPACE still probes the connection first, and reports a
//   watch that cannot be reached as a communication error.
// - An upload's progress follows the bytes sent, never above its total.
// - The audio chain runs lazily inside the send on the calling thread.
// - An audio upload first queues its own track's ReplayGain measurement and
//   then those of the tracks that follow it (setFollowingReaders), on the
//   one ReplayGain worker, so those are measured while it uploads; it keeps
//   them wanted while the task lives (TrackReader::prepareReplayGain).
// - Run on the device's run-loop thread; nothing locks or throws except
//   std::bad_alloc.

#include <memory>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/SyncTask.h"
#include "common/ClientCommon/Music/TrackReader.h"
#include "common/ClientCommon/WebDAV/API.h"

namespace Music {

class CreateFolderTask : public WebDavTask<void> {
public:
    static std::shared_ptr<CreateFolderTask> createTask(std::shared_ptr<WebDav::RequestsSender> sender,
                                                        WebDav::Path path);

protected:
    ResultType doExecuteForResult(const KX::ProgressCallback& callback) override;

private:
    using WebDavTask<void>::WebDavTask;
};

class DeleteTask : public WebDavTask<void> {
public:
    static std::shared_ptr<DeleteTask> createTask(std::shared_ptr<WebDav::RequestsSender> sender, WebDav::Path path,
                                                  bool recursive);
    bool isRecursive() const { return recursive_; }

protected:
    ResultType doExecuteForResult(const KX::ProgressCallback& callback) override;

private:
    DeleteTask(std::shared_ptr<WebDav::RequestsSender> sender, WebDav::Path path, bool recursive)
        : WebDavTask<void>(std::move(sender), std::move(path), 0), recursive_(recursive) {}
    bool recursive_;
};

// Streams what createStream() gives to the path; the result's value is the
// number of bytes sent.
class UploadFileTask : public WebDavTask<unsigned long long> {
public:
    using StreamResult = WebDav::Result<std::shared_ptr<KX::InputStream>>;

    // The bytes a successful upload sent; 0 before the run and after an error.
    uint64_t getUploadedBytes() const;

protected:
    UploadFileTask(std::shared_ptr<WebDav::RequestsSender> sender, WebDav::Path path, uint64_t total)
        : WebDavTask<unsigned long long>(std::move(sender), std::move(path), total) {}

    ResultType doExecuteForResult(const KX::ProgressCallback& callback) override;
    virtual ResultType handleResult(const ResultType& result) { return result; }
    virtual StreamResult createStream(const WebDav::CancellationCallback& cancel) = 0;
};

class UploadAudioDataTask : public UploadFileTask {
public:
    static std::shared_ptr<UploadAudioDataTask> createTask(std::shared_ptr<WebDav::RequestsSender> sender,
                                                           WebDav::Path path,
                                                           std::shared_ptr<const TrackReader> reader);
    // The reader's hash text; "" without a reader.
    std::string getHash() const;
    // The tracks uploaded after this one, whose measurements this one queues.
    void addFollowingReader(std::shared_ptr<const TrackReader> reader);

protected:
    ExecutionResult processResult(const ResultType& result) const override;
    StreamResult createStream(const WebDav::CancellationCallback& cancel) override;

private:
    UploadAudioDataTask(std::shared_ptr<WebDav::RequestsSender> sender, WebDav::Path path,
                        std::shared_ptr<const TrackReader> reader);
    std::shared_ptr<const TrackReader> reader_;
    std::vector<std::shared_ptr<const TrackReader>> following_;
    std::vector<std::shared_ptr<ReplayGainPreparation>> prepared_;
};

// Reports BYTESSENT of TOTAL to CALLBACK and answers its answer.
KX::CancellationResult sendObjectDataCallback(const KX::ProgressCallback& callback, uint64_t total,
                                              unsigned long bytesSent);

}  // namespace Music
