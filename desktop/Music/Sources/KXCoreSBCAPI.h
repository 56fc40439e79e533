#pragma once
// Drives the SBC encoder's command interface: negotiates and owns the
// encoder's memory, turns a Music::SBC::Config into configuration
// parameters, and encodes one frame per `encode` call.
//
// Results are the interface's codes; only negative codes (bit 15 set) count
// as failures. One thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/ClientCommon/Music/SBCTranscoder.h"

// Memory handed to the encoder: the allocator's pointer, the aligned pointer
// inside it and the size asked for; freed when its last owner goes.
class MemoryBuffer {
public:
    // `size` bytes plus room to align the start to `alignment` (0: rounds the
    // pointer down to a multiple of 4 and adds 4, as the handle needs).
    static std::shared_ptr<MemoryBuffer> create(size_t size, uint32_t alignment);
    ~MemoryBuffer();
    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;

    void* raw() const { return raw_; }
    uint8_t* aligned() const { return aligned_; }
    size_t size() const { return size_; }

private:
    MemoryBuffer() = default;
    void* raw_ = nullptr;
    uint8_t* aligned_ = nullptr;
    size_t size_ = 0;
};

class KXCoreSBCAPI {
public:
    KXCoreSBCAPI();
    ~KXCoreSBCAPI();
    KXCoreSBCAPI(const KXCoreSBCAPI&) = delete;
    KXCoreSBCAPI& operator=(const KXCoreSBCAPI&) = delete;

    void reset();
    // 0 on success, else the interface's failure code.
    uint32_t init(const Music::SBC::Config& config);

    size_t getInputBufferSize() const;
    uint64_t getInputBlockSize() const { return inputBlockSize_; }
    uint64_t getOutputBlockSize() const { return outputBlockSize_; }

    // Encodes at most one frame from `input`; sets `consumed`, and `output` /
    // `outputLength` to the produced frame (inside the encoder's memory, valid
    // until the next call). A length of 0 signals the end of the input.
    int32_t encode(const uint8_t* input, size_t length, size_t& consumed, const uint8_t*& output, size_t& outputLength);

    int32_t callApi(int32_t command, int32_t subCommand, void* value);
    static int32_t callGlobal(int32_t command, int32_t subCommand, void* value);

private:
    int32_t doInit(const Music::SBC::Config& config);
    int32_t initApi();
    int32_t configureApi(const Music::SBC::Config& config);
    int32_t initBuffers();
    int32_t calculateBlockSizes(const Music::SBC::Config& config);
    int32_t setParam(int32_t param, int32_t value);

    std::shared_ptr<MemoryBuffer> handle_;
    std::shared_ptr<MemoryBuffer> input_;
    std::shared_ptr<MemoryBuffer> output_;
    std::vector<std::shared_ptr<MemoryBuffer>> other_;
    uint64_t inputBlockSize_ = 0;
    uint64_t outputBlockSize_ = 0;
    bool initialised_ = false;
};
