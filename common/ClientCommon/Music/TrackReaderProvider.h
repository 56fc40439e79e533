#pragma once
// One track reader per file path, made at most once per generation.
//
// Guarantees:
// - `updateReader` never answers an empty pointer, and calls `createReader`
//   for a path at most once per generation even when several threads ask
//   for it at the same time: one makes the reader, the others wait for it
//   and get the same one. Readers of different paths are made in parallel.
// - The provider lock is never held while a reader is made; a path's
//   creation lock is taken before the provider lock, never the other way.
// - A path that names no readable file keeps, when it is made anew, the
//   reader it had while what it names is unchanged (TrackReader::fileProblem).
// - `markAllAsOutdated` starts a new generation: the old readers stay
//   available to `getCachedReader` (reported not fresh) until remade.
// - Revalidation: a reader of an older generation whose file still has the
//   stamp it had when the reader was made (`stampOf`: size, modification
//   time, device and inode) is taken into the new generation as it is, with
//   one stat() and without opening the file; any other is made anew. The
//   stamp is taken before the reader is made, so a file that changes while
//   it is read is made anew next time.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/EntityInfo.h"
#include "common/ClientCommon/Music/FileStamp.h"
#include "common/ClientCommon/Music/TrackReader.h"

namespace Music {

class TrackReaderProvider {
public:
    using ReaderPtr = std::shared_ptr<const TrackReader>;

    // Reader for paths without one: error 1, no streams, size 0, empty hash.
    class StubReader : public TrackReader {
    public:
        int getError() const override { return kNoReader; }

    protected:
        std::shared_ptr<Music::PCM::InputStream> doCreatePCMStream() const override { return nullptr; }
        std::shared_ptr<Music::ReplayGainAnalyzer> doCreateReplayGainAnalizer() const override { return nullptr; }
        std::shared_ptr<Music::SBC::Transcoder> doCreateSBCTranscoder() const override { return nullptr; }
        uint64_t doGetExpectedSBCDataSize() const override { return 0; }
        std::string doGetHash() const override { return std::string(); }
    };

    // The stub reader of a path that names no file that can be read, with what it names.
    class NoFileReader final : public StubReader {
    public:
        explicit NoFileReader(FileProblem problem) : problem_(std::move(problem)) {}
        std::optional<FileProblem> fileProblem() const override { return problem_; }

    private:
        const FileProblem problem_;
    };

    struct CacheState {
        bool fresh = false;
    };

    TrackReaderProvider();
    virtual ~TrackReaderProvider() = default;

    // The cached reader (never makes one); `state`, when given, tells whether
    // it is fresh. Empty or invalid paths give the stub reader, fresh.
    ReaderPtr getCachedReader(const std::string& path, CacheState* state = nullptr);
    // A fresh reader for the path, made when needed.
    ReaderPtr updateReader(const std::string& path);
    ReaderPtr getStubReader() const { return stub_; }
    void markAllAsOutdated();
    void removeOutdatedReaders();
    // Revalidates the outdated readers of PATHS at once (two lock passes for
    // all of them, the stat() calls outside the lock); a loader calls it
    // before it asks for a playlist's readers one by one.
    void revalidate(const std::vector<std::string>& paths);

protected:
    virtual bool isValidFilePath(const std::string& path) = 0;
    // May answer an empty pointer; the stub reader is stored instead.
    virtual ReaderPtr createReader(const std::string& path) = 0;
    // The file's stamp; nothing means its readers are never revalidated.
    virtual std::optional<FileStamp> stampOf(const std::string& path) { return FileStamp::of(path); }

private:
    ReaderPtr lookUpLocked(const std::string& path, bool& fresh);
    // The fresh reader of PATH, or its outdated one made fresh when its file
    // is unchanged; null when it must be made.
    ReaderPtr revalidate(const std::string& path);

    const ReaderPtr stub_;
    std::recursive_mutex lock_;
    std::map<std::string, KX::EntityInfo<ReaderPtr>> cache_;
    std::map<std::string, FileStamp> stamps_;  // of the files of cached readers
    std::map<std::string, std::shared_ptr<std::recursive_mutex>> creationLocks_;
    int64_t generation_ = 0;
};

}  // namespace Music
