#pragma once
// Fixed-point SBC encoder (the sub-band codec of Bluetooth A2DP).
//
// Guarantees:
// - Integer arithmetic only; the output bits depend on nothing but the
//   configuration, the input samples and the order of the frames.
// - No allocation: the caller owns the state (one block of
//   IA_SBC_ENC_STATE_SIZE bytes, cleared before use) and the two constant
//   tables, which are read-only and may be shared by any number of encoders.
// - One call of ia_sbc_enc encodes exactly one frame from interleaved
//   little-endian 16-bit PCM and never reads past the input bytes it is given.
// - A state encodes one stream, in order: the analysis history carries the
//   last 9 x M samples of each channel from one frame to the next.
//
// Most callers drive the encoder through ia_sbc_enc_api (ia_sbc_enc_api.h).

#include <cstddef>
#include <cstdint>

// Result codes (signed 32-bit).
enum : int32_t {
    IA_SBC_ENC_OK = 0,
    IA_SBC_ENC_INIT_UNKNOWN_SUBCOMMAND = 2,
    IA_SBC_ENC_ERR_INDEX_RANGE = -32768,
    IA_SBC_ENC_ERR_NULL_POINTER = -32766,
    IA_SBC_ENC_ERR_UNKNOWN_PARAMETER = -32765,
    IA_SBC_ENC_ERR_UNKNOWN_EXECUTE = -32764,
    IA_SBC_ENC_ERR_UNKNOWN_COMMAND = -32763,
    IA_SBC_ENC_ERR_ALIGNMENT = -32762,
    IA_SBC_ENC_ERR_CHANNEL_REQUEST = -30719,
    IA_SBC_ENC_ERR_SUBBANDS = -30718,
    IA_SBC_ENC_ERR_BLOCKS = -30717,
    IA_SBC_ENC_ERR_BITPOOL = -30716,
    IA_SBC_ENC_ERR_NO_INPUT = -28672,
    IA_SBC_ENC_ERR_NO_STATE = -28671,
};

enum : uint8_t {
    IA_SBC_MODE_MONO = 0,
    IA_SBC_MODE_DUAL_CHANNEL = 1,
    IA_SBC_MODE_STEREO = 2,
    IA_SBC_MODE_JOINT_STEREO = 3,
};

enum : uint8_t { IA_SBC_ALLOC_LOUDNESS = 0, IA_SBC_ALLOC_SNR = 1 };

// Sizes fixed by the command interface.
constexpr size_t IA_SBC_ENC_STATE_SIZE = 3480;
constexpr size_t IA_SBC_ANALYSIS_TABLE_SIZE = 560;
constexpr size_t IA_SBC_PACKING_TABLE_SIZE = 1024;
constexpr int IA_SBC_HISTORY_LENGTH = 328;
constexpr int IA_SBC_MAX_BLOCKS = 16;
constexpr int IA_SBC_MAX_CHANNELS = 2;
constexpr int IA_SBC_MAX_SUBBANDS = 8;
// The longest frame: dual channel, 8 sub-bands, 16 blocks, bit pool 128.
constexpr int IA_SBC_MAX_FRAME_BYTES = 4 + 8 + 512;

// Encoder configuration. The encoder reads it through a pointer; it stays
// owned by the caller (the command interface keeps it in its handle).
struct ia_sbc_enc_config_t {
    int32_t sampleRate;        // Hz
    uint8_t frequencyIndex;    // 0 16 kHz, 1 32 kHz, 2 44.1 kHz, 3 48 kHz
    uint8_t blockIndex;        // 0..3 for 4, 8, 12, 16 blocks
    uint8_t blocks;            // 4, 8, 12 or 16
    uint8_t channelMode;       // IA_SBC_MODE_*
    uint8_t channels;          // 1 or 2
    uint8_t allocationMethod;  // IA_SBC_ALLOC_*
    uint8_t eightSubBands;     // 1 when subBands is 8
    uint8_t subBands;          // M: 4 or 8
    uint8_t bitPool;
};

// Analysis constant table (table 0, 560 bytes): for 4 sub-bands the 40-tap
// window then the 4 x 8 cosine matrix, for 8 sub-bands the 80-tap window
// then the 8 x 16 matrix; all signed 16-bit.
struct ia_sbc_analysis_table_t {
    int16_t window4[40];
    int16_t matrix4[4][8];
    int16_t window8[80];
    int16_t matrix8[8][16];
};
static_assert(sizeof(ia_sbc_analysis_table_t) == IA_SBC_ANALYSIS_TABLE_SIZE);

// Packing constant table (table 1, 1024 bytes): the CRC-8 table and the
// loudness bit-need tables [frequency index][sub-band][scale factor].
struct ia_sbc_packing_table_t {
    uint8_t crc8[256];
    int8_t loudness4[4][4][16];
    int8_t loudness8[4][8][16];
};
static_assert(sizeof(ia_sbc_packing_table_t) == IA_SBC_PACKING_TABLE_SIZE);

// The built-in constant tables.
extern const ia_sbc_analysis_table_t ia_sbc_analysis_table;
extern const ia_sbc_packing_table_t ia_sbc_packing_table;

// The filter bank's own tables, of higher precision than table 0: window
// taps rounded at 2^16 x C (4 sub-bands) and 2^17 x C (8 sub-bands), matrix
// entries rounded at 32767 x cos. Table 0 keeps its documented truncated
// values for callers that read it, but the filter bank does not use it:
// with taps truncated at 2^15 x C and window sums cut to whole sample units
// before the matrix, quiet and high-pitched material loses up to 13 dB of
// signal-to-noise ratio against a reference encoder. So pointing table 0
// elsewhere (command 29) does not change the output.
extern const int16_t ia_sbc_precise_window4[40];
extern const int16_t ia_sbc_precise_window8[80];
extern const int16_t ia_sbc_precise_matrix4[4][8];
extern const int16_t ia_sbc_precise_matrix8[8][16];

struct ia_sbc_enc_state_t;
typedef int32_t (*ia_sbc_rearrange_fn)(ia_sbc_enc_state_t*, const uint8_t*);

// Encoder state; lives in the caller's persistent memory (memory table 0).
// All members are valid when zero-filled.
#pragma pack(push, 4)
struct ia_sbc_enc_state_t {
    // Execution bookkeeping (used by the command interface).
    uint32_t endOfInput;
    uint16_t inputBytesOffered;
    uint32_t consumed;
    int32_t produced;
    uint32_t initialised;
    // Configuration and constant tables.
    const ia_sbc_enc_config_t* config;
    const ia_sbc_analysis_table_t* analysisTable;
    const ia_sbc_packing_table_t* packingTable;
    ia_sbc_rearrange_fn rearrange;
    // Input bytes per frame: M x 2 x blocks x channels.
    uint32_t inputBytesPerFrame;
    // Analysis history: per channel, and the write position (in samples).
    int32_t writePosition;
    alignas(4) int16_t history[IA_SBC_MAX_CHANNELS][IA_SBC_HISTORY_LENGTH];
    // Scale factors and join flags of the frame being encoded.
    uint8_t scaleFactors[IA_SBC_MAX_CHANNELS][IA_SBC_MAX_SUBBANDS];
    uint32_t joinFlags;
    // Sub-band samples [block][channel][sub-band].
    int32_t subBandSamples[IA_SBC_MAX_BLOCKS][IA_SBC_MAX_CHANNELS][IA_SBC_MAX_SUBBANDS];
};
#pragma pack(pop)
static_assert(sizeof(ia_sbc_enc_state_t) <= IA_SBC_ENC_STATE_SIZE);

// Clears the analysis history of both channels and sets the write position
// to 9 x M. The state's configuration pointer must be set.
void ia_sbc_enc_init(ia_sbc_enc_state_t* state);

// Encodes one frame from `inputBytes` bytes of interleaved little-endian PCM
// into `output` (room for the largest frame, 524 bytes). Answers the input
// bytes consumed (blocks x M x channels x 2) and stores the frame length in
// *frameBytes (set to 0 first), or a negative length when the packer refuses
// the bit pool. Errors: IA_SBC_ENC_ERR_NO_STATE, IA_SBC_ENC_ERR_NO_INPUT
// (also when fewer bytes than one frame are given; *frameBytes untouched),
// IA_SBC_ENC_ERR_NULL_POINTER without output, IA_SBC_ENC_ERR_SUBBANDS (with
// *frameBytes 0).
int32_t ia_sbc_enc(ia_sbc_enc_state_t* state, const uint8_t* input, uint32_t inputBytes, uint8_t* output,
                   int32_t* frameBytes);

// Sub-steps of one frame; each may be called alone on a configured state.
int32_t ia_sbc_enc_rearrange_input_8sb_le(ia_sbc_enc_state_t* state, const uint8_t* input);
int32_t ia_sbc_enc_rearrange_input_4sb_le(ia_sbc_enc_state_t* state, const uint8_t* input);
// Sub-band samples of every block and channel from the history behind the
// write position; IA_SBC_ENC_ERR_INDEX_RANGE when the history does not hold
// the windows there (a write position the rearrangement did not leave).
int32_t ia_sbc_enc_analyze_audio(ia_sbc_enc_state_t* state);
// Four blocks of one channel: `x` is the window start of the first block
// (oldest sample first), `out` the first block's sub-band samples (scaled by
// 2^15); blocks are `stride` int32 apart in `out`.
void ia_sbc_analysis_eight(const int16_t* x, int32_t* out, int stride);
void ia_sbc_analysis_four(const int16_t* x, int32_t* out, int stride);
// The same in plain C++, for processors without the vector path; the
// results are identical bit for bit.
void ia_sbc_analysis_eight_portable(const int16_t* x, int32_t* out, int stride);
void ia_sbc_analysis_four_portable(const int16_t* x, int32_t* out, int stride);
// Chooses the filter bank's code path: 0 plain C++, 1 SSE2, 2 AVX2; -1 or a
// level the processor lacks picks the best it has. Answers the level in
// effect. The best path is chosen at load time; tests use this to check
// that every path gives the same bits. Not to be called while encoding.
int ia_sbc_enc_select_vector_path(int level);
// Scale factors of every channel, join flags 0.
void ia_sbc_enc_scale_fac_calc(ia_sbc_enc_state_t* state);
// Joint-stereo scale factors and join flags; replaces joined L/R samples by
// mid/side.
void ia_sbc_enc_jst_scale_fac_calc(ia_sbc_enc_state_t* state);
// Bit allocation from the state's scale factors into bits[channel][sub-band].
void ia_sbc_enc_calc_bits(const ia_sbc_enc_state_t* state, int32_t bits[2][8]);
// Packs the frame; answers its length or IA_SBC_ENC_ERR_BITPOOL.
int32_t ia_sbc_enc_pack_frame(ia_sbc_enc_state_t* state, uint8_t* output);
// Writes the low `n` bits of `value` (n <= 32) at byte *bytePos, bit *bitPos
// (0 = most significant), most significant first, leaving the other bits of
// each byte as they were, and advances the position.
void ia_sbc_enc_writeBits(uint8_t* buffer, uint32_t* bytePos, uint32_t* bitPos, uint32_t value, uint32_t n);
// CRC-8 (polynomial 0x1D, start 0x0F) of the first `bits` bits of `data`.
uint8_t ia_sbc_crc_check(const uint8_t* crcTable, const uint8_t* data, uint32_t bits);

// Scale factor of one sub-band over `count` samples `stride` int32 apart.
uint32_t ia_sbc_scale_factor(const int32_t* samples, int count, int stride);
