/*
 * Drives the SBC encoder behind ia_sbc_enc_api: sets it up from a configuration, lends it memory
 * and feeds it PCM bytes. init() has to succeed before encode(): it creates the handle, sets the
 * parameters, and only then asks for the memory regions and works out the block sizes. The handle
 * and the regions stay owned here until reset(), which every init(), a failed one once more, and
 * the destructor go through. Each setup step answers 0 or the error that stops the setup.
 */
#include "desktop/Music/Sources/KXCoreSBCAPI.h"

#include <cstdlib>
#include <cstring>

#include "common/CoreSBC/src/ia_sbc_enc_api.h"

namespace {

// Blocks per frame for the configuration's block index: 4, 8, 12 or 16,
// and 16 for an index outside 0..3.
int32_t blockCount(const Music::SBC::Config& c) { return c.blocks >= 0 && c.blocks <= 3 ? c.blocks * 4 + 4 : 16; }

}  // namespace

std::shared_ptr<MemoryBuffer> MemoryBuffer::create(size_t size, uint32_t alignment) {
    // The address below moves up by 1 to alignment bytes (1 to 4 when alignment is 0), so this
    // much extra keeps SIZE bytes usable behind it.
    const size_t extra = alignment ? alignment : 4;
    void* raw = std::malloc(size + extra);
    if (!raw) return nullptr;
    std::shared_ptr<MemoryBuffer> m(new MemoryBuffer);
    const uintptr_t p = reinterpret_cast<uintptr_t>(raw);
    // An address already aligned still moves a full step: with alignment 16, 0x1008 becomes 0x1010
    // and 0x1010 becomes 0x1020.
    const uintptr_t aligned = alignment ? p + alignment - p % alignment : (p & ~uintptr_t(3)) + 4;
    // The unshifted address is kept because free() accepts only what malloc() returned.
    m->raw_ = raw;
    m->aligned_ = reinterpret_cast<uint8_t*>(aligned);
    m->size_ = size;
    return m;
}

MemoryBuffer::~MemoryBuffer() { std::free(raw_); }

KXCoreSBCAPI::KXCoreSBCAPI() { reset(); }

KXCoreSBCAPI::~KXCoreSBCAPI() { reset(); }

void KXCoreSBCAPI::reset() {
    handle_.reset();
    input_.reset();
    output_.reset();
    other_.clear();
    inputBlockSize_ = 0;
    outputBlockSize_ = 0;
    // Makes the first encode() after a new init() run the encoder's own start-up again.
    initialised_ = false;
}

uint32_t KXCoreSBCAPI::init(const Music::SBC::Config& config) {
    reset();
    const int32_t r = doInit(config);
    // Drops a half-built encoder, so encode() then finds no handle and refuses.
    if (r) reset();
    return static_cast<uint32_t>(r);
}

// The order matters: the parameters need the handle, and the memory regions are asked for once the
// parameters are set.
int32_t KXCoreSBCAPI::doInit(const Music::SBC::Config& config) {
    if (int32_t r = initApi()) return r;
    if (int32_t r = configureApi(config)) return r;
    if (int32_t r = initBuffers()) return r;
    return calculateBlockSizes(config);
}

int32_t KXCoreSBCAPI::callApi(int32_t command, int32_t subCommand, void* value) {
    const int32_t r = ia_sbc_enc_api(handle_ ? handle_->aligned() : nullptr, command, subCommand, value);
    // Only a code with bit 15 set counts as a failure; any other non-zero code is turned into 0,
    // and the caller goes on.
    return (r & 0x8000) ? r : 0;
}

// Passes no handle, for the size query that has to come before the handle's memory can be
// allocated.
int32_t KXCoreSBCAPI::callGlobal(int32_t command, int32_t subCommand, void* value) {
    const int32_t r = ia_sbc_enc_api(nullptr, command, subCommand, value);
    return (r & 0x8000) ? r : 0;
}

int32_t KXCoreSBCAPI::initApi() {
    uint32_t size = 0;
    if (int32_t r = callGlobal(IA_API_CMD_GET_API_SIZE, 0, &size)) return r;
    handle_ = MemoryBuffer::create(size, 0);
    if (!handle_) return IA_SBC_ENC_ERR_NULL_POINTER;
    // malloc() leaves the memory undefined; the encoder's first initialisation gets it zeroed.
    std::memset(handle_->aligned(), 0, size);
    return callApi(IA_API_CMD_INIT, IA_CMD_TYPE_INIT_API_PRE_CONFIG_PARAMS, nullptr);
}

int32_t KXCoreSBCAPI::setParam(int32_t param, int32_t value) {
    return callApi(IA_API_CMD_SET_CONFIG_PARAM, param, &value);
}

int32_t KXCoreSBCAPI::configureApi(const Music::SBC::Config& c) {
    static const int32_t rates[] = {16000, 32000, 44100, 48000};
    // A frequency index outside 0..3 falls back to 44100 Hz.
    const int32_t rate = c.frequency >= 0 && c.frequency <= 3 ? rates[c.frequency] : 44100;
    if (int32_t r = setParam(IA_SBC_ENC_CONFIG_PARAM_SAMPLE_RATE, rate)) return r;
    if (int32_t r = setParam(IA_SBC_ENC_CONFIG_PARAM_BLOCKS, blockCount(c))) return r;
    // Mode 0 is one channel. Modes 1 and 3 each add a switch below; any other mode stays plain
    // two-channel.
    if (int32_t r = setParam(IA_SBC_ENC_CONFIG_PARAM_CHANNELS, c.channelMode == 0 ? 1 : 2)) return r;
    if (c.channelMode == 1)
        if (int32_t r = setParam(IA_SBC_ENC_CONFIG_PARAM_DUAL_CHANNEL, 1)) return r;
    if (c.channelMode == 3)
        if (int32_t r = setParam(IA_SBC_ENC_CONFIG_PARAM_JOINT_STEREO, 1)) return r;
    if (c.allocationMethod == 1)
        if (int32_t r = setParam(IA_SBC_ENC_CONFIG_PARAM_SNR, 1)) return r;
    if (int32_t r = setParam(IA_SBC_ENC_CONFIG_PARAM_SUBBANDS, c.subBands != 0 ? 8 : 4)) return r;
    // Handed over as the address of a single byte, so it bypasses setParam(), which passes an
    // int32_t.
    uint8_t pool = c.bitPool;
    return callApi(IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_BITPOOL, &pool);
}

int32_t KXCoreSBCAPI::initBuffers() {
    uint32_t size = 0, count = 0;
    if (int32_t r = callApi(IA_API_CMD_GET_MEMTABS_SIZE, 0, &size)) return r;
    auto descriptions = MemoryBuffer::create(size, 0);
    if (!descriptions) return IA_SBC_ENC_ERR_NULL_POINTER;
    std::memset(descriptions->aligned(), 0, size);
    // The encoder is given this table's address next, so the table has to live as long as the
    // handle.
    other_.push_back(descriptions);
    if (int32_t r = callApi(IA_API_CMD_SET_MEMTABS_PTR, 0, descriptions->aligned())) return r;
    // Runs after the parameters and the table are set, and before the regions are counted and
    // sized.
    if (int32_t r = callApi(IA_API_CMD_INIT, IA_CMD_TYPE_INIT_API_POST_CONFIG_PARAMS, nullptr)) return r;
    if (int32_t r = callApi(IA_API_CMD_GET_N_MEMTABS, 0, &count)) return r;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0, bytes = 0, alignment = 0;
        if (int32_t r = callApi(IA_API_CMD_GET_MEM_INFO_TYPE, int32_t(i), &type)) return r;
        if (int32_t r = callApi(IA_API_CMD_GET_MEM_INFO_SIZE, int32_t(i), &bytes)) return r;
        if (int32_t r = callApi(IA_API_CMD_GET_MEM_INFO_ALIGNMENT, int32_t(i), &alignment)) return r;
        auto buffer = MemoryBuffer::create(bytes, alignment ? alignment : 1);
        if (!buffer) return IA_SBC_ENC_ERR_NULL_POINTER;
        // The input and output regions are kept by name because encode() needs them; the others
        // are only kept alive.
        if (type == IA_MEMTYPE_OUTPUT)
            output_ = buffer;
        else if (type == IA_MEMTYPE_INPUT)
            input_ = buffer;
        else
            other_.push_back(buffer);
        if (int32_t r = callApi(IA_API_CMD_SET_MEM_PTR, int32_t(i), buffer->aligned())) return r;
    }
    return 0;
}

int32_t KXCoreSBCAPI::calculateBlockSizes(const Music::SBC::Config& c) {
    const uint64_t m = c.subBands != 0 ? 8 : 4;
    const uint64_t channels = c.channelMode == 0 ? 1 : 2;
    const uint64_t blocks = uint64_t(blockCount(c));
    // PCM bytes of one frame at two bytes a sample: 8 subbands, 2 channels and 16 blocks give 512.
    inputBlockSize_ = m * channels * blocks * 2;
    // The sizes follow the mode the encoder runs in: configureApi asks for
    // dual channel only for mode 1 and joint stereo only for mode 3, so any
    // mode other than 0 and 1 encodes as stereo or joint stereo.
    const bool singleChannelPools = c.channelMode == 0 || c.channelMode == 1;
    uint64_t bits;
    if (singleChannelPools)
        bits = blocks * channels * c.bitPool;
    else
        bits = blocks * c.bitPool + (c.channelMode == 3 ? m : 0);
    // Four header bytes, four bits of scale factor per subband and channel, then the audio bits
    // rounded up to bytes. Joint stereo with 8 subbands, 16 blocks and bit pool 53: 4 + 8 + (16 *
    // 53 + 8) / 8 = 119.
    outputBlockSize_ = 4 + (4 * m * channels) / 8 + (bits + 7) / 8;
    // A bit pool the frame packer would refuse is refused here, so that the
    // encoder does not start rather than failing on its first frame.
    if (c.bitPool > (singleChannelPools ? 16 : 32) * m) return IA_SBC_ENC_ERR_BITPOOL;
    return 0;
}

size_t KXCoreSBCAPI::getInputBufferSize() const { return input_ ? input_->size() : 0; }

// One call takes at most one input region's worth, so the caller offers the bytes after CONSUMED
// again until none are left.
int32_t KXCoreSBCAPI::encode(const uint8_t* input, size_t length, size_t& consumed, const uint8_t*& output,
                             size_t& outputLength) {
    consumed = 0;
    output = nullptr;
    outputLength = 0;
    if (!handle_) return IA_SBC_ENC_ERR_NULL_POINTER;
    // An empty input is the signal that no more data will come; it produces no output here.
    if (length == 0) return callApi(IA_API_CMD_INPUT_OVER, 0, nullptr);
    // The interface counts offered bytes in 16 bits; never offer more than
    // its input memory.
    const size_t limit = getInputBufferSize() ? getInputBufferSize() : IA_SBC_ENC_INPUT_MEM_SIZE;
    const uint32_t offered = uint32_t(length < limit ? length : limit);
    uint32_t offeredValue = offered;
    // Start-up may take several calls; until the encoder reports it done, each returns success
    // with no output and only the bytes it used.
    if (!initialised_) {
        if (input_) std::memcpy(input_->aligned(), input, offered);
        if (int32_t r = callApi(IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_INPUT_POINTER,
                                const_cast<uint8_t*>(input)))
            return r;
        if (int32_t r = callApi(IA_API_CMD_SET_INPUT_BYTES, 0, &offeredValue)) return r;
        if (int32_t r = callApi(IA_API_CMD_INIT, IA_CMD_TYPE_INIT_PROCESS, nullptr)) return r;
        uint32_t done = 0;
        if (int32_t r = callApi(IA_API_CMD_INIT, IA_CMD_TYPE_INIT_DONE_QUERY, &done)) return r;
        initialised_ = done != 0;
        uint32_t used = 0;
        if (int32_t r = callApi(IA_API_CMD_GET_CURIDX_INPUT_BUF, 0, &used)) return r;
        consumed += used;
        if (!initialised_) return 0;
    }
    if (consumed >= offered) return 0;
    uint32_t rest = offered - uint32_t(consumed);
    // Skips the bytes start-up used: with 512 offered and 100 used, the encoder gets the remaining
    // 412.
    if (int32_t r = callApi(IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_INPUT_POINTER,
                            const_cast<uint8_t*>(input + consumed)))
        return r;
    if (int32_t r = callApi(IA_API_CMD_SET_INPUT_BYTES, 0, &rest)) return r;
    if (int32_t r = callApi(IA_API_CMD_EXECUTE, IA_CMD_TYPE_DO_EXECUTE, nullptr)) return r;
    int32_t produced = 0;
    if (int32_t r = callApi(IA_API_CMD_GET_OUTPUT_BYTES, 0, &produced)) return r;
    if (produced > 0 && output_) {
        // Points into this object's own memory, so the caller has to use or copy the bytes before
        // reset(), init() or destruction frees it.
        output = output_->aligned();
        outputLength = size_t(produced);
    }
    uint32_t done = 0, used = 0;
    if (int32_t r = callApi(IA_API_CMD_EXECUTE, IA_CMD_TYPE_DONE_QUERY, &done)) return r;
    if (int32_t r = callApi(IA_API_CMD_GET_CURIDX_INPUT_BUF, 0, &used)) return r;
    // Adds to what start-up used, so the count runs from the start of INPUT.
    consumed += used;
    return 0;
}
