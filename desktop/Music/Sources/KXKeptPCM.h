#pragma once
// A track's decoded PCM kept in memory between its ReplayGain measurement
// and its encoding, so that a file never measured before is decoded once,
// not twice.
//
// Guarantees:
// - A KXKeptPCM belongs to one track reader. Its streams (`createStream`)
//   decide when they open: the first stream that opens while the reader
//   wants its PCM kept (`wanted` answers true) and nothing is kept or being
//   kept records what it decodes; once that stream has delivered exactly the
//   whole expected length, the bytes are kept. The next stream that opens
//   replays them instead of decoding, byte for byte the same, and takes them
//   from the reader: later streams decode again. Every other stream decodes.
// - A recording that fails, is closed early or reads past the length keeps
//   nothing.
// - All kept PCM of the process, recorded or being recorded, stays within
//   kMaxProcessBytes: a track that does not fit is not kept (it is decoded
//   twice, as before). It is kept packed without loss (each channel's steps
//   from sample to sample, in the fewest bits a block of them needs: music
//   keeps about three quarters of its size or less, never more than its size
//   and a byte in 8,192) in an anonymous memory file (memfd: it counts in the
//   process's shared memory, not in its resident set), given back when the
//   replaying stream, or the reader and its streams, go. A memory file that
//   cannot be made or grown keeps nothing.
// - A recording stream hands what it reads to a task queue of its own, which
//   packs it while the stream reads on (at most 4 MB wait to be packed; past
//   that the read waits). The read that ends the stream, and a close, wait
//   until no packing task runs: none touches the recording afterwards. A
//   replaying stream unpacks ahead of its reads on a task queue of its own
//   (at most 1 MB ahead); its close waits for that task to end.
// Streams are used by one thread at a time each; the shared state is
// guarded, any thread. Nothing throws (std::bad_alloc aside).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/ClientCommon/Music/PCMInputStream.h"

class KXKeptPCM : public std::enable_shared_from_this<KXKeptPCM> {
public:
    // About 25 minutes of stereo PCM at 44.1 kHz.
    static constexpr uint64_t kMaxProcessBytes = uint64_t(256) << 20;

    using StreamMaker = std::function<std::shared_ptr<Music::PCM::InputStream>()>;
    using Wanted = std::function<bool()>;

    // DECODE makes a decoding stream of the track (of LENGTH bytes); WANTED
    // says, when a stream opens, whether its PCM is worth keeping.
    static std::shared_ptr<KXKeptPCM> create(uint64_t length, StreamMaker decode, Wanted wanted);

    std::shared_ptr<Music::PCM::InputStream> createStream();

    // The bytes of kept PCM in the process, recorded or being recorded.
    static uint64_t processBytes();

private:
    class Stream;
    class Recorder;
    class Unpacker;
    class Replayer;
    struct Bytes;
    KXKeptPCM(uint64_t length, StreamMaker decode, Wanted wanted);

    // What a stream opening now does: replay (the kept bytes, taken), record
    // (fresh room for the bytes), or neither (both null).
    void claim(std::shared_ptr<const Bytes>& replay, std::shared_ptr<Bytes>& record);
    void recorded(std::shared_ptr<Bytes> bytes);
    void recordingEnded();

    const uint64_t length_;
    const StreamMaker decode_;
    const Wanted wanted_;
    std::mutex mutex_;
    std::shared_ptr<const Bytes> kept_;
    bool recording_ = false;
};
