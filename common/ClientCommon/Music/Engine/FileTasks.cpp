/*
 * Runs the single WebDAV steps of a sync: make a folder, delete a path, send a stream. Each run
 * turns the progress callback into a cancellation check and gives it to a short-lived WebDav::API,
 * whose answer becomes the task's result. UploadFileTask fixes the order of an upload:
 * createStream() first, then the send, then the clean-up after a failure. UploadAudioDataTask
 * supplies createStream() by linking PCM source, gain converter and SBC transcoder, so the send
 * pulls encoded bytes through that chain.
 */
#include "common/ClientCommon/Music/Engine/FileTasks.h"

namespace Music {

namespace {
// A recursive deletion of the root would take the whole tree with it, so DeleteTask checks this
// before it builds a request.
bool isUsable(const WebDav::Path& path) { return !path.empty() && !path.isRoot(); }

// Becomes the progress total of an audio upload. It is evaluated in the base-class initialiser,
// before the constructor moves the reader into reader_, so the pointer is still set here. A
// missing or failed reader gives 0, and createStream() reports the failure later.
uint64_t expectedSize(const std::shared_ptr<const TrackReader>& reader) {
    return reader && reader->getError() == TrackReader::kNoError ? reader->getExpectedSBCDataSize() : 0;
}
}  // namespace

// CreateFolderTask -----------------------------------------------------------

std::shared_ptr<CreateFolderTask> CreateFolderTask::createTask(std::shared_ptr<WebDav::RequestsSender> sender,
                                                               WebDav::Path path) {
    return std::shared_ptr<CreateFolderTask>(new CreateFolderTask(std::move(sender), std::move(path), 0));
}

CreateFolderTask::ResultType CreateFolderTask::doExecuteForResult(const KX::ProgressCallback& callback) {
    const WebDav::API api(requestsSender_, makeCancellationCallback(callback));
    return api.createFolder(path_);
}

// DeleteTask -----------------------------------------------------------------

std::shared_ptr<DeleteTask> DeleteTask::createTask(std::shared_ptr<WebDav::RequestsSender> sender, WebDav::Path path,
                                                   bool recursive) {
    return std::shared_ptr<DeleteTask>(new DeleteTask(std::move(sender), std::move(path), recursive));
}

DeleteTask::ResultType DeleteTask::doExecuteForResult(const KX::ProgressCallback& callback) {
    if (!isUsable(path_)) return WebDav::Error(WebDav::Error::GENERAL_ERROR);
    const WebDav::API api(requestsSender_, makeCancellationCallback(callback));
    return recursive_ ? api.deleteObjectRecursively(path_) : api.deleteObject(path_);
}

// UploadFileTask -------------------------------------------------------------

KX::CancellationResult sendObjectDataCallback(const KX::ProgressCallback& callback, uint64_t total,
                                              unsigned long bytesSent) {
    // Without a callback nobody can cancel, so the send goes on.
    if (!callback) return KX::CONTINUE;
    return callback(KX::Progress{total, bytesSent});
}

uint64_t UploadFileTask::getUploadedBytes() const {
    // Three cases give 0: the task has not run, it failed, or its result holds no value.
    if (!result_ || result_->isError() || !result_->value()) return 0;
    return *result_->value();
}

UploadFileTask::ResultType UploadFileTask::doExecuteForResult(const KX::ProgressCallback& callback) {
    const WebDav::CancellationCallback cancel = makeCancellationCallback(callback);
    // The stream is made before any request, so a failure here returns with nothing on the watch
    // to remove. The cancellation check goes along because preparing the stream may take long.
    const StreamResult stream = createStream(cancel);
    if (stream.isError()) return *stream.error();
    // A successful result may still hold a null pointer, which the send below would dereference.
    if (!*stream.value()) return WebDav::Error(WebDav::Error::GENERAL_ERROR);

    const uint64_t total = progress().total;
    unsigned long long sentBytes = 0;
    // The body's progress doubles as the cancellation check of the PUT.
    const WebDav::SendingCallback sending = [&](unsigned long bytes) {
        // Keeps the highest count reported: 4096 followed by 1024 stays 4096.
        sentBytes = std::max<unsigned long long>(sentBytes, bytes);
        if (cancel() == KX::CANCEL) return KX::CANCEL;
        return sendObjectDataCallback(callback, total, bytes);
    };
    const WebDav::API api(requestsSender_, cancel);
    const WebDav::Result<> sent = api.sendObjectData(path_, *stream.value(), sending);
    if (sent.isError()) {
        // Copied out first, so that the task reports why the send failed whatever the deletion
        // answers.
        const WebDav::Error error = *sent.error();
        if (error.code() != WebDav::Error::COMMUNICATION_ERROR && error.code() != WebDav::Error::CONNECTION_ERROR)
            api.deleteObject(path_);  // drops a partial file; its own failure changes nothing
        return handleResult(ResultType(error));
    }
    return handleResult(ResultType(sentBytes));
}

// UploadAudioDataTask --------------------------------------------------------

UploadAudioDataTask::UploadAudioDataTask(std::shared_ptr<WebDav::RequestsSender> sender, WebDav::Path path,
                                         std::shared_ptr<const TrackReader> reader)
    : UploadFileTask(std::move(sender), std::move(path), expectedSize(reader)), reader_(std::move(reader)) {}

std::shared_ptr<UploadAudioDataTask> UploadAudioDataTask::createTask(std::shared_ptr<WebDav::RequestsSender> sender,
                                                                     WebDav::Path path,
                                                                     std::shared_ptr<const TrackReader> reader) {
    return std::shared_ptr<UploadAudioDataTask>(
        new UploadAudioDataTask(std::move(sender), std::move(path), std::move(reader)));
}

std::string UploadAudioDataTask::getHash() const { return reader_ ? reader_->getHash() : std::string(); }

void UploadAudioDataTask::addFollowingReader(std::shared_ptr<const TrackReader> reader) {
    if (reader) following_.push_back(std::move(reader));
}

KX::Task::ExecutionResult UploadAudioDataTask::processResult(const ResultType& result) const {
    if (result.isError(WebDav::Error::OUT_OF_SPACE)) return RESULT_FATAL_FAILURE;
    return defaultOutcome(result);
}

UploadAudioDataTask::StreamResult UploadAudioDataTask::createStream(const WebDav::CancellationCallback& cancel) {
    if (!reader_) return WebDav::Error(WebDav::Error::GENERAL_ERROR);
    const WebDav::Error transferError(WebDav::Error::TRANSFER_ERROR);
    // Reader, PCM stream, analyser and transcoder are checked before any measurement is queued, so
    // a track that cannot be sent queues nothing.
    if (reader_->getError() != TrackReader::kNoError) return transferError;
    const auto pcm = reader_->createPCMStream();
    if (!pcm) return transferError;
    const auto analyzer = reader_->createReplayGainAnalizer();
    if (!analyzer) return transferError;
    const auto transcoder = reader_->createSBCTranscoder();
    if (!transcoder) return transferError;

    // This track's measurement first, then the next tracks' behind it.
    prepared_.clear();
    if (auto own = reader_->prepareReplayGain()) prepared_.push_back(std::move(own));
    for (const auto& next : following_)
        if (auto prepared = next->prepareReplayGain()) prepared_.push_back(std::move(prepared));
    const auto analysis = analyzer->analyze(pcm, cancel);
    if (analysis.isError()) {
        // Cancellation keeps its own code; reported as TRANSFER_ERROR it would look like a faulty
        // track.
        if (analysis.isError(ReplayGainAnalyzer::kCancelled)) return WebDav::Error(WebDav::Error::CANCELLED);
        return transferError;
    }
    const std::shared_ptr<ReplayGainConverter> converter = *analysis.value();
    if (!converter) return transferError;
    // A second PCM stream is needed: the first went to the analyser, which may have read it to the
    // end, and the converter must start at the first sample.
    converter->source = reader_->createPCMStream();
    if (!converter->source) return transferError;
    transcoder->source = converter;
    return StreamResult(std::shared_ptr<KX::InputStream>(transcoder));
}

}  // namespace Music
