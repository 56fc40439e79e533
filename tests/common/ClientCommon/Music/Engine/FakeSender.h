/*
 * Answers WebDAV requests from a map of paths to bytes and supplies predictable audio to upload.
 * For an upload, the streaming PUT opens the stream it is given, reads it in chunks, reports the
 * running count and stores the bytes under the path; every other request first goes through
 * check(), which handles cancellation and logging. PatternReader makes the PatternStream and the
 * CopyTranscoder that such a stream can be built on. Tests fill and inspect the public members
 * directly, and there is no lock, so use one sender from one thread at a time.
 */
#pragma once
// A request sender in memory for the engine's unit tests: it keeps files by
// path, logs every request as "METHOD PATH", and can make a PUT fail after a
// number of body bytes. A reader whose "SBC" stream is a counted byte
// pattern (the transcoder copies its PCM source) goes with it.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/EmptyReplayGain.h"
#include "common/ClientCommon/Music/TrackReader.h"
#include "common/ClientCommon/WebDAV/Types.h"

namespace enginetest {

class FakeSender : public WebDav::RequestsSender {
public:
    std::vector<std::string> log;
    std::map<std::string, WebDav::Bytes> files;
    // The next PUT of a stream fails with this error after failAfter body bytes.
    std::optional<WebDav::Error> putError;
    // Compared after each chunk of up to 1000 bytes, so the failure comes at the first chunk end
    // at or past this count: 1500 fails at 2000. Even 0 lets one chunk through, and an empty
    // stream never fails this way.
    uint64_t failAfter = 0;

    KX::Result<std::vector<WebDav::PropertySet>, WebDav::Error> performPropFindRequest(
        const WebDav::Path& path, const uint8_t&, const uint32_t&,
        const WebDav::CancellationCallback& cancel) override {
        // Folder listings are not modelled: whatever files holds, an uncancelled PROPFIND is
        // logged and answered with NOT_FOUND.
        if (auto e = check("PROPFIND", path, cancel)) return *e;
        return WebDav::Error(WebDav::Error::NOT_FOUND);
    }
    WebDav::Result<WebDav::Bytes> performGetRequest(const WebDav::Path& path,
                                                    const WebDav::CancellationCallback& cancel) override {
        if (auto e = check("GET", path, cancel)) return *e;
        auto found = files.find(path.toString());
        if (found == files.end()) return WebDav::Error(WebDav::Error::NOT_FOUND);
        return found->second;
    }
    WebDav::Result<bool> performHeadRequest(const WebDav::Path& path,
                                            const WebDav::CancellationCallback& cancel) override {
        if (auto e = check("HEAD", path, cancel)) return *e;
        // A missing file is a successful answer of false here, unlike GET, which gives a NOT_FOUND
        // error.
        return files.count(path.toString()) > 0;
    }
    WebDav::Result<> performPutRequest(const WebDav::Path& path, const WebDav::Bytes& body,
                                       const WebDav::CancellationCallback& cancel) override {
        if (auto e = check("PUT", path, cancel)) return *e;
        files[path.toString()] = body;
        return {};
    }
    WebDav::Result<uint64_t> performPutRequest(const WebDav::Path& path, const std::shared_ptr<KX::InputStream>& stream,
                                               const WebDav::SendingCallback& sending) override {
        // Logged before anything can fail, so a PUT whose stream does not open or is cancelled
        // still shows in the log.
        log.push_back("PUT " + path.toString());
        if (!stream->open()) return WebDav::Error(WebDav::Error::TRANSFER_ERROR);
        WebDav::Bytes body;
        // The buffer size sets the progress steps: a 5000 byte stream that fills each read reports
        // 1000, 2000 and so on up to 5000. Tests that stop at 2000 count on it.
        uint8_t buffer[1000];
        for (;;) {
            const int64_t n = stream->read(buffer, sizeof buffer);
            if (n < 0) return WebDav::Error(WebDav::Error::TRANSFER_ERROR);
            if (n == 0) break;
            body.insert(body.end(), buffer, buffer + n);
            // Asked before putError is looked at. If both apply to the same chunk the cancellation
            // wins and putError stays set for a later PUT.
            if (sending && sending(body.size()) == KX::CANCEL) {
                files[path.toString()] = body;  // what reached the server stays
                return WebDav::Error(WebDav::Error::CANCELLED);
            }
            if (putError && body.size() >= failAfter) {
                files[path.toString()] = body;
                // Takes the error and clears it in one step, so only one PUT fails and a retry can
                // succeed.
                return *std::exchange(putError, std::nullopt);
            }
        }
        files[path.toString()] = body;
        return body.size();
    }
    WebDav::Result<> performMakeCollectionRequest(const WebDav::Path& path,
                                                  const WebDav::CancellationCallback& cancel) override {
        if (auto e = check("MKCOL", path, cancel)) return *e;
        // Only the log shows that a folder was made; files gets no entry for it.
        return {};
    }
    WebDav::Result<> performDeleteRequest(const WebDav::Path& path,
                                          const WebDav::CancellationCallback& cancel) override {
        if (auto e = check("DELETE", path, cancel)) return *e;
        // Removes the exact path only. Deleting a folder's path leaves the files below it in the
        // map.
        if (!files.erase(path.toString())) return WebDav::Error(WebDav::Error::NOT_FOUND);
        return {};
    }

private:
    std::optional<WebDav::Error> check(const std::string& method, const WebDav::Path& path,
                                       const WebDav::CancellationCallback& cancel) {
        // Comes before the log entry, so a request cancelled at the start leaves no trace in log.
        // An empty callback means the request cannot be cancelled.
        if (cancel && cancel() == KX::CANCEL) return WebDav::Error(WebDav::Error::CANCELLED);
        log.push_back(method + " " + path.toString());
        return std::nullopt;
    }
};

// SIZE bytes of a counted pattern.
class PatternStream : public Music::PCM::InputStream {
public:
    explicit PatternStream(uint64_t size) : size_(size) {}
    bool open() override {
        // Rewinds, so opening the same stream again yields the same bytes.
        offset_ = 0;
        return true;
    }
    void close() override {}
    int64_t read(uint8_t* buffer, size_t length) override {
        // Cut to what is left, so the last read may be short and the one after it returns 0, which
        // readers take as the end.
        const uint64_t n = std::min<uint64_t>(length, size_ - offset_);
        // Each byte depends on its offset alone, not on how the reads are split: offset 250 gives
        // 250, offset 251 gives 0 and offset 1000 gives 247. A lost or repeated chunk therefore
        // shifts the pattern.
        for (uint64_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>((offset_ + i) % 251);
        offset_ += n;
        return static_cast<int64_t>(n);
    }
    uint64_t getOffset() override { return offset_; }
    Music::PCM::Config getConfig() const override { return {}; }
    uint64_t getExpectedSize() const override { return size_; }

private:
    uint64_t size_;
    uint64_t offset_ = 0;
};

class CopyTranscoder : public Music::SBC::Transcoder {
public:
    int64_t transcode(const std::shared_ptr<Music::PCM::InputStream>& source, uint8_t* buffer, size_t length) override {
        // Passes the source's count through unchanged, so the output is exactly as long as the
        // source and 0 still marks the end.
        return source->read(buffer, length);
    }
};

class PatternReader : public Music::TrackReader {
public:
    PatternReader(std::string hash, uint64_t size, int error = kNoError)
        : hash_(std::move(hash)), size_(size), error_(error) {}
    int getError() const override { return error_; }

protected:
    std::shared_ptr<Music::PCM::InputStream> doCreatePCMStream() const override {
        // A new stream per call, so two uploads from one reader do not share an offset. error_ is
        // not consulted: a reader with an error still hands out a working stream, and the caller
        // has to ask getError() first.
        return std::make_shared<PatternStream>(size_);
    }
    std::shared_ptr<Music::ReplayGainAnalyzer> doCreateReplayGainAnalizer() const override {
        return std::make_shared<Music::EmptyReplayGainAnalyzer>();
    }
    std::shared_ptr<Music::SBC::Transcoder> doCreateSBCTranscoder() const override {
        return std::make_shared<CopyTranscoder>();
    }
    uint64_t doGetExpectedSBCDataSize() const override { return size_; }
    std::string doGetHash() const override { return hash_; }

private:
    std::string hash_;
    uint64_t size_;
    int error_;
};

}  // namespace enginetest
