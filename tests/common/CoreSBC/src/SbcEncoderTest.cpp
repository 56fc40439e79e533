// The SBC encoder, checked against the independent reference decoder
// (libsbc): frame layout, CRC, and audio quality next to libsbc's own
// encoder on the same input; plus the encoder's command interface.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/CoreSBC/src/ia_sbc_enc.h"
#include "common/CoreSBC/src/ia_sbc_enc_api.h"
#include "tests/common/CoreSBC/src/SbcTestSignals.h"

using namespace sbctest;

namespace {

// Drives the command interface in the caller's documented order and owns
// all memory it hands over.
class Driver {
public:
    int32_t setUp(const Settings& s) {
        uint32_t size = 0;
        if (int32_t r = ia_sbc_enc_api(nullptr, IA_API_CMD_GET_API_SIZE, 0, &size)) return r;
        handle_.assign(size / 4 + 1, 0);
        void* h = handle();
        ia_sbc_enc_api(h, IA_API_CMD_INIT, IA_CMD_TYPE_INIT_API_PRE_CONFIG_PARAMS, nullptr);
        static const int32_t rates[] = {16000, 32000, 44100, 48000};
        int32_t rate = rates[s.frequency & 3], blocks = s.blocks, channels = s.channels(), subBands = s.subBands;
        uint8_t pool = uint8_t(s.bitPool);
        if (int32_t r = set(IA_SBC_ENC_CONFIG_PARAM_SAMPLE_RATE, &rate)) return r;
        if (int32_t r = set(IA_SBC_ENC_CONFIG_PARAM_BLOCKS, &blocks)) return r;
        if (int32_t r = set(IA_SBC_ENC_CONFIG_PARAM_CHANNELS, &channels)) return r;
        if (s.channelMode == 1) set(IA_SBC_ENC_CONFIG_PARAM_DUAL_CHANNEL, &rate);
        if (s.channelMode == 3) set(IA_SBC_ENC_CONFIG_PARAM_JOINT_STEREO, &rate);
        if (s.allocation == 1) set(IA_SBC_ENC_CONFIG_PARAM_SNR, &rate);
        if (int32_t r = set(IA_SBC_ENC_CONFIG_PARAM_SUBBANDS, &subBands)) return r;
        if (int32_t r = set(IA_SBC_ENC_CONFIG_PARAM_BITPOOL, &pool)) return r;
        uint32_t blockSize = 0, count = 0;
        ia_sbc_enc_api(h, IA_API_CMD_GET_MEMTABS_SIZE, 0, &blockSize);
        descriptions_.assign(blockSize / 4, 0);
        if (int32_t r = ia_sbc_enc_api(h, IA_API_CMD_SET_MEMTABS_PTR, 0, descriptions_.data())) return r;
        ia_sbc_enc_api(h, IA_API_CMD_INIT, IA_CMD_TYPE_INIT_API_POST_CONFIG_PARAMS, nullptr);
        ia_sbc_enc_api(h, IA_API_CMD_GET_N_MEMTABS, 0, &count);
        tables_.clear();
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t type = 0, bytes = 0, align = 0;
            ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_TYPE, int32_t(i), &type);
            ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_SIZE, int32_t(i), &bytes);
            ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_ALIGNMENT, int32_t(i), &align);
            tables_.emplace_back(bytes / 4 + 2, 0xA5A5A5A5u);
            if (type == IA_MEMTYPE_OUTPUT) output_ = reinterpret_cast<uint8_t*>(tables_.back().data());
            if (int32_t r = ia_sbc_enc_api(h, IA_API_CMD_SET_MEM_PTR, int32_t(i), tables_.back().data())) return r;
        }
        return 0;
    }

    // Encodes every whole frame of `pcm`; answers the first failure or 0.
    int32_t encode(const std::vector<uint8_t>& pcm, std::vector<uint8_t>& out) {
        void* h = handle();
        size_t pos = 0;
        bool first = true;
        while (pos < pcm.size()) {
            uint32_t offered = uint32_t(std::min<size_t>(pcm.size() - pos, IA_SBC_ENC_INPUT_MEM_SIZE));
            ia_sbc_enc_api(h, IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_INPUT_POINTER,
                           const_cast<uint8_t*>(pcm.data() + pos));
            ia_sbc_enc_api(h, IA_API_CMD_SET_INPUT_BYTES, 0, &offered);
            if (first) {
                if (int32_t r = ia_sbc_enc_api(h, IA_API_CMD_INIT, IA_CMD_TYPE_INIT_PROCESS, nullptr)) return r;
                first = false;
            }
            if (int32_t r = ia_sbc_enc_api(h, IA_API_CMD_EXECUTE, IA_CMD_TYPE_DO_EXECUTE, nullptr)) return r;
            int32_t produced = 0;
            uint32_t done = 0, consumed = 0;
            ia_sbc_enc_api(h, IA_API_CMD_GET_OUTPUT_BYTES, 0, &produced);
            ia_sbc_enc_api(h, IA_API_CMD_EXECUTE, IA_CMD_TYPE_DONE_QUERY, &done);
            ia_sbc_enc_api(h, IA_API_CMD_GET_CURIDX_INPUT_BUF, 0, &consumed);
            if (done) break;
            out.insert(out.end(), output_, output_ + produced);
            pos += consumed;
        }
        return 0;
    }

    void* handle() { return handle_.data(); }
    ia_sbc_enc_state_t* state() { return reinterpret_cast<ia_sbc_enc_state_t*>(tables_[0].data()); }

private:
    int32_t set(int32_t param, void* value) {
        return ia_sbc_enc_api(handle(), IA_API_CMD_SET_CONFIG_PARAM, param, value);
    }
    std::vector<uint32_t> handle_, descriptions_;
    std::vector<std::vector<uint32_t>> tables_;
    uint8_t* output_ = nullptr;
};

std::vector<uint8_t> encode(const std::vector<uint8_t>& pcm, const Settings& s = Settings()) {
    Driver d;
    EXPECT_EQ(0, d.setUp(s));
    std::vector<uint8_t> out;
    EXPECT_EQ(0, d.encode(pcm, out));
    return out;
}

constexpr size_t kFrames = 128 * 160;  // about 0.46 s at 44.1 kHz

}  // namespace

// Every signal: 117-byte frames with the fixed header, one per 512 bytes of
// PCM, each accepted by the reference decoder (CRC included), and an SNR
// within 1 dB of libsbc's own encoder on the same input.
TEST(SbcEncoder, SignalsDecodeLikeTheReferenceEncoder) {
    for (const Signal& signal : standardSignals(kFrames)) {
        SCOPED_TRACE(signal.name);
        const std::vector<uint8_t> pcm = toBytes(signal.pcm);
        const std::vector<uint8_t> ours = encode(pcm);
        ASSERT_EQ(ours.size(), pcm.size() / 512 * 117);
        for (size_t f = 0; f < ours.size(); f += 117) {
            ASSERT_EQ(0x9C, ours[f]);
            ASSERT_EQ(0xBF, ours[f + 1]);
            ASSERT_EQ(0x34, ours[f + 2]);
            // Join flags: identical channels join every sub-band but the last
            // (all carry signal); silence joins none.
            if (signal.name == "identical_channels") {
                ASSERT_EQ(0xFE, ours[f + 4]) << "frame " << f / 117;
            }
            if (signal.name == "silence") {
                ASSERT_EQ(0x00, ours[f + 4]) << "frame " << f / 117;
            }
        }
        const Decoded decoded = referenceDecode(ours);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(pcm.size() / 512, decoded.frames);
        const Decoded reference = referenceDecode(referenceEncode(pcm));
        ASSERT_TRUE(reference.ok) << reference.error;
        if (signal.name == "silence") {
            for (int16_t s : decoded.pcm) ASSERT_EQ(0, s);
            continue;
        }
        const double ourSnr = snrDb(signal.pcm, decoded.pcm);
        const double refSnr = snrDb(signal.pcm, reference.pcm);
        EXPECT_GE(ourSnr, refSnr - 1.0) << "ours " << ourSnr << " dB, libsbc " << refSnr << " dB";
    }
}

// The reference check has teeth: a frame whose CRC does not match is
// refused by the reference decoder.
TEST(SbcEncoder, ReferenceDecoderRefusesABadCrc) {
    std::vector<uint8_t> sbc = encode(toBytes(musicLike(128 * 4)));
    ASSERT_EQ(4u * 117, sbc.size());
    ASSERT_TRUE(referenceDecode(sbc).ok);
    sbc[117 + 3] ^= 0x01;
    const Decoded decoded = referenceDecode(sbc);
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(1u, decoded.frames);
}

// Other configurations the interface accepts, on music-like material.
TEST(SbcEncoder, OtherConfigurationsDecodeLikeTheReferenceEncoder) {
    const std::vector<Settings> table = {
        {2, 16, 2, 1, 8, 53}, {2, 16, 3, 0, 8, 35}, {3, 8, 3, 1, 8, 51},  {0, 4, 1, 0, 8, 20},   {1, 12, 0, 1, 8, 31},
        {2, 16, 3, 1, 4, 30}, {2, 8, 0, 0, 4, 16},  {3, 16, 2, 0, 4, 60}, {2, 16, 3, 1, 8, 250}, {2, 16, 1, 1, 4, 2},
    };
    const Pcm music = musicLike(kFrames / 2, 3);
    for (const Settings& s : table) {
        SCOPED_TRACE(s.name());
        const Pcm input = s.channels() == 1 ? leftChannel(music) : music;
        const std::vector<uint8_t> pcm = toBytes(input);
        const std::vector<uint8_t> ours = encode(pcm, s);
        const Decoded decoded = referenceDecode(ours);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(pcm.size() / s.pcmBytesPerFrame(), decoded.frames);
        const Decoded reference = referenceDecode(referenceEncode(pcm, s));
        ASSERT_TRUE(reference.ok) << reference.error;
        ASSERT_EQ(reference.frames, decoded.frames);
        const double ourSnr = snrDb(input, decoded.pcm, s.channels());
        const double refSnr = snrDb(input, reference.pcm, s.channels());
        EXPECT_GE(ourSnr, refSnr - 1.0) << "ours " << ourSnr << " dB, libsbc " << refSnr << " dB";
    }
}

TEST(SbcEncoder, SilenceGivesZeroScaleFactorsAndTheFixedAllocation) {
    Driver d;
    ASSERT_EQ(0, d.setUp(Settings()));
    std::vector<uint8_t> out;
    ASSERT_EQ(0, d.encode(std::vector<uint8_t>(512 * 3, 0), out));
    ASSERT_EQ(3u * 117, out.size());
    const ia_sbc_enc_state_t* st = d.state();
    EXPECT_EQ(0u, st->joinFlags);
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 8; ++s) EXPECT_EQ(0, st->scaleFactors[ch][s]);
    int32_t bits[2][8];
    ia_sbc_enc_calc_bits(st, bits);
    int total = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 8; ++s) {
            EXPECT_EQ(s < 2 ? 4 : 3, bits[ch][s]) << ch << "/" << s;
            total += bits[ch][s];
        }
    EXPECT_EQ(52, total);
    // Join flags and scale factors are zero bytes after the header and CRC.
    for (int i = 4; i < 13; ++i) EXPECT_EQ(0, out[i]) << i;
}

// Identical channels: every sub-band but the last whose per-channel scale
// factor is 1 or more is joined (the side is all zero).
TEST(SbcEncoder, IdenticalChannelsJoinEverySubBandWithSignalButTheLast) {
    const Settings s;
    Driver d;
    ASSERT_EQ(0, d.setUp(s));
    std::vector<uint8_t> frame;
    ASSERT_EQ(0, d.encode(std::vector<uint8_t>(512, 0), frame));  // initialises
    ia_sbc_enc_state_t* st = d.state();
    // Peak magnitude per sub-band: scale factor 0, the edge of 1, larger ones.
    const int32_t peaks[8] = {0, 65536, 65537, 131072, 3, 1 << 24, 70000, 1 << 28};
    uint32_t x = 12345;
    for (int b = 0; b < 16; ++b) {
        for (int sb = 0; sb < 8; ++sb) {
            x = x * 1103515245u + 12345u;
            int32_t v = b == 5 ? peaks[sb] : int32_t(int64_t(x % 1000) * peaks[sb] / 1000);
            if (x & 0x10000) v = -v;
            st->subBandSamples[b][0][sb] = st->subBandSamples[b][1][sb] = v;
        }
    }
    uint32_t expected = 0;
    for (int sb = 0; sb < 7; ++sb)
        if (ia_sbc_scale_factor(&st->subBandSamples[0][0][sb], 16, 16) >= 1) expected |= 1u << (7 - sb);
    ASSERT_EQ(0x36u, expected);  // sub-bands 0, 1 and 4 stay at scale factor 0
    ia_sbc_enc_jst_scale_fac_calc(st);
    EXPECT_EQ(expected, st->joinFlags);
    for (int sb = 0; sb < 7; ++sb) {
        if (expected & (1u << (7 - sb))) {
            EXPECT_EQ(0, st->scaleFactors[1][sb]) << sb;
        }
    }
    EXPECT_EQ(st->scaleFactors[0][7], st->scaleFactors[1][7]);
    EXPECT_EQ(12, st->scaleFactors[0][7]);  // 2^28 <= 2^(12 + 16)
}

TEST(SbcEncoder, JoinDecisionFollowsScaleFactorSums) {
    // One sub-band with per-channel scale factor 1 (|x| <= 2^17) and identical
    // channels: mid has scale factor at most 1, side 0, so 1 + 0 < 1 + 1 joins.
    const Settings s;
    Driver d;
    ASSERT_EQ(0, d.setUp(s));
    std::vector<uint8_t> frame;
    ASSERT_EQ(0, d.encode(std::vector<uint8_t>(512, 0), frame));  // initialises
    ia_sbc_enc_state_t* st = d.state();
    std::memset(st->subBandSamples, 0, sizeof st->subBandSamples);
    st->subBandSamples[3][0][2] = st->subBandSamples[3][1][2] = (1 << 17);  // sf 1
    st->subBandSamples[5][0][7] = st->subBandSamples[5][1][7] = (1 << 20);  // last band
    ia_sbc_enc_jst_scale_fac_calc(st);
    EXPECT_EQ(1u << (7 - 2), st->joinFlags);
    EXPECT_EQ(1, st->scaleFactors[0][2]);
    EXPECT_EQ(0, st->scaleFactors[1][2]);
    EXPECT_EQ(1 << 17, st->subBandSamples[3][0][2]);  // mid
    EXPECT_EQ(0, st->subBandSamples[3][1][2]);        // side
    EXPECT_EQ(4, st->scaleFactors[0][7]);
    EXPECT_EQ(4, st->scaleFactors[1][7]);
}

TEST(SbcEncoder, ScaleFactorIsTheSmallestBound) {
    const int32_t cases[][2] = {{0, 0},      {1, 0},      {65536, 0},  {65537, 1},      {-65536, 0},
                                {-65537, 1}, {131072, 1}, {131073, 2}, {INT32_MIN, 15}, {INT32_MAX, 15}};
    for (const auto& c : cases) EXPECT_EQ(uint32_t(c[1]), ia_sbc_scale_factor(&c[0], 1, 1)) << c[0];
}

TEST(SbcEncoder, ConstantTablesHoldTheDocumentedValues) {
    const ia_sbc_analysis_table_t& t = ia_sbc_analysis_table;
    EXPECT_EQ(5, t.window8[0]);
    EXPECT_EQ(11, t.window8[1]);
    EXPECT_EQ(18, t.window8[2]);
    EXPECT_EQ(26, t.window8[3]);
    EXPECT_EQ(4815, t.window8[39]);
    EXPECT_EQ(0, t.window8[79]);
    EXPECT_EQ(23169, t.matrix8[0][0]);
    EXPECT_EQ(32767, t.matrix8[0][4]);
    const uint8_t crc[] = {0, 29, 58, 39, 116, 105, 78, 83};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(crc[i], ia_sbc_packing_table.crc8[i]);
    EXPECT_EQ(-5, ia_sbc_packing_table.loudness8[2][0][0]);
    EXPECT_EQ(3, ia_sbc_packing_table.loudness8[2][0][2]);   // (2 + 4) / 2
    EXPECT_EQ(-1, ia_sbc_packing_table.loudness8[2][7][1]);  // 1 - 2
    // The analysis keeps 5-tap window sums below 2^15 (its 16-bit stage).
    for (int k = 0; k < 16; ++k) {
        int sum = 0;
        for (int j = 0; j < 5; ++j) sum += std::abs(t.window8[k + 16 * j]);
        EXPECT_LT(sum, 32768);
    }
}

TEST(SbcEncoder, BitWriterKeepsOtherBitsAndCrossesBytes) {
    uint8_t buf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint32_t byte = 0, bit = 3;
    ia_sbc_enc_writeBits(buf, &byte, &bit, 0x0, 7);  // bits 3..9 cleared
    EXPECT_EQ(0xE0, buf[0]);
    EXPECT_EQ(0x3F, buf[1]);
    EXPECT_EQ(1u, byte);
    EXPECT_EQ(2u, bit);
    ia_sbc_enc_writeBits(buf, &byte, &bit, 0xABCD1, 20);
    EXPECT_EQ(0x2A, buf[1]);
    EXPECT_EQ(0xF3, buf[2]);
    EXPECT_EQ(0x47, buf[3]);
    EXPECT_EQ(3u, byte);
    EXPECT_EQ(6u, bit);
    // CRC of bits that end inside a byte.
    const uint8_t data[] = {0xBF, 0x34, 0xA0};
    uint8_t bitwise = 0x0F;
    for (int i = 0; i < 19; ++i) {
        const int in = (data[i / 8] >> (7 - i % 8)) & 1;
        const int top = bitwise >> 7;
        bitwise = uint8_t(bitwise << 1);
        if (in != top) bitwise ^= 0x1D;
    }
    EXPECT_EQ(bitwise, ia_sbc_crc_check(ia_sbc_packing_table.crc8, data, 19));
}

TEST(SbcEncoderApi, IdentificationAndSizes) {
    char text[64];
    ASSERT_EQ(0, ia_sbc_enc_api(nullptr, IA_API_CMD_GET_LIB_ID, IA_CMD_TYPE_LIB_NAME, text));
    EXPECT_STREQ("IA_SBC_ENC", text);
    ASSERT_EQ(0, ia_sbc_enc_api(nullptr, IA_API_CMD_GET_LIB_ID, IA_CMD_TYPE_LIB_VERSION, text));
    EXPECT_STREQ(" X86 Revision: 1.1 ", text);
    uint32_t v = 0;
    ASSERT_EQ(0, ia_sbc_enc_api(nullptr, IA_API_CMD_GET_LIB_ID, IA_CMD_TYPE_API_VERSION, &v));
    EXPECT_EQ(3157553u, v);
    EXPECT_EQ(0, std::memcmp(&v, "1.0", 3));
    ASSERT_EQ(0, ia_sbc_enc_api(nullptr, IA_API_CMD_GET_API_SIZE, 0, &v));
    EXPECT_EQ(80u, v);
    EXPECT_EQ(IA_SBC_ENC_ERR_NULL_POINTER, ia_sbc_enc_api(nullptr, IA_API_CMD_INIT, 256, nullptr));

    Driver d;
    ASSERT_EQ(0, d.setUp(Settings()));
    void* h = d.handle();
    const uint32_t sizes[] = {3480, 0, 5120, 3840}, aligns[] = {4, 4, 2, 2};
    for (int i = 0; i < 4; ++i) {
        uint32_t size = 0, align = 0, type = 9;
        ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_SIZE, i, &size);
        ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_ALIGNMENT, i, &align);
        ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_TYPE, i, &type);
        EXPECT_EQ(sizes[i], size);
        EXPECT_EQ(aligns[i], align);
        EXPECT_EQ(uint32_t(i), type);
        // Placement and priority are 0: the two placement words themselves.
        uint32_t placement[3] = {7, 7, 7}, priority = 7;
        ASSERT_EQ(0, ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_PLACEMENT, i, placement));
        ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_PRIORITY, i, &priority);
        EXPECT_EQ(0u, placement[0]);
        EXPECT_EQ(0u, placement[1]);
        EXPECT_EQ(7u, placement[2]);
        EXPECT_EQ(0u, priority);
    }
    EXPECT_EQ(IA_SBC_ENC_ERR_INDEX_RANGE, ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_SIZE, 4, &v));
    EXPECT_EQ(IA_SBC_ENC_ERR_INDEX_RANGE, ia_sbc_enc_api(h, IA_API_CMD_GET_MEM_INFO_SIZE, -1, &v));
    ASSERT_EQ(0, ia_sbc_enc_api(h, IA_API_CMD_GET_N_TABLES, 0, &v));
    EXPECT_EQ(2u, v);
    ia_sbc_enc_api(h, IA_API_CMD_GET_TABLE_INFO_SIZE, 0, &v);
    EXPECT_EQ(560u, v);
    ia_sbc_enc_api(h, IA_API_CMD_GET_TABLE_INFO_SIZE, 1, &v);
    EXPECT_EQ(1024u, v);
    EXPECT_EQ(IA_SBC_ENC_ERR_INDEX_RANGE, ia_sbc_enc_api(h, IA_API_CMD_GET_TABLE_INFO_SIZE, 2, &v));
    const void* table = nullptr;
    ia_sbc_enc_api(h, IA_API_CMD_GET_TABLE_PTR, 1, &table);
    EXPECT_EQ(static_cast<const void*>(&ia_sbc_packing_table), table);
    EXPECT_EQ(IA_SBC_ENC_ERR_ALIGNMENT, ia_sbc_enc_api(h, IA_API_CMD_SET_TABLE_PTR, 0, static_cast<char*>(h) + 2));
    EXPECT_EQ(IA_SBC_ENC_ERR_ALIGNMENT, ia_sbc_enc_api(static_cast<char*>(h) + 2, IA_API_CMD_GET_N_MEMTABS, 0, &v));
    EXPECT_EQ(IA_SBC_ENC_ERR_UNKNOWN_COMMAND, ia_sbc_enc_api(h, 15, 0, &v));
    EXPECT_EQ(IA_SBC_ENC_ERR_UNKNOWN_EXECUTE, ia_sbc_enc_api(h, IA_API_CMD_EXECUTE, 3, &v));
    EXPECT_EQ(IA_SBC_ENC_ERR_UNKNOWN_PARAMETER, ia_sbc_enc_api(h, IA_API_CMD_SET_CONFIG_PARAM, 9, &v));
    EXPECT_EQ(IA_SBC_ENC_INIT_UNKNOWN_SUBCOMMAND, ia_sbc_enc_api(h, IA_API_CMD_INIT, 5, &v));
    EXPECT_EQ(IA_SBC_ENC_ERR_NULL_POINTER, ia_sbc_enc_api(h, IA_API_CMD_SET_MEM_PTR, 1, nullptr));
}

TEST(SbcEncoderApi, ConfigurationParameters) {
    Driver d;
    ASSERT_EQ(0, d.setUp(Settings()));
    void* h = d.handle();
    int32_t rate = 22050, out = 0;
    ASSERT_EQ(0, ia_sbc_enc_api(h, IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_SAMPLE_RATE, &rate));
    ASSERT_EQ(0, ia_sbc_enc_api(h, IA_API_CMD_GET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_SAMPLE_RATE, &out));
    EXPECT_EQ(22050, out);
    EXPECT_EQ(2, static_cast<ia_sbc_enc_api_t*>(h)->config.frequencyIndex);
    rate = 48000;
    ia_sbc_enc_api(h, IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_SAMPLE_RATE, &rate);
    EXPECT_EQ(3, static_cast<ia_sbc_enc_api_t*>(h)->config.frequencyIndex);
    int32_t bad = 6;
    EXPECT_EQ(IA_SBC_ENC_ERR_SUBBANDS,
              ia_sbc_enc_api(h, IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_SUBBANDS, &bad));
    EXPECT_EQ(IA_SBC_ENC_ERR_BLOCKS,
              ia_sbc_enc_api(h, IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_BLOCKS, &bad));
    EXPECT_EQ(0, ia_sbc_enc_api(h, IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_NOOP, &bad));

    // Dual channel with one channel, and joint with dual, are refused.
    Settings mono;
    mono.channelMode = 0;
    Driver m;
    ASSERT_EQ(0, m.setUp(mono));
    ia_sbc_enc_api(m.handle(), IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_DUAL_CHANNEL, &bad);
    EXPECT_EQ(IA_SBC_ENC_ERR_CHANNEL_REQUEST,
              ia_sbc_enc_api(m.handle(), IA_API_CMD_INIT, IA_CMD_TYPE_INIT_PROCESS, nullptr));
    Driver j;
    ASSERT_EQ(0, j.setUp(Settings()));
    ia_sbc_enc_api(j.handle(), IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_DUAL_CHANNEL, &bad);
    EXPECT_EQ(IA_SBC_ENC_ERR_CHANNEL_REQUEST,
              ia_sbc_enc_api(j.handle(), IA_API_CMD_INIT, IA_CMD_TYPE_INIT_PROCESS, nullptr));
}

TEST(SbcEncoderApi, ShortInputEndsTheStreamWithoutAFrame) {
    Driver d;
    ASSERT_EQ(0, d.setUp(Settings()));
    std::vector<uint8_t> pcm(511, 0x55), out;
    ASSERT_EQ(0, d.encode(pcm, out));
    EXPECT_TRUE(out.empty());
    uint32_t done = 0;
    ia_sbc_enc_api(d.handle(), IA_API_CMD_EXECUTE, IA_CMD_TYPE_DONE_QUERY, &done);
    EXPECT_EQ(1u, done);
    // Any length: floor(length / 512) frames, the remainder left alone. The
    // input lies in a buffer of exactly that length, and the encoder is
    // offered at most its input memory (5120 bytes) at a time, so reads past
    // either show up under the address sanitizer.
    for (size_t length : {size_t(1), size_t(513), size_t(1000), size_t(1023), size_t(5119), size_t(5120), size_t(5121),
                          size_t(10241 + 512 * 3)}) {
        SCOPED_TRACE(length);
        Driver e;
        ASSERT_EQ(0, e.setUp(Settings()));
        const std::vector<uint8_t> input = toBytes(musicLike(length / 4 + 1));
        const std::vector<uint8_t> exact(input.begin(), input.begin() + length);
        out.clear();
        ASSERT_EQ(0, e.encode(exact, out));
        EXPECT_EQ(length / 512 * 117, out.size());
    }
}

TEST(SbcEncoderApi, BitPoolLimitDependsOnChannelMode) {
    const std::vector<uint8_t> pcm = toBytes(musicLike(128 * 2));
    Settings mono;
    mono.channelMode = 0;
    mono.bitPool = 129;
    Driver m;
    ASSERT_EQ(0, m.setUp(mono));
    std::vector<uint8_t> out;
    EXPECT_EQ(IA_SBC_ENC_ERR_BITPOOL, m.encode(toBytes(leftChannel(musicLike(128 * 2))), out));
    EXPECT_TRUE(out.empty());

    Settings stereo;
    stereo.channelMode = 2;
    stereo.bitPool = 255;
    Driver s;
    ASSERT_EQ(0, s.setUp(stereo));
    ASSERT_EQ(0, s.encode(pcm, out));
    ASSERT_FALSE(out.empty());
    const Decoded decoded = referenceDecode(out);
    EXPECT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(2u, decoded.frames);
}

TEST(SbcEncoderApi, EncoderRefusesMissingPiecesAndShortInput) {
    Driver d;
    ASSERT_EQ(0, d.setUp(Settings()));
    std::vector<uint8_t> pcm(512, 0), out;
    ASSERT_EQ(0, d.encode(pcm, out));
    uint8_t frame[600];
    int32_t bytes = 77;
    EXPECT_EQ(IA_SBC_ENC_ERR_NO_STATE, ia_sbc_enc(nullptr, pcm.data(), 512, frame, &bytes));
    EXPECT_EQ(IA_SBC_ENC_ERR_NO_INPUT, ia_sbc_enc(d.state(), nullptr, 512, frame, &bytes));
    EXPECT_EQ(IA_SBC_ENC_ERR_NO_INPUT, ia_sbc_enc(d.state(), pcm.data(), 511, frame, &bytes));
    EXPECT_EQ(77, bytes);
    EXPECT_EQ(IA_SBC_ENC_ERR_NULL_POINTER, ia_sbc_enc(d.state(), pcm.data(), 512, nullptr, &bytes));
    EXPECT_EQ(0, bytes);
    EXPECT_EQ(512, ia_sbc_enc(d.state(), pcm.data(), 512, frame, &bytes));
    EXPECT_EQ(117, bytes);
}

// A sub-band count set after initialisation applies from the next frame,
// and the frame is then encoded as the new count lays it out: the history
// behind the write position must hold 9 x 8 samples, not the 9 x 4 that
// initialisation left, so nothing is read from before the state memory.
// Silence in, silence out (scale factors 0) shows it.
TEST(SbcEncoderApi, SubBandCountChangedAfterInitialisationStaysInsideItsMemory) {
    Settings four;
    four.subBands = 4;
    Driver d;
    ASSERT_EQ(0, d.setUp(four));
    void* h = d.handle();
    std::vector<uint8_t> pcm(512, 0);
    uint32_t offered = 512;
    ia_sbc_enc_api(h, IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_INPUT_POINTER, pcm.data());
    ia_sbc_enc_api(h, IA_API_CMD_SET_INPUT_BYTES, 0, &offered);
    ASSERT_EQ(0, ia_sbc_enc_api(h, IA_API_CMD_INIT, IA_CMD_TYPE_INIT_PROCESS, nullptr));
    // History samples past everything the frame may read are loud: channel
    // 1's history lies right behind channel 0's, so a read from before its
    // start would meet them.
    ia_sbc_enc_state_t* st = d.state();
    for (auto& channel : st->history) std::fill(channel + 200, channel + IA_SBC_HISTORY_LENGTH, 30000);
    int32_t eight = 8;
    ASSERT_EQ(0, ia_sbc_enc_api(h, IA_API_CMD_SET_CONFIG_PARAM, IA_SBC_ENC_CONFIG_PARAM_SUBBANDS, &eight));
    ASSERT_EQ(0, ia_sbc_enc_api(h, IA_API_CMD_EXECUTE, IA_CMD_TYPE_DO_EXECUTE, nullptr));
    int32_t produced = 0;
    uint32_t consumed = 0;
    ia_sbc_enc_api(h, IA_API_CMD_GET_OUTPUT_BYTES, 0, &produced);
    ia_sbc_enc_api(h, IA_API_CMD_GET_CURIDX_INPUT_BUF, 0, &consumed);
    EXPECT_EQ(512u, consumed);
    EXPECT_EQ(117, produced);
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < 8; ++s) EXPECT_EQ(0, st->scaleFactors[ch][s]) << ch << "/" << s;
    // The filter bank called alone refuses a write position without the
    // windows behind it, or past the history.
    for (int32_t position : {199, 329}) {
        st->writePosition = position;
        EXPECT_EQ(IA_SBC_ENC_ERR_INDEX_RANGE, ia_sbc_enc_analyze_audio(st)) << position;
    }
    // The rearrangement starts the history afresh from such a position.
    st->writePosition = 5000;
    EXPECT_EQ(72 + 128, ia_sbc_enc_rearrange_input_8sb_le(st, pcm.data()));
    EXPECT_EQ(IA_SBC_ENC_OK, ia_sbc_enc_analyze_audio(st));
}

namespace {

// Integer-only material for the golden hashes (no floating point, so the
// input is the same on every machine): triangle and sawtooth voices with
// note changes and decays, noise, a quiet passage and full-scale clipping.
Pcm integerMaterial(size_t frames, uint32_t seed) {
    Pcm p(frames * 2);
    uint32_t rng = seed, phase[3] = {}, step[3] = {};
    for (size_t i = 0; i < frames; ++i) {
        if (i % 5512 == 0)
            for (auto& st : step) st = 2000000u + ((rng = rng * 1664525u + 1013904223u) >> 8) % 90000000u;
        const int32_t decay = int32_t(5512 - i % 5512);
        int32_t l = 0, r = 0;
        for (int v = 0; v < 3; ++v) {
            phase[v] += step[v];
            const int32_t tri = int32_t(phase[v] >> 16) - 32768;
            const int32_t triangle = (tri < 0 ? -tri : tri) * 2 - 32768;
            const int32_t saw = int32_t(phase[v] >> 17) - 16384;
            l += (v == 2 ? saw : triangle) / (3 + v);
            r += (v == 0 ? saw : triangle) / (2 + v);
        }
        rng = rng * 1664525u + 1013904223u;
        const int32_t noise = int32_t(rng >> 20) - 2048;
        const int32_t section = int32_t(i / 22050 % 4);
        const int32_t gain = section == 1 ? 1 : section == 3 ? 40 : 12;  // quiet, loud (clips)
        auto clip = [](int64_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); };
        p[2 * i] = clip(int64_t(l) * decay / 5512 * gain / 12 + noise);
        p[2 * i + 1] = clip(int64_t(r) * decay / 5512 * gain / 12 - noise / 2);
    }
    return p;
}

}  // namespace

// The encoder's output bits are fixed: optimisations of the filter bank,
// the allocation or the packer must not change a single byte. The values
// are FNV-1a hashes of the streams, per configuration, for integer-made
// material, silence, and identical channels.
TEST(SbcEncoder, OutputBytesAreUnchanged) {
    const struct {
        Settings settings;
        uint64_t hash;
    } golden[] = {
        {{2, 16, 3, 1, 8, 52}, 0x4b2fea1e7ce3ea04ull},  {{2, 16, 2, 1, 8, 53}, 0xdcdbdb0421cd6fe8ull},
        {{2, 16, 3, 0, 8, 35}, 0x5693e4f8866235d6ull},  {{3, 8, 3, 1, 8, 51}, 0x09ea464915429384ull},
        {{0, 4, 1, 0, 8, 20}, 0x91f59b8837099a69ull},   {{1, 12, 0, 1, 8, 31}, 0xed0e0c8386dcbc4aull},
        {{2, 16, 3, 1, 4, 30}, 0xa35af5609657b332ull},  {{2, 8, 0, 0, 4, 16}, 0x9c5c125ec5a552fdull},
        {{2, 16, 3, 1, 8, 250}, 0x5159d213963ab4bcull},
    };
    std::vector<Pcm> signals = {integerMaterial(128 * 800, 1), Pcm(128 * 8, 0)};
    Pcm same = integerMaterial(128 * 100, 2);
    for (size_t i = 0; i < same.size(); i += 2) same[i + 1] = same[i];
    signals.push_back(same);
    // Every code path of the filter bank the processor has: plain C++, SSE2
    // and AVX2.
    const int best = ia_sbc_enc_select_vector_path(-1);
    for (int path = 0; path <= best; ++path) {
        ASSERT_EQ(path, ia_sbc_enc_select_vector_path(path));
        for (const auto& g : golden) {
            SCOPED_TRACE(g.settings.name() + " path " + std::to_string(path));
            uint64_t hash = 1469598103934665603ull;
            for (const Pcm& signal : signals) {
                const Pcm input = g.settings.channels() == 1 ? leftChannel(signal) : signal;
                for (uint8_t byte : encode(toBytes(input), g.settings)) {
                    hash ^= byte;
                    hash *= 1099511628211ull;
                }
            }
            EXPECT_EQ(g.hash, hash) << std::hex << "0x" << hash;
        }
    }
    ia_sbc_enc_select_vector_path(-1);
}

// The vector paths of the filter bank agree with the plain one bit for bit,
// also where the window sums are largest (samples at full scale with the
// window's signs) and on random input.
TEST(SbcEncoder, FilterBankPathsAgreeOnExtremeInput) {
    const int best = ia_sbc_enc_select_vector_path(-1);
    uint32_t rng = 99;
    auto next = [&rng] { return rng = rng * 1664525u + 1013904223u; };
    for (int m : {4, 8}) {
        const int16_t* window = m == 8 ? ia_sbc_precise_window8 : ia_sbc_precise_window4;
        std::vector<std::vector<int16_t>> inputs;
        for (int pattern = 0; pattern < 4; ++pattern) {
            // Four blocks read 13 x M samples (10 x M taps, then 3 x M more).
            std::vector<int16_t> x(13 * m);
            for (size_t n = 0; n < x.size(); ++n) {
                const int16_t w = n < size_t(10 * m) ? window[n] : 1;
                if (pattern == 0) x[n] = w >= 0 ? 32767 : -32768;
                if (pattern == 1) x[n] = w >= 0 ? -32768 : 32767;
                if (pattern == 2) x[n] = -32768;
                if (pattern == 3) x[n] = int16_t(next() >> 16);
            }
            inputs.push_back(x);
        }
        for (int round = 0; round < 200; ++round) {
            std::vector<int16_t> x(13 * m);
            for (auto& v : x) v = int16_t(next() >> (16 + round % 8));
            inputs.push_back(x);
        }
        for (int path = 1; path <= best; ++path) {
            ASSERT_EQ(path, ia_sbc_enc_select_vector_path(path));
            for (size_t i = 0; i < inputs.size(); ++i) {
                int32_t expected[4][8] = {}, got[4][8] = {};
                if (m == 8) {
                    ia_sbc_analysis_eight_portable(inputs[i].data(), &expected[0][0], 8);
                    ia_sbc_analysis_eight(inputs[i].data(), &got[0][0], 8);
                } else {
                    ia_sbc_analysis_four_portable(inputs[i].data(), &expected[0][0], 8);
                    ia_sbc_analysis_four(inputs[i].data(), &got[0][0], 8);
                }
                ASSERT_EQ(0, std::memcmp(expected, got, sizeof got)) << "M " << m << " path " << path << " input " << i;
            }
        }
    }
    ia_sbc_enc_select_vector_path(-1);
}
