// One SBC frame: input rearrangement, analysis filter bank, scale factors,
// joint-stereo decision, bit allocation, quantisation, packing and CRC.
//
// The library is built with -fwrapv: every signed 32-bit sum and product
// below wraps like the 32-bit arithmetic that fixes the output bits.

#include "common/CoreSBC/src/ia_sbc_enc.h"

#include <cstring>

namespace {

inline int16_t loadLE16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// Shared by both rearrangements: appends blocks x M new samples per channel
// behind the write position, first moving the last 9 x M samples of each
// channel to the front when the new ones do not fit.
inline int32_t rearrange(ia_sbc_enc_state_t* st, const uint8_t* input, int m) {
  const ia_sbc_enc_config_t* cfg = st->config;
  const int perChannel = cfg->blocks * m;
  const int keep = 9 * m;
  const int channels = cfg->channels == 2 ? 2 : 1;
  if (st->writePosition < keep || st->writePosition + perChannel > IA_SBC_HISTORY_LENGTH) {
    for (int ch = 0; ch < channels; ++ch) {
      int16_t* h = st->history[ch];
      if (st->writePosition >= keep)
        std::memmove(h, h + st->writePosition - keep, keep * sizeof(int16_t));
      else
        std::memset(h, 0, keep * sizeof(int16_t));
    }
    st->writePosition = keep;
  }
  const int pos = st->writePosition;
  if (channels == 2) {
    int16_t* __restrict l = st->history[0] + pos;
    int16_t* __restrict r = st->history[1] + pos;
    for (int i = 0; i < perChannel; ++i) {
      l[i] = loadLE16(input + 4 * i);
      r[i] = loadLE16(input + 4 * i + 2);
    }
  } else {
    int16_t* __restrict h = st->history[0] + pos;
    for (int i = 0; i < perChannel; ++i) h[i] = loadLE16(input + 2 * i);
  }
  st->writePosition = pos + perChannel;
  return st->writePosition;
}

// Scale factor from the OR of (|x| - 1) over the non-zero samples.
inline uint32_t scaleFactorOf(uint32_t orBits) {
  return 16u - static_cast<uint32_t>(__builtin_clz(orBits | 0x8000u));
}

inline uint32_t magnitudeBits(int32_t x) {
  // |x| - 1 for x != 0, 0 for x == 0 (0 contributes nothing to the OR),
  // without branches: t is x - 1 for positive x and x otherwise, and
  // t ^ (t >> 31) is then ~x = |x| - 1 for negative x.
  const int32_t t = x - (x > 0);
  return static_cast<uint32_t>(t ^ (t >> 31));
}

// Writes whole bytes most significant bit first; padding bits are zero.
struct BitPacker {
  uint8_t* out;
  uint64_t acc = 0;
  uint32_t fill = 0;  // bits held in acc
  void put(uint32_t value, uint32_t n) {
    acc = (acc << n) | (value & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1u)));
    fill += n;
    while (fill >= 8) {
      fill -= 8;
      *out++ = static_cast<uint8_t>(acc >> fill);
    }
  }
  void flush() {
    if (fill) *out++ = static_cast<uint8_t>(acc << (8 - fill));
    fill = 0;
  }
};

}  // namespace

void ia_sbc_enc_init(ia_sbc_enc_state_t* state) {
  std::memset(state->history, 0, sizeof(state->history));
  state->writePosition = 9 * state->config->subBands;
}

int32_t ia_sbc_enc_rearrange_input_8sb_le(ia_sbc_enc_state_t* state, const uint8_t* input) {
  return rearrange(state, input, 8);
}

int32_t ia_sbc_enc_rearrange_input_4sb_le(ia_sbc_enc_state_t* state, const uint8_t* input) {
  return rearrange(state, input, 4);
}

// Analysis filter bank. The window sums P[k] (16 x 16-bit products, 32-bit
// sums; |P| < 2^30) are split into a whole part in sample units (16 bits)
// and kFractionBits further bits below it; both go through the cosine
// matrix with 16 x 16-bit products and 32-bit sums, and the fraction's sum
// is added back scaled down. The result is the sub-band value scaled by
// 2^15. Window taps are kept at 2^(15 + kWindowExtraBits) so that the small
// outer taps keep their precision (they set the filters' stop-band and so
// the aliasing the synthesis must cancel).
namespace {

constexpr int kFractionBits = 10;

template <int M>
inline void analyseFourBlocks(const int16_t* x, const int16_t* __restrict window,
                              const int16_t (*matrix)[2 * M], int32_t* out, int stride) {
  constexpr int kWindowExtraBits = M == 8 ? 2 : 1;
  constexpr int kWholeShift = 15 + kWindowExtraBits;
  for (int b = 0; b < 4; ++b) {
    const int16_t* __restrict xb = x + M * b;
    int16_t whole[2 * M], fraction[2 * M];
    for (int k = 0; k < 2 * M; ++k) {
      int32_t acc = 0;
      for (int t = 0; t < 5; ++t) acc += int32_t(xb[k + 2 * M * t]) * window[k + 2 * M * t];
      whole[k] = static_cast<int16_t>(acc >> kWholeShift);
      fraction[k] = static_cast<int16_t>((acc >> (kWholeShift - kFractionBits)) &
                                         ((1 << kFractionBits) - 1));
    }
    // Matrix with the sums running across sub-bands (one column per tap),
    // which the vectoriser turns into lane-wise multiply-adds.
    int32_t hi[M] = {}, lo[M] = {};
    for (int k = 0; k < 2 * M; ++k) {
      const int32_t wh = whole[k], fr = fraction[k];
      for (int s = 0; s < M; ++s) {
        const int32_t c = matrix[s][2 * M - 1 - k];
        hi[s] += wh * c;
        lo[s] += fr * c;
      }
    }
    int32_t* o = out + b * stride;
    for (int s = 0; s < M; ++s) o[s] = hi[s] + (lo[s] >> kFractionBits);
  }
}

}  // namespace

// The hot routines get an AVX2 variant chosen at load time where the CPU
// has it; integer results are the same on every path.
#define IA_SBC_HOT __attribute__((target_clones("avx2", "default")))

IA_SBC_HOT void ia_sbc_analysis_eight(const int16_t* x, int32_t* out, int stride) {
  analyseFourBlocks<8>(x, ia_sbc_precise_window8, ia_sbc_precise_matrix8, out, stride);
}

IA_SBC_HOT void ia_sbc_analysis_four(const int16_t* x, int32_t* out, int stride) {
  analyseFourBlocks<4>(x, ia_sbc_precise_window4, ia_sbc_precise_matrix4, out, stride);
}

int32_t ia_sbc_enc_analyze_audio(ia_sbc_enc_state_t* state) {
  const ia_sbc_enc_config_t* cfg = state->config;
  const int m = cfg->subBands;
  if (m != 4 && m != 8) return IA_SBC_ENC_ERR_SUBBANDS;
  const int blocks = cfg->blocks;
  const int channels = cfg->channels == 2 ? 2 : 1;
  const int start = state->writePosition - blocks * m - 9 * m;
  const int stride = IA_SBC_MAX_CHANNELS * IA_SBC_MAX_SUBBANDS;
  for (int ch = 0; ch < channels; ++ch) {
    for (int b = 0; b + 4 <= blocks; b += 4) {
      const int16_t* x = state->history[ch] + start + b * m;
      int32_t* out = state->subBandSamples[b][ch];
      if (m == 8)
        ia_sbc_analysis_eight(x, out, stride);
      else
        ia_sbc_analysis_four(x, out, stride);
    }
  }
  return IA_SBC_ENC_OK;
}

uint32_t ia_sbc_scale_factor(const int32_t* samples, int count, int stride) {
  uint32_t bits = 0;
  for (int b = 0; b < count; ++b) bits |= magnitudeBits(samples[b * stride]);
  return scaleFactorOf(bits);
}

IA_SBC_HOT void ia_sbc_enc_scale_fac_calc(ia_sbc_enc_state_t* state) {
  const ia_sbc_enc_config_t* cfg = state->config;
  const int channels = cfg->channels == 2 ? 2 : 1;
  for (int ch = 0; ch < channels; ++ch) {
    uint32_t bits[IA_SBC_MAX_SUBBANDS] = {};
    for (int b = 0; b < cfg->blocks; ++b)
      for (int s = 0; s < IA_SBC_MAX_SUBBANDS; ++s)
        bits[s] |= magnitudeBits(state->subBandSamples[b][ch][s]);
    for (int s = 0; s < cfg->subBands; ++s)
      state->scaleFactors[ch][s] = static_cast<uint8_t>(scaleFactorOf(bits[s]));
  }
  state->joinFlags = 0;
}

IA_SBC_HOT void ia_sbc_enc_jst_scale_fac_calc(ia_sbc_enc_state_t* state) {
  const ia_sbc_enc_config_t* cfg = state->config;
  const int m = cfg->subBands;
  const int blocks = cfg->blocks;
  uint32_t bitsL[IA_SBC_MAX_SUBBANDS] = {}, bitsR[IA_SBC_MAX_SUBBANDS] = {};
  uint32_t bitsM[IA_SBC_MAX_SUBBANDS] = {}, bitsS[IA_SBC_MAX_SUBBANDS] = {};
  for (int b = 0; b < blocks; ++b) {
    const int32_t* l = state->subBandSamples[b][0];
    const int32_t* r = state->subBandSamples[b][1];
    for (int s = 0; s < IA_SBC_MAX_SUBBANDS; ++s) {
      const int32_t hl = l[s] >> 1, hr = r[s] >> 1;
      bitsL[s] |= magnitudeBits(l[s]);
      bitsR[s] |= magnitudeBits(r[s]);
      bitsM[s] |= magnitudeBits(hl + hr);
      bitsS[s] |= magnitudeBits(hl - hr);
    }
  }
  uint32_t join = 0;
  // The last sub-band is never joined.
  state->scaleFactors[0][m - 1] = static_cast<uint8_t>(scaleFactorOf(bitsL[m - 1]));
  state->scaleFactors[1][m - 1] = static_cast<uint8_t>(scaleFactorOf(bitsR[m - 1]));
  for (int s = m - 2; s >= 0; --s) {
    const uint32_t sfL = scaleFactorOf(bitsL[s]), sfR = scaleFactorOf(bitsR[s]);
    const uint32_t sfM = scaleFactorOf(bitsM[s]), sfS = scaleFactorOf(bitsS[s]);
    if (sfM + sfS < sfL + sfR) {
      join |= 1u << (m - 1 - s);
      state->scaleFactors[0][s] = static_cast<uint8_t>(sfM);
      state->scaleFactors[1][s] = static_cast<uint8_t>(sfS);
      for (int b = 0; b < blocks; ++b) {
        int32_t* l = &state->subBandSamples[b][0][s];
        int32_t* r = &state->subBandSamples[b][1][s];
        const int32_t hl = *l >> 1, hr = *r >> 1;
        *l = hl + hr;
        *r = hl - hr;
      }
    } else {
      state->scaleFactors[0][s] = static_cast<uint8_t>(sfL);
      state->scaleFactors[1][s] = static_cast<uint8_t>(sfR);
    }
  }
  state->joinFlags = join;
}

namespace {

// Allocation of one bit pool over `count` bit needs, given in the order in
// which the remaining bits are handed out.
void allocate(const int32_t* need, int32_t* bits, int count, int32_t bitPool) {
  int32_t maxNeed = 0;
  for (int i = 0; i < count; ++i)
    if (need[i] > maxNeed) maxNeed = need[i];
  int32_t slice = maxNeed + 1, bitCount = 0, sliceCount = 0;
  do {
    --slice;
    bitCount += sliceCount;
    sliceCount = 0;
    for (int i = 0; i < count; ++i) {
      if (need[i] == slice + 1)
        sliceCount += 2;
      else if (need[i] > slice + 1 && need[i] < slice + 16)
        sliceCount += 1;
    }
  } while (bitCount + sliceCount < bitPool);
  if (bitCount + sliceCount == bitPool) {
    bitCount += sliceCount;
    --slice;
  }
  for (int i = 0; i < count; ++i) {
    if (need[i] < slice + 2)
      bits[i] = 0;
    else
      bits[i] = need[i] - slice < 16 ? need[i] - slice : 16;
  }
  for (int i = 0; i < count && bitCount < bitPool; ++i) {
    if (bits[i] >= 2 && bits[i] < 16) {
      ++bits[i];
      ++bitCount;
    } else if (need[i] == slice + 1 && bitPool > bitCount + 1) {
      bits[i] = 2;
      bitCount += 2;
    }
  }
  for (int i = 0; i < count && bitCount < bitPool; ++i) {
    if (bits[i] < 16) {
      ++bits[i];
      ++bitCount;
    }
  }
}

}  // namespace

void ia_sbc_enc_calc_bits(const ia_sbc_enc_state_t* state, int32_t bits[2][8]) {
  const ia_sbc_enc_config_t* cfg = state->config;
  const int m = cfg->subBands;
  const int channels = cfg->channels == 2 ? 2 : 1;
  int32_t need[IA_SBC_MAX_CHANNELS][IA_SBC_MAX_SUBBANDS] = {};
  for (int ch = 0; ch < channels; ++ch) {
    for (int s = 0; s < m; ++s) {
      const int sf = state->scaleFactors[ch][s];
      if (cfg->allocationMethod == IA_SBC_ALLOC_SNR)
        need[ch][s] = sf;
      else if (m == 4)
        need[ch][s] = state->packingTable->loudness4[cfg->frequencyIndex & 3][s][sf];
      else
        need[ch][s] = state->packingTable->loudness8[cfg->frequencyIndex & 3][s][sf];
    }
  }
  if (channels == 2 && (cfg->channelMode == IA_SBC_MODE_STEREO ||
                        cfg->channelMode == IA_SBC_MODE_JOINT_STEREO)) {
    // Both channels from one pool; the remaining bits go sub-band by
    // sub-band, channel 0 before channel 1.
    int32_t n[16] = {}, b[16] = {};
    for (int s = 0; s < m; ++s) {
      n[2 * s] = need[0][s];
      n[2 * s + 1] = need[1][s];
    }
    allocate(n, b, 2 * m, cfg->bitPool);
    for (int s = 0; s < m; ++s) {
      bits[0][s] = b[2 * s];
      bits[1][s] = b[2 * s + 1];
    }
  } else {
    for (int ch = 0; ch < channels; ++ch) allocate(need[ch], bits[ch], m, cfg->bitPool);
  }
}

void ia_sbc_enc_writeBits(uint8_t* buffer, uint32_t* bytePos, uint32_t* bitPos, uint32_t value,
                          uint32_t n) {
  while (n > 0) {
    const uint32_t room = 8 - *bitPos;
    const uint32_t take = n < room ? n : room;
    const uint32_t chunk = (value >> (n - take)) & ((1u << take) - 1u);
    const uint32_t shift = room - take;
    const uint8_t mask = static_cast<uint8_t>(((1u << take) - 1u) << shift);
    buffer[*bytePos] = static_cast<uint8_t>((buffer[*bytePos] & ~mask) | (chunk << shift));
    n -= take;
    *bitPos += take;
    if (*bitPos == 8) {
      *bitPos = 0;
      ++*bytePos;
    }
  }
}

uint8_t ia_sbc_crc_check(const uint8_t* crcTable, const uint8_t* data, uint32_t bits) {
  uint8_t crc = 0x0F;
  const uint32_t whole = bits / 8;
  for (uint32_t i = 0; i < whole; ++i) crc = crcTable[crc ^ data[i]];
  const uint32_t rest = bits % 8;
  if (rest) {
    const uint8_t last = data[whole];
    for (uint32_t i = 0; i < rest; ++i) {
      const bool bit = ((last >> (7 - i)) & 1) != ((crc >> 7) & 1);
      crc = static_cast<uint8_t>(crc << 1);
      if (bit) crc ^= 0x1D;
    }
  }
  return crc;
}

int32_t ia_sbc_enc_pack_frame(ia_sbc_enc_state_t* state, uint8_t* output) {
  const ia_sbc_enc_config_t* cfg = state->config;
  const int m = cfg->subBands;
  const int channels = cfg->channels == 2 ? 2 : 1;
  const bool joint = cfg->channelMode == IA_SBC_MODE_JOINT_STEREO;
  output[0] = 0x9C;
  output[1] = static_cast<uint8_t>(((cfg->frequencyIndex & 3) << 6) | ((cfg->blockIndex & 3) << 4) |
                                   ((cfg->channelMode & 3) << 2) |
                                   ((cfg->allocationMethod & 1) << 1) | (m == 8 ? 1 : 0));
  output[2] = cfg->bitPool;
  const bool single = cfg->channelMode == IA_SBC_MODE_MONO ||
                      cfg->channelMode == IA_SBC_MODE_DUAL_CHANNEL;
  if (cfg->bitPool > (single ? 16 : 32) * m) return IA_SBC_ENC_ERR_BITPOOL;

  // Join flags and scale factors follow byte 3; the CRC covers bytes 1 and
  // 2 and the same bits.
  BitPacker head{output + 4};
  if (joint) head.put(state->joinFlags, m);
  for (int ch = 0; ch < channels; ++ch)
    for (int s = 0; s < m; ++s) head.put(state->scaleFactors[ch][s], 4);
  const uint32_t sideBits = (joint ? m : 0) + 4u * m * channels;
  head.flush();
  uint8_t crcBuffer[2 + 9];
  crcBuffer[0] = output[1];
  crcBuffer[1] = output[2];
  std::memcpy(crcBuffer + 2, output + 4, (sideBits + 7) / 8);
  output[3] = ia_sbc_crc_check(state->packingTable->crc8, crcBuffer, 16 + sideBits);

  int32_t bits[2][8] = {};
  ia_sbc_enc_calc_bits(state, bits);
  // Per channel and sub-band: the bit count and the 32-bit quantisation
  // factor (2^n - 1) x 2^(15 - sf) with the offset 2^(sf + 16).
  uint32_t factor[2][8], offset[2][8];
  for (int ch = 0; ch < channels; ++ch) {
    for (int s = 0; s < m; ++s) {
      const uint32_t sf = state->scaleFactors[ch][s];
      const uint32_t n = static_cast<uint32_t>(bits[ch][s]);
      factor[ch][s] = n ? (((1u << n) - 1u) << (15 - sf)) : 0u;
      offset[ch][s] = 1u << (sf + 16);
    }
  }
  // Sample bits continue right after the side information, on the bit
  // where it ended.
  BitPacker body{output + 4 + sideBits / 8};
  if (sideBits % 8) {
    body.acc = output[4 + sideBits / 8] >> (8 - sideBits % 8);
    body.fill = sideBits % 8;
  }
  for (int b = 0; b < cfg->blocks; ++b) {
    for (int ch = 0; ch < channels; ++ch) {
      const int32_t* x = state->subBandSamples[b][ch];
      for (int s = 0; s < m; ++s) {
        const uint32_t n = static_cast<uint32_t>(bits[ch][s]);
        if (!n) continue;
        const uint32_t v = static_cast<uint32_t>(x[s]) + offset[ch][s];
        const uint32_t q = static_cast<uint32_t>((uint64_t(v) * factor[ch][s]) >> 32);
        body.put(q, n);
      }
    }
  }
  body.flush();
  return static_cast<int32_t>(body.out - output);
}

int32_t ia_sbc_enc(ia_sbc_enc_state_t* state, const uint8_t* input, uint32_t inputBytes,
                   uint8_t* output, int32_t* frameBytes) {
  if (!state || !state->config) return IA_SBC_ENC_ERR_NO_STATE;
  const ia_sbc_enc_config_t* cfg = state->config;
  const uint32_t channels = cfg->channels == 2 ? 2 : 1;
  const uint32_t need = uint32_t(cfg->blocks) * cfg->subBands * channels * 2;
  if (!input || inputBytes < need) return IA_SBC_ENC_ERR_NO_INPUT;
  if (!frameBytes) return IA_SBC_ENC_ERR_NULL_POINTER;
  *frameBytes = 0;
  if (!output) return IA_SBC_ENC_ERR_NULL_POINTER;
  if (cfg->subBands != 4 && cfg->subBands != 8) return IA_SBC_ENC_ERR_SUBBANDS;
  if (cfg->blocks != 4 && cfg->blocks != 8 && cfg->blocks != 12 && cfg->blocks != 16)
    return IA_SBC_ENC_ERR_BLOCKS;
  if (!state->analysisTable || !state->packingTable) return IA_SBC_ENC_ERR_NULL_POINTER;

  if (state->rearrange)
    state->rearrange(state, input);
  else if (cfg->subBands == 8)
    ia_sbc_enc_rearrange_input_8sb_le(state, input);
  else
    ia_sbc_enc_rearrange_input_4sb_le(state, input);
  const int32_t analysed = ia_sbc_enc_analyze_audio(state);
  if (analysed < 0) return analysed;
  if (channels == 2 && cfg->channelMode == IA_SBC_MODE_JOINT_STEREO)
    ia_sbc_enc_jst_scale_fac_calc(state);
  else
    ia_sbc_enc_scale_fac_calc(state);
  *frameBytes = ia_sbc_enc_pack_frame(state, output);
  return static_cast<int32_t>(need);
}
