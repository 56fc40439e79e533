// One SBC frame: input rearrangement, analysis filter bank, scale factors,
// joint-stereo decision, bit allocation, quantisation, packing and CRC.
//
// The library is built with -fwrapv: every signed 32-bit sum and product
// below wraps like the 32-bit arithmetic that fixes the output bits.

#include "common/CoreSBC/src/ia_sbc_enc.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <atomic>

namespace {

inline int16_t loadLE16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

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
            if (st->writePosition >= keep && st->writePosition <= IA_SBC_HISTORY_LENGTH)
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
inline uint32_t scaleFactorOf(uint32_t orBits) { return 16u - static_cast<uint32_t>(__builtin_clz(orBits | 0x8000u)); }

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
inline void analyseFourBlocks(const int16_t* x, const int16_t* __restrict window, const int16_t (*matrix)[2 * M],
                              int32_t* out, int stride) {
    constexpr int kWindowExtraBits = M == 8 ? 2 : 1;
    constexpr int kWholeShift = 15 + kWindowExtraBits;
    for (int b = 0; b < 4; ++b) {
        const int16_t* __restrict xb = x + M * b;
        int16_t whole[2 * M], fraction[2 * M];
        for (int k = 0; k < 2 * M; ++k) {
            int32_t acc = 0;
            for (int t = 0; t < 5; ++t) acc += int32_t(xb[k + 2 * M * t]) * window[k + 2 * M * t];
            whole[k] = static_cast<int16_t>(acc >> kWholeShift);
            fraction[k] = static_cast<int16_t>((acc >> (kWholeShift - kFractionBits)) & ((1 << kFractionBits) - 1));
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

void ia_sbc_analysis_eight_portable(const int16_t* x, int32_t* out, int stride) {
    analyseFourBlocks<8>(x, ia_sbc_precise_window8, ia_sbc_precise_matrix8, out, stride);
}

void ia_sbc_analysis_four_portable(const int16_t* x, int32_t* out, int stride) {
    analyseFourBlocks<4>(x, ia_sbc_precise_window4, ia_sbc_precise_matrix4, out, stride);
}

#if defined(__SSE2__)

// The same filter bank with SSE2 (part of every x86-64 processor), bit for
// bit:
// - The window sums take two taps per 16-bit multiply-add, with the window
//   stored interleaved to match.
// - The cosine matrix has equal columns (cos is even) and opposite columns
//   (half a period apart), and one column of zeros. The whole and fraction
//   parts of the taps that meet equal or opposite columns are added or
//   subtracted first, so the matrix stage runs over M columns instead of
//   2M. Integer sums are exact, so the result does not change.
namespace {

struct SimdTables {
    // Window, per group of 8 taps k..k+7 (M = 8: two groups; M = 4: one):
    // [group][0..2]: taps k..k+3 of the pairs (t0,t1), (t2,t3), (t4,-);
    // [group][3..5]: taps k+4..k+7 of the same pairs.
    alignas(16) int16_t window8[2][6][8];
    alignas(16) int16_t window4[1][6][8];
    // Reduced matrix, in pairs of columns: [pair][half of the sub-bands][8]
    // holds (R[s][2p], R[s][2p + 1]) for 4 sub-bands s.
    alignas(16) int16_t matrix8[4][2][8];
    alignas(16) int16_t matrix4[2][1][8];
    // The 8-sub-band tables twice over, for two blocks side by side in the
    // two halves of a 256-bit register.
    alignas(32) int16_t window8Twice[2][6][16];
    alignas(32) int16_t matrix8Twice[4][2][16];
};

template <int M>
void buildWindow(const int16_t* w, int16_t (*out)[6][8]) {
    for (int g = 0; g < 2 * M / 8; ++g) {
        for (int half = 0; half < 2; ++half) {
            for (int pair = 0; pair < 3; ++pair) {
                for (int i = 0; i < 4; ++i) {
                    const int k = 8 * g + 4 * half + i;
                    const int t0 = 2 * pair, t1 = 2 * pair + 1;
                    out[g][3 * half + pair][2 * i] = w[k + 2 * M * t0];
                    out[g][3 * half + pair][2 * i + 1] = t1 < 5 ? w[k + 2 * M * t1] : 0;
                }
            }
        }
    }
}

SimdTables buildSimdTables() {
    SimdTables t{};
    buildWindow<8>(ia_sbc_precise_window8, t.window8);
    buildWindow<4>(ia_sbc_precise_window4, t.window4);
    // Column j of the reduced matrix is column j + M/2 of the full one.
    for (int p = 0; p < 4; ++p)
        for (int s = 0; s < 8; ++s)
            for (int i = 0; i < 2; ++i) t.matrix8[p][s / 4][2 * (s % 4) + i] = ia_sbc_precise_matrix8[s][2 * p + i + 4];
    for (int p = 0; p < 2; ++p)
        for (int s = 0; s < 4; ++s)
            for (int i = 0; i < 2; ++i) t.matrix4[p][0][2 * s + i] = ia_sbc_precise_matrix4[s][2 * p + i + 2];
    for (int i = 0; i < 16; ++i) {
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 6; ++r) t.window8Twice[g][r][i] = t.window8[g][r][i % 8];
        for (int p = 0; p < 4; ++p)
            for (int h = 0; h < 2; ++h) t.matrix8Twice[p][h][i] = t.matrix8[p][h][i % 8];
    }
    return t;
}

const SimdTables kSimd = buildSimdTables();

inline __m128i load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i table(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// Window sums of 8 consecutive taps k..k+7 (5 taps each, 2M apart): the
// sums for k..k+3 in `lo`, k+4..k+7 in `hi`.
template <int M>
inline void windowSums(const int16_t* x, const int16_t (*w)[8], __m128i& lo, __m128i& hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x0 = load(x), x1 = load(x + 2 * M), x2 = load(x + 4 * M), x3 = load(x + 6 * M), x4 = load(x + 8 * M);
    lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x0, x1), table(w[0])),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(x2, x3), table(w[1]))),
                       _mm_madd_epi16(_mm_unpacklo_epi16(x4, zero), table(w[2])));
    hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x0, x1), table(w[3])),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(x2, x3), table(w[4]))),
                       _mm_madd_epi16(_mm_unpackhi_epi16(x4, zero), table(w[5])));
}

template <int Shift>
inline __m128i wholePart(__m128i p) {
    return _mm_srai_epi32(p, Shift);
}

template <int Shift>
inline __m128i fractionPart(__m128i p) {
    return _mm_and_si128(_mm_srai_epi32(p, Shift - kFractionBits), _mm_set1_epi32((1 << kFractionBits) - 1));
}

// a + b, or a - b in the lanes where `negate` is all ones.
inline __m128i addSigned(__m128i a, __m128i b, __m128i negate) {
    return _mm_add_epi32(a, _mm_sub_epi32(_mm_xor_si128(b, negate), negate));
}

// Broadcasts 32-bit lane L (a pair of 16-bit values).
template <int L>
inline __m128i pairOf(__m128i v) {
    return _mm_shuffle_epi32(v, L * 0x55);
}

inline void analyseBlock8(const int16_t* x, int32_t* out) {
    constexpr int kShift = 17;  // window taps at 2^17
    __m128i p0, p1, p2, p3;     // P[0..3], P[4..7], P[8..11], P[12..15]
    windowSums<8>(x, kSimd.window8[0], p0, p1);
    windowSums<8>(x + 8, kSimd.window8[1], p2, p3);
    // Reduced column j takes P[11 - j] and, for j >= 1, P[11 + j] (j < 5)
    // or -P[j - 5] (j >= 5): a = (P11, P10, ..., P4), b = (-, P12, P13, P14,
    // P15, P0, P1, P2).
    const __m128i aLo = _mm_shuffle_epi32(p2, 0x1B), aHi = _mm_shuffle_epi32(p1, 0x1B);
    const __m128i bLo = _mm_slli_si128(p3, 4);
    const __m128i bHi = _mm_or_si128(_mm_srli_si128(p3, 12), _mm_slli_si128(p0, 4));
    const __m128i plus = _mm_setzero_si128(), minus = _mm_set_epi32(-1, -1, -1, 0);
    const __m128i whole = _mm_packs_epi32(addSigned(wholePart<kShift>(aLo), wholePart<kShift>(bLo), plus),
                                          addSigned(wholePart<kShift>(aHi), wholePart<kShift>(bHi), minus));
    const __m128i fraction = _mm_packs_epi32(addSigned(fractionPart<kShift>(aLo), fractionPart<kShift>(bLo), plus),
                                             addSigned(fractionPart<kShift>(aHi), fractionPart<kShift>(bHi), minus));
    const auto& m = kSimd.matrix8;
    __m128i hi0 = _mm_madd_epi16(pairOf<0>(whole), table(m[0][0]));
    __m128i hi1 = _mm_madd_epi16(pairOf<0>(whole), table(m[0][1]));
    __m128i lo0 = _mm_madd_epi16(pairOf<0>(fraction), table(m[0][0]));
    __m128i lo1 = _mm_madd_epi16(pairOf<0>(fraction), table(m[0][1]));
#define IA_SBC_PAIR(P)                                                             \
    hi0 = _mm_add_epi32(hi0, _mm_madd_epi16(pairOf<P>(whole), table(m[P][0])));    \
    hi1 = _mm_add_epi32(hi1, _mm_madd_epi16(pairOf<P>(whole), table(m[P][1])));    \
    lo0 = _mm_add_epi32(lo0, _mm_madd_epi16(pairOf<P>(fraction), table(m[P][0]))); \
    lo1 = _mm_add_epi32(lo1, _mm_madd_epi16(pairOf<P>(fraction), table(m[P][1])));
    IA_SBC_PAIR(1)
    IA_SBC_PAIR(2)
    IA_SBC_PAIR(3)
#undef IA_SBC_PAIR
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(hi0, _mm_srai_epi32(lo0, kFractionBits)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_add_epi32(hi1, _mm_srai_epi32(lo1, kFractionBits)));
}

inline void analyseBlock4(const int16_t* x, int32_t* out) {
    constexpr int kShift = 16;  // window taps at 2^16
    __m128i p0, p1;             // P[0..3], P[4..7]
    windowSums<4>(x, kSimd.window4[0], p0, p1);
    // Reduced columns: (P5, P4 + P6, P3 + P7, P2 - P0).
    const __m128 f0 = _mm_castsi128_ps(p0), f1 = _mm_castsi128_ps(p1);
    const __m128i a = _mm_castps_si128(_mm_shuffle_ps(f1, f0, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128i b = _mm_slli_si128(_mm_castps_si128(_mm_shuffle_ps(f1, f0, _MM_SHUFFLE(0, 0, 3, 2))), 4);
    const __m128i minus = _mm_set_epi32(-1, 0, 0, 0);
    // Whole parts in the low four 16-bit lanes, fractions in the high four.
    const __m128i z = _mm_packs_epi32(addSigned(wholePart<kShift>(a), wholePart<kShift>(b), minus),
                                      addSigned(fractionPart<kShift>(a), fractionPart<kShift>(b), minus));
    const auto& m = kSimd.matrix4;
    const __m128i hi =
        _mm_add_epi32(_mm_madd_epi16(pairOf<0>(z), table(m[0][0])), _mm_madd_epi16(pairOf<1>(z), table(m[1][0])));
    const __m128i lo =
        _mm_add_epi32(_mm_madd_epi16(pairOf<2>(z), table(m[0][0])), _mm_madd_epi16(pairOf<3>(z), table(m[1][0])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(hi, _mm_srai_epi32(lo, kFractionBits)));
}

// Two blocks at once with AVX2, where the processor has it: block b in the
// low half of each 256-bit register and block b + 1 in the high half, every
// step as in analyseBlock8 (all of them stay within their half). Block
// b + 1 starts 8 samples after block b, so the taps of both come from one
// 256-bit load.
#define IA_SBC_AVX2 __attribute__((target("avx2")))

IA_SBC_AVX2 inline __m256i load256(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
IA_SBC_AVX2 inline __m256i table256(const int16_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

IA_SBC_AVX2 inline void windowSums8Twice(const int16_t* x, const int16_t (*w)[16], __m256i& lo, __m256i& hi) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i x0 = load256(x), x1 = load256(x + 16), x2 = load256(x + 32), x3 = load256(x + 48),
                  x4 = load256(x + 64);
    lo = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x0, x1), table256(w[0])),
                                           _mm256_madd_epi16(_mm256_unpacklo_epi16(x2, x3), table256(w[1]))),
                          _mm256_madd_epi16(_mm256_unpacklo_epi16(x4, zero), table256(w[2])));
    hi = _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x0, x1), table256(w[3])),
                                           _mm256_madd_epi16(_mm256_unpackhi_epi16(x2, x3), table256(w[4]))),
                          _mm256_madd_epi16(_mm256_unpackhi_epi16(x4, zero), table256(w[5])));
}

IA_SBC_AVX2 inline __m256i addSigned256(__m256i a, __m256i b, __m256i negate) {
    return _mm256_add_epi32(a, _mm256_sub_epi32(_mm256_xor_si256(b, negate), negate));
}

constexpr int kShift8 = 17;  // 8 sub-bands: window taps at 2^17

IA_SBC_AVX2 inline __m256i whole(__m256i p) { return _mm256_srai_epi32(p, kShift8); }

IA_SBC_AVX2 inline __m256i fraction(__m256i p) {
    return _mm256_and_si256(_mm256_srai_epi32(p, kShift8 - kFractionBits), _mm256_set1_epi32((1 << kFractionBits) - 1));
}

IA_SBC_AVX2 inline void analyseTwoBlocks8(const int16_t* x, int32_t* out, int stride) {
    __m256i p0, p1, p2, p3;
    windowSums8Twice(x, kSimd.window8Twice[0], p0, p1);
    windowSums8Twice(x + 8, kSimd.window8Twice[1], p2, p3);
    const __m256i aLo = _mm256_shuffle_epi32(p2, 0x1B), aHi = _mm256_shuffle_epi32(p1, 0x1B);
    const __m256i bLo = _mm256_slli_si256(p3, 4);
    const __m256i bHi = _mm256_or_si256(_mm256_srli_si256(p3, 12), _mm256_slli_si256(p0, 4));
    const __m256i plus = _mm256_setzero_si256(), minus = _mm256_set_epi32(-1, -1, -1, 0, -1, -1, -1, 0);
    const __m256i w =
        _mm256_packs_epi32(addSigned256(whole(aLo), whole(bLo), plus), addSigned256(whole(aHi), whole(bHi), minus));
    const __m256i f = _mm256_packs_epi32(addSigned256(fraction(aLo), fraction(bLo), plus),
                                         addSigned256(fraction(aHi), fraction(bHi), minus));
    const auto& m = kSimd.matrix8Twice;
    __m256i hi0 = _mm256_madd_epi16(_mm256_shuffle_epi32(w, 0x00), table256(m[0][0]));
    __m256i hi1 = _mm256_madd_epi16(_mm256_shuffle_epi32(w, 0x00), table256(m[0][1]));
    __m256i lo0 = _mm256_madd_epi16(_mm256_shuffle_epi32(f, 0x00), table256(m[0][0]));
    __m256i lo1 = _mm256_madd_epi16(_mm256_shuffle_epi32(f, 0x00), table256(m[0][1]));
#define IA_SBC_PAIR(P)                                                                                    \
    hi0 = _mm256_add_epi32(hi0, _mm256_madd_epi16(_mm256_shuffle_epi32(w, P * 0x55), table256(m[P][0]))); \
    hi1 = _mm256_add_epi32(hi1, _mm256_madd_epi16(_mm256_shuffle_epi32(w, P * 0x55), table256(m[P][1]))); \
    lo0 = _mm256_add_epi32(lo0, _mm256_madd_epi16(_mm256_shuffle_epi32(f, P * 0x55), table256(m[P][0]))); \
    lo1 = _mm256_add_epi32(lo1, _mm256_madd_epi16(_mm256_shuffle_epi32(f, P * 0x55), table256(m[P][1])));
    IA_SBC_PAIR(1)
    IA_SBC_PAIR(2)
    IA_SBC_PAIR(3)
#undef IA_SBC_PAIR
    const __m256i r0 = _mm256_add_epi32(hi0, _mm256_srai_epi32(lo0, kFractionBits));
    const __m256i r1 = _mm256_add_epi32(hi1, _mm256_srai_epi32(lo1, kFractionBits));
    auto* first = reinterpret_cast<__m128i*>(out);
    auto* second = reinterpret_cast<__m128i*>(out + stride);
    _mm_storeu_si128(first, _mm256_castsi256_si128(r0));
    _mm_storeu_si128(first + 1, _mm256_castsi256_si128(r1));
    _mm_storeu_si128(second, _mm256_extracti128_si256(r0, 1));
    _mm_storeu_si128(second + 1, _mm256_extracti128_si256(r1, 1));
}

IA_SBC_AVX2 void analysisEightAvx2(const int16_t* x, int32_t* out, int stride) {
    analyseTwoBlocks8(x, out, stride);
    analyseTwoBlocks8(x + 16, out + 2 * stride, stride);
}

void analysisEightSse2(const int16_t* x, int32_t* out, int stride) {
    for (int b = 0; b < 4; ++b) analyseBlock8(x + 8 * b, out + b * stride);
}

void analysisFourSse2(const int16_t* x, int32_t* out, int stride) {
    for (int b = 0; b < 4; ++b) analyseBlock4(x + 4 * b, out + b * stride);
}

using AnalysisFn = void (*)(const int16_t*, int32_t*, int);

// The filter bank's code path, the best the processor has unless a test
// chose another; made on first use.
class AnalysisPaths {
public:
    AnalysisPaths() { select(-1); }

    int select(int level) {
        __builtin_cpu_init();
        const int best = __builtin_cpu_supports("avx2") ? 2 : 1;
        if (level < 0 || level > best) level = best;
        eight.store(level == 0   ? ia_sbc_analysis_eight_portable
                    : level == 1 ? analysisEightSse2
                                 : analysisEightAvx2,
                    std::memory_order_relaxed);
        four.store(level == 0 ? ia_sbc_analysis_four_portable : analysisFourSse2, std::memory_order_relaxed);
        return level;
    }

    std::atomic<AnalysisFn> eight{nullptr}, four{nullptr};
};

AnalysisPaths& analysisPaths() {
    static AnalysisPaths paths;
    return paths;
}

}  // namespace

int ia_sbc_enc_select_vector_path(int level) { return analysisPaths().select(level); }

void ia_sbc_analysis_eight(const int16_t* x, int32_t* out, int stride) {
    analysisPaths().eight.load(std::memory_order_relaxed)(x, out, stride);
}

void ia_sbc_analysis_four(const int16_t* x, int32_t* out, int stride) {
    analysisPaths().four.load(std::memory_order_relaxed)(x, out, stride);
}

#else

int ia_sbc_enc_select_vector_path(int) { return 0; }

void ia_sbc_analysis_eight(const int16_t* x, int32_t* out, int stride) {
    ia_sbc_analysis_eight_portable(x, out, stride);
}

void ia_sbc_analysis_four(const int16_t* x, int32_t* out, int stride) { ia_sbc_analysis_four_portable(x, out, stride); }

#endif

int32_t ia_sbc_enc_analyze_audio(ia_sbc_enc_state_t* state) {
    const ia_sbc_enc_config_t* cfg = state->config;
    const int m = cfg->subBands;
    if (m != 4 && m != 8) return IA_SBC_ENC_ERR_SUBBANDS;
    const int blocks = cfg->blocks;
    const int channels = cfg->channels == 2 ? 2 : 1;
    const int start = state->writePosition - blocks * m - 9 * m;
    // The window of every block lies inside the history.
    if (start < 0 || state->writePosition > IA_SBC_HISTORY_LENGTH) return IA_SBC_ENC_ERR_INDEX_RANGE;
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

void ia_sbc_enc_scale_fac_calc(ia_sbc_enc_state_t* state) {
    const ia_sbc_enc_config_t* cfg = state->config;
    const int channels = cfg->channels == 2 ? 2 : 1;
    for (int ch = 0; ch < channels; ++ch) {
        uint32_t bits[IA_SBC_MAX_SUBBANDS] = {};
        for (int b = 0; b < cfg->blocks; ++b)
            for (int s = 0; s < IA_SBC_MAX_SUBBANDS; ++s) bits[s] |= magnitudeBits(state->subBandSamples[b][ch][s]);
        for (int s = 0; s < cfg->subBands; ++s)
            state->scaleFactors[ch][s] = static_cast<uint8_t>(scaleFactorOf(bits[s]));
    }
    state->joinFlags = 0;
}

void ia_sbc_enc_jst_scale_fac_calc(ia_sbc_enc_state_t* state) {
    const ia_sbc_enc_config_t* cfg = state->config;
    const int m = cfg->subBands;
    const int blocks = cfg->blocks;
    alignas(16) uint32_t bitsL[IA_SBC_MAX_SUBBANDS] = {}, bitsR[IA_SBC_MAX_SUBBANDS] = {};
    alignas(16) uint32_t bitsM[IA_SBC_MAX_SUBBANDS] = {}, bitsS[IA_SBC_MAX_SUBBANDS] = {};
#if defined(__SSE2__)
    {
        const __m128i zero = _mm_setzero_si128();
        // |x| - 1 for x != 0, 0 for x == 0, as magnitudeBits.
        auto magnitude = [zero](__m128i x) {
            const __m128i t = _mm_add_epi32(x, _mm_cmpgt_epi32(x, zero));
            return _mm_xor_si128(t, _mm_srai_epi32(t, 31));
        };
        __m128i l0 = zero, l1 = zero, r0 = zero, r1 = zero, m0 = zero, m1 = zero, s0 = zero, s1 = zero;
        for (int b = 0; b < blocks; ++b) {
            const __m128i* l = reinterpret_cast<const __m128i*>(state->subBandSamples[b][0]);
            const __m128i* r = reinterpret_cast<const __m128i*>(state->subBandSamples[b][1]);
            const __m128i xl0 = _mm_loadu_si128(l), xl1 = _mm_loadu_si128(l + 1);
            const __m128i xr0 = _mm_loadu_si128(r), xr1 = _mm_loadu_si128(r + 1);
            const __m128i hl0 = _mm_srai_epi32(xl0, 1), hl1 = _mm_srai_epi32(xl1, 1);
            const __m128i hr0 = _mm_srai_epi32(xr0, 1), hr1 = _mm_srai_epi32(xr1, 1);
            l0 = _mm_or_si128(l0, magnitude(xl0));
            l1 = _mm_or_si128(l1, magnitude(xl1));
            r0 = _mm_or_si128(r0, magnitude(xr0));
            r1 = _mm_or_si128(r1, magnitude(xr1));
            m0 = _mm_or_si128(m0, magnitude(_mm_add_epi32(hl0, hr0)));
            m1 = _mm_or_si128(m1, magnitude(_mm_add_epi32(hl1, hr1)));
            s0 = _mm_or_si128(s0, magnitude(_mm_sub_epi32(hl0, hr0)));
            s1 = _mm_or_si128(s1, magnitude(_mm_sub_epi32(hl1, hr1)));
        }
        auto store = [](uint32_t* to, __m128i lo, __m128i hi) {
            _mm_store_si128(reinterpret_cast<__m128i*>(to), lo);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 4), hi);
        };
        store(bitsL, l0, l1);
        store(bitsR, r0, r1);
        store(bitsM, m0, m1);
        store(bitsS, s0, s1);
    }
#else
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
#endif
    uint32_t join = 0;
    int32_t joined[IA_SBC_MAX_SUBBANDS] = {};  // all ones where joined
    // The last sub-band is never joined.
    state->scaleFactors[0][m - 1] = static_cast<uint8_t>(scaleFactorOf(bitsL[m - 1]));
    state->scaleFactors[1][m - 1] = static_cast<uint8_t>(scaleFactorOf(bitsR[m - 1]));
    for (int s = m - 2; s >= 0; --s) {
        const uint32_t sfL = scaleFactorOf(bitsL[s]), sfR = scaleFactorOf(bitsR[s]);
        const uint32_t sfM = scaleFactorOf(bitsM[s]), sfS = scaleFactorOf(bitsS[s]);
        if (sfM + sfS < sfL + sfR) {
            join |= 1u << (m - 1 - s);
            joined[s] = -1;
            state->scaleFactors[0][s] = static_cast<uint8_t>(sfM);
            state->scaleFactors[1][s] = static_cast<uint8_t>(sfS);
        } else {
            state->scaleFactors[0][s] = static_cast<uint8_t>(sfL);
            state->scaleFactors[1][s] = static_cast<uint8_t>(sfR);
        }
    }
    state->joinFlags = join;
    if (!join) return;
        // Joined sub-bands carry mid and side in place of L and R; one pass over
        // whole blocks, selecting per sub-band, so that it runs in vector lanes.
#if defined(__SSE2__)
    const __m128i j0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(joined));
    const __m128i j1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(joined + 4));
    auto select = [](__m128i joinedLanes, __m128i ifJoined, __m128i otherwise) {
        return _mm_or_si128(_mm_and_si128(joinedLanes, ifJoined), _mm_andnot_si128(joinedLanes, otherwise));
    };
    for (int b = 0; b < blocks; ++b) {
        __m128i* l = reinterpret_cast<__m128i*>(state->subBandSamples[b][0]);
        __m128i* r = reinterpret_cast<__m128i*>(state->subBandSamples[b][1]);
        const __m128i xl0 = _mm_loadu_si128(l), xl1 = _mm_loadu_si128(l + 1);
        const __m128i xr0 = _mm_loadu_si128(r), xr1 = _mm_loadu_si128(r + 1);
        const __m128i hl0 = _mm_srai_epi32(xl0, 1), hl1 = _mm_srai_epi32(xl1, 1);
        const __m128i hr0 = _mm_srai_epi32(xr0, 1), hr1 = _mm_srai_epi32(xr1, 1);
        _mm_storeu_si128(l, select(j0, _mm_add_epi32(hl0, hr0), xl0));
        _mm_storeu_si128(l + 1, select(j1, _mm_add_epi32(hl1, hr1), xl1));
        _mm_storeu_si128(r, select(j0, _mm_sub_epi32(hl0, hr0), xr0));
        _mm_storeu_si128(r + 1, select(j1, _mm_sub_epi32(hl1, hr1), xr1));
    }
#else
    for (int b = 0; b < blocks; ++b) {
        int32_t* __restrict l = state->subBandSamples[b][0];
        int32_t* __restrict r = state->subBandSamples[b][1];
        for (int s = 0; s < IA_SBC_MAX_SUBBANDS; ++s) {
            const int32_t hl = l[s] >> 1, hr = r[s] >> 1;
            l[s] = ((hl + hr) & joined[s]) | (l[s] & ~joined[s]);
            r[s] = ((hl - hr) & joined[s]) | (r[s] & ~joined[s]);
        }
    }
#endif
}

namespace {

// Allocation of one bit pool over `count` (at most 16) bit needs, given in
// the order in which the remaining bits are handed out.
//
// The bit-slice search counts, for each slice, the needs equal to slice + 1
// (2 bits each) and those between slice + 2 and slice + 15 (1 bit each).
// Once the slice is 15 below the smallest need every need has been counted
// in full, so the search ends there even when the pool is larger than all
// needs together (a pool the packer refuses, reachable when the allocation
// is called alone).
void allocate(const int32_t* need, int32_t* bits, int count, int32_t bitPool) {
    int32_t maxNeed = 0, minNeed = 0;
    for (int i = 0; i < count; ++i) {
        if (need[i] > maxNeed) maxNeed = need[i];
        if (i == 0 || need[i] < minNeed) minNeed = need[i];
    }
    int32_t slice = maxNeed + 1, bitCount = 0, sliceCount = 0;
#if defined(__SSE2__)
    // Needs from scale factors lie in -5..15; held as 8-bit lanes (clamped to
    // -64..63; absent ones at -128, below every slice visited), each slice's
    // count is a few compares and one sum of absolute differences.
    int8_t lanes[16];
    for (int i = 0; i < 16; ++i)
        lanes[i] = i < count ? static_cast<int8_t>(need[i] < -64 ? -64 : need[i] > 63 ? 63 : need[i]) : -128;
    if (minNeed < -64) minNeed = -64;
    if (maxNeed > 63) slice = 64;
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes));
    const __m128i zero = _mm_setzero_si128();
    do {
        --slice;
        bitCount += sliceCount;
        // a: need >= slice + 1; b: need > slice + 1; c: need >= slice + 16.
        const __m128i a = _mm_cmpgt_epi8(n, _mm_set1_epi8(static_cast<char>(slice)));
        const __m128i b = _mm_cmpgt_epi8(n, _mm_set1_epi8(static_cast<char>(slice + 1)));
        const __m128i c = _mm_cmpgt_epi8(n, _mm_set1_epi8(static_cast<char>(slice + 15)));
        // Per need: 2 when equal to slice + 1, 1 when between, else 0.
        const __m128i perNeed = _mm_sub_epi8(_mm_add_epi8(b, c), _mm_add_epi8(a, a));
        const __m128i sums = _mm_sad_epu8(perNeed, zero);
        sliceCount = _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8)));
    } while (bitCount + sliceCount < bitPool && slice > minNeed - 15);
#else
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
    } while (bitCount + sliceCount < bitPool && slice > minNeed - 15);
#endif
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
    if (channels == 2 && (cfg->channelMode == IA_SBC_MODE_STEREO || cfg->channelMode == IA_SBC_MODE_JOINT_STEREO)) {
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

void ia_sbc_enc_writeBits(uint8_t* buffer, uint32_t* bytePos, uint32_t* bitPos, uint32_t value, uint32_t n) {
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
    output[1] =
        static_cast<uint8_t>(((cfg->frequencyIndex & 3) << 6) | ((cfg->blockIndex & 3) << 4) |
                             ((cfg->channelMode & 3) << 2) | ((cfg->allocationMethod & 1) << 1) | (m == 8 ? 1 : 0));
    output[2] = cfg->bitPool;
    const bool single = cfg->channelMode == IA_SBC_MODE_MONO || cfg->channelMode == IA_SBC_MODE_DUAL_CHANNEL;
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
    // Per channel and sub-band (16 lanes, channel 1 after channel 0, as the
    // samples lie in a block): the 32-bit quantisation factor (2^n - 1) x
    // 2^(15 - sf) and the offset 2^(sf + 16); lanes without bits keep factor
    // 0. The fields of one block, in packing order, with their bit counts.
    alignas(16) uint32_t factor[16] = {}, offset[16] = {}, mask[16] = {};
    uint8_t fieldLane[16], fieldBits[16];
    int fields = 0;
    uint32_t blockBits = 0;
    for (int ch = 0; ch < channels; ++ch) {
        for (int s = 0; s < m; ++s) {
            const int lane = ch * IA_SBC_MAX_SUBBANDS + s;
            const uint32_t sf = state->scaleFactors[ch][s] & 15u;
            const uint32_t n = static_cast<uint32_t>(bits[ch][s]);
            offset[lane] = 1u << (sf + 16);
            if (!n) continue;
            factor[lane] = ((1u << n) - 1u) << (15 - sf);
            mask[lane] = (1u << n) - 1u;
            fieldLane[fields] = static_cast<uint8_t>(lane);
            fieldBits[fields++] = static_cast<uint8_t>(n);
            blockBits += n;
        }
    }
    // Sample bits continue right after the side information, on the bit
    // where it ended. They are gathered right-aligned in `pending` (`fill`
    // bits) and leave it as whole bytes into a local buffer, with 8-byte
    // stores that may run ahead of the frame; the buffer is then copied.
    const uint32_t bodyStart = 4 + sideBits / 8;
    uint32_t fill = sideBits % 8;
    uint64_t pending = fill ? output[bodyStart] >> (8 - fill) : 0;
    alignas(8) uint8_t body[IA_SBC_MAX_FRAME_BYTES + 16];
    uint8_t* p = body;
    auto emit = [&](uint64_t word, uint32_t n) {  // 1 <= n <= 56 bits of word
        const uint32_t total = fill + n;
        const uint64_t joined = (pending << n) | word;
        const uint64_t be = __builtin_bswap64(joined << (64 - total));
        std::memcpy(p, &be, 8);
        p += total >> 3;
        fill = total & 7;
        pending = joined & ((uint64_t(1) << fill) - 1);
    };
    for (int b = 0; b < cfg->blocks; ++b) {
        const int32_t* x = state->subBandSamples[b][0];
        uint32_t q[16];
        for (int i = 0; i < 16; ++i)
            q[i] =
                static_cast<uint32_t>((uint64_t(static_cast<uint32_t>(x[i]) + offset[i]) * factor[i]) >> 32) & mask[i];
        if (blockBits == 0) {
            continue;
        } else if (blockBits <= 56) {
            // The whole block fits one word next to the pending bits.
            uint64_t word = 0;
            for (int f = 0; f < fields; ++f) word = (word << fieldBits[f]) | q[fieldLane[f]];
            emit(word, blockBits);
        } else {
            // Three fields (at most 48 bits) at a time.
            int f = 0;
            for (; f + 3 <= fields; f += 3) {
                const uint32_t n0 = fieldBits[f], n1 = fieldBits[f + 1], n2 = fieldBits[f + 2];
                const uint64_t word = ((uint64_t(q[fieldLane[f]]) << (n1 + n2)) |
                                       (uint64_t(q[fieldLane[f + 1]]) << n2) | q[fieldLane[f + 2]]);
                emit(word, n0 + n1 + n2);
            }
            for (; f < fields; ++f) emit(q[fieldLane[f]], fieldBits[f]);
        }
    }
    // The last byte, padded with zero bits.
    if (fill) *p++ = static_cast<uint8_t>(pending << (8 - fill));
    const size_t bodyBytes = static_cast<size_t>(p - body);
    std::memcpy(output + bodyStart, body, bodyBytes);
    return static_cast<int32_t>(bodyStart + bodyBytes);
}

int32_t ia_sbc_enc(ia_sbc_enc_state_t* state, const uint8_t* input, uint32_t inputBytes, uint8_t* output,
                   int32_t* frameBytes) {
    if (!state || !state->config) return IA_SBC_ENC_ERR_NO_STATE;
    const ia_sbc_enc_config_t* cfg = state->config;
    const uint32_t channels = cfg->channels == 2 ? 2 : 1;
    const uint32_t need = uint32_t(cfg->blocks) * cfg->subBands * channels * 2;
    if (!input || inputBytes < need) return IA_SBC_ENC_ERR_NO_INPUT;
    if (!frameBytes) return IA_SBC_ENC_ERR_NULL_POINTER;
    *frameBytes = 0;
    if (!output) return IA_SBC_ENC_ERR_NULL_POINTER;
    if (cfg->subBands != 4 && cfg->subBands != 8) return IA_SBC_ENC_ERR_SUBBANDS;
    if (cfg->blocks != 4 && cfg->blocks != 8 && cfg->blocks != 12 && cfg->blocks != 16) return IA_SBC_ENC_ERR_BLOCKS;
    if (!state->analysisTable || !state->packingTable) return IA_SBC_ENC_ERR_NULL_POINTER;

    // The rearrangement for the sub-band count in effect: the one chosen at
    // initialisation, unless the count was set again since. With the other
    // one the history would not hold the 9 x M samples the filter bank reads
    // behind the new ones, and it would read from before the state memory.
    const ia_sbc_rearrange_fn rearrange =
        cfg->subBands == 8 ? ia_sbc_enc_rearrange_input_8sb_le : ia_sbc_enc_rearrange_input_4sb_le;
    rearrange(state, input);
    const int32_t analysed = ia_sbc_enc_analyze_audio(state);
    if (analysed < 0) return analysed;
    if (channels == 2 && cfg->channelMode == IA_SBC_MODE_JOINT_STEREO)
        ia_sbc_enc_jst_scale_fac_calc(state);
    else
        ia_sbc_enc_scale_fac_calc(state);
    *frameBytes = ia_sbc_enc_pack_frame(state, output);
    return static_cast<int32_t>(need);
}
