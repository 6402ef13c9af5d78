#include "platform/gus.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PLUMPEDAL_AVX2 1
#endif

#include "platform/gus_mixer.h"

namespace platform::gus {

GusState gusState;
GusMixer gusMixer;
#if defined(PLUMPEDAL_AVX2)
bool wideMix = [] {
    __builtin_cpu_init();  // this may run before the processor is looked at otherwise
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
bool wideMix = false;
#endif
LimiterWatch limiterWatch = nullptr;

namespace {

GusState& g = gusState;

Voice& selected() { return g.voices[g.voiceSelect % kVoices]; }

// The voice address registers: high = address bits 19..7 (in bits 12..0),
// low = address bits 6..0 (in bits 15..9) and a 4-bit fraction (8..5).
std::uint32_t withHigh(std::uint32_t address512, std::uint16_t high) {
    return (address512 & 0xFFFF) | (static_cast<std::uint32_t>(high & 0x1FFF) << 16);
}
std::uint32_t withLow(std::uint32_t address512, std::uint16_t low) {
    return (address512 & ~0xFFFFu) | ((low >> 9) << 9) | (((low >> 5) & 0xF) << 5);
}
// Addresses are kept in 1/512 of a byte: (address << 9) | fraction.

bool runs(const Voice& v) { return !(v.control & (control::Stopped | control::Stop)); }

// A heard voice that stops or jumps leaves its sound so far to a tail, which
// fades it out; the voice itself comes back up from silence.
void leaveTail(int n) {
    Voice& v = g.voices[n];
    if (n >= g.activeVoices || (v.heardLeft == 0 && v.heardRight == 0)) return;
    int slot = 0;
    if (~g.fading) {
        slot = std::countr_zero(~g.fading);
    } else {  // all in use: the one nearest its end makes room
        for (int t = 1; t < kTails; ++t)
            if (gusMixer.tails[t].glideFrames < gusMixer.tails[slot].glideFrames) slot = t;
    }
    Voice& t = gusMixer.tails[slot];
    t = v;
    t.glideToLeft = t.glideToRight = 0;
    t.glideStepLeft = -v.heardLeft / kDeclickFrames;
    t.glideStepRight = -v.heardRight / kDeclickFrames;
    t.glideFrames = kDeclickFrames;
    g.fading |= 1u << slot;
    v.heardLeft = v.heardRight = v.glideToLeft = v.glideToRight = 0;
    v.glideFrames = 0;
}

}  // namespace

void writeRegister16(std::uint16_t value) {
    Voice& v = selected();
    switch (g.registerSelect) {
        case 0x01: v.frequency = value; break;
        case 0x02: v.loopStart = withHigh(v.loopStart, value); break;
        case 0x03: v.loopStart = withLow(v.loopStart, value); break;
        case 0x04: v.end = withHigh(v.end, value); break;
        case 0x05: v.end = withLow(v.end, value); break;
        case 0x09: v.volume = value; break;
        case 0x0A: {
            if (runs(v)) leaveTail(g.voiceSelect % kVoices);
            std::uint32_t a = withHigh(static_cast<std::uint32_t>(v.position >> 1), value);
            v.position = std::uint64_t{a} << 1;
            break;
        }
        case 0x0B: {
            if (runs(v)) leaveTail(g.voiceSelect % kVoices);
            std::uint32_t a = withLow(static_cast<std::uint32_t>(v.position >> 1), value);
            v.position = std::uint64_t{a} << 1;
            break;
        }
        default: break;
    }
}

void writeRegister8(std::uint8_t value) {
    Voice& v = selected();
    switch (g.registerSelect) {
        case 0x00: {
            bool wasRunning = runs(v), willRun = !(value & (control::Stopped | control::Stop));
            if (wasRunning && !willRun) leaveTail(g.voiceSelect % kVoices);
            if (!wasRunning && willRun) {
                // A start comes up from silence (a voice that ran out is still at its level).
                v.heardLeft = v.heardRight = v.glideToLeft = v.glideToRight = 0;
                v.glideFrames = 0;
            }
            v.control = value;
            if (value & (control::Stopped | control::Stop)) {
                g.running &= ~(1u << (g.voiceSelect % kVoices));
            } else {
                g.running |= 1u << (g.voiceSelect % kVoices);
            }
            break;
        }
        case 0x0C: v.pan = value & 0x0F; break;
        case 0x0D: v.rampControl = value; break;
        case 0x0E: g.activeVoices = static_cast<std::uint8_t>((value & 0x1F) + 1); break;
        case 0x4C: g.reset = value; break;
        default: break;
    }
}

std::uint8_t readRegister8() {
    if (g.registerSelect == 0x80) return selected().control;
    return 0;
}

void writeMemoryBytes(const std::uint8_t* bytes, std::uint32_t address, std::uint32_t count) {
    if (count == 0) return;
    // The address wraps at the end of the memory, as each byte's would.
    for (std::uint32_t done = 0; done < count;) {
        std::uint32_t at = (address + done) & (kMemoryBytes - 1);
        std::uint32_t n = std::min(count - done, kMemoryBytes - at);
        std::memcpy(g.memory.data() + at, bytes + done, n);
        if (at == 0) g.memory[kMemoryBytes] = bytes[done];
        done += n;
    }
    g.registerSelect = kMemoryHigh;
    g.memoryAddress = (address + count - 1) & 0xFFFFFF;
}

void resetGus(std::uint16_t base) {
    g = GusState{};
    gusMixer = GusMixer{};
    g.present = base != 0;
    g.base = base;
    // The byte after the end mirrors byte 0; the mix reads 16 bytes at a time.
    if (g.present) g.memory.assign(kMemoryBytes + 16, 0);
}

float volumeGain(std::uint16_t volume) {
    if (volume < 16) return 0.0f;
    int exponent = volume >> 12, mantissa = (volume >> 4) & 0xFF;
    return std::ldexp((256.0f + mantissa) / 512.0f, exponent - 15);
}

namespace {

// The render is asked for a frame or two between port accesses: its gains
// come from tables made once rather than from ldexp and sincos each time.
struct GainTables {
    std::array<float, 4096> volume;  // by the volume's top 12 bits
    std::array<float, 16> left, right;  // by pan position
};

const GainTables& gainTables() {
    static const GainTables tables = [] {
        GainTables t{};
        for (int i = 0; i < 4096; ++i) t.volume[i] = volumeGain(static_cast<std::uint16_t>(i << 4));
        for (int pan = 0; pan < 16; ++pan) {
            // A constant-power law over the pan positions, 7 about the centre.
            float angle = std::min(pan, 14) / 14.0f * 1.5707963f;
            t.left[pan] = std::cos(angle);
            t.right[pan] = std::sin(angle);
        }
        return t;
    }();
    return tables;
}

}  // namespace

namespace {

#if defined(PLUMPEDAL_AVX2)

// Eight frames at a time while a voice moves at most two bytes a frame (every
// note of a song): their byte pairs lie in one 16-byte window, picked out
// by one shuffle, and the interpolation a * (1024 - f) + b * f is one
// multiply-add of 16-bit pairs: the integers the scalar sum gives, so the
// same floats. Returns the frames done, a multiple of eight.
__attribute__((target("avx2"))) std::size_t mixEights(const std::uint8_t* memory, std::uint32_t& position,
                                                      std::uint32_t step, float left, float right, float*& to,
                                                      std::size_t count) {
    const __m256 gainLR = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    // The frames in the order 0 1 4 5 2 3 6 7: the interleave with itself below
    // then gives frames 0..3 and 4..7 in order.
    const auto s = static_cast<short>(step);
    const __m128i offsets =
        _mm_setr_epi16(0, s, static_cast<short>(4 * s), static_cast<short>(5 * s), static_cast<short>(2 * s),
                       static_cast<short>(3 * s), static_cast<short>(6 * s), static_cast<short>(7 * s));
    const __m128i fractionMask = _mm_set1_epi16(1023), nextByte = _mm_set1_epi16(0x0100);
    const __m256i whole = _mm256_set1_epi32(1024);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(memory + (position >> 10)));
        __m128i at = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(position & 1023)), offsets);
        __m128i index = _mm_srli_epi16(at, 10);
        __m128i pick = _mm_add_epi16(_mm_or_si128(index, _mm_slli_epi16(index, 8)), nextByte);
        __m256i pairs = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(window, pick));  // a, b of each frame
        __m256i fraction = _mm256_cvtepu16_epi32(_mm_and_si128(at, fractionMask));
        __m256i weights = _mm256_or_si256(_mm256_sub_epi32(whole, fraction), _mm256_slli_epi32(fraction, 16));
        __m256 samples = _mm256_cvtepi32_ps(_mm256_madd_epi16(pairs, weights));
        __m256 low = _mm256_unpacklo_ps(samples, samples), high = _mm256_unpackhi_ps(samples, samples);
        _mm256_storeu_ps(to, _mm256_add_ps(_mm256_loadu_ps(to), _mm256_mul_ps(low, gainLR)));
        _mm256_storeu_ps(to + 8, _mm256_add_ps(_mm256_loadu_ps(to + 8), _mm256_mul_ps(high, gainLR)));
        to += 16;
        position += 8 * step;
    }
    return k;
}
#endif

// Adds `frames` frames of voice v to the mix, heard at `left` and `right`
// (or gliding there); true if it ran out at the end of a one-shot sample.
bool mixVoice(Voice& v, float left, float right, float* mix, std::size_t frames) {
    const std::uint8_t* memory = g.memory.data();
    constexpr std::uint32_t mask = kMemoryBytes - 1;
    if (left != v.glideToLeft || right != v.glideToRight) {  // a new level to reach
        v.glideToLeft = left;
        v.glideToRight = right;
        v.glideFrames = (left != v.heardLeft || right != v.heardRight) ? kDeclickFrames : 0;
        v.glideStepLeft = (left - v.heardLeft) / kDeclickFrames;
        v.glideStepRight = (right - v.heardRight) / kDeclickFrames;
    }
    bool ranOut = false;
    int glide = v.glideFrames;
    const float stepLeft = v.glideStepLeft, stepRight = v.glideStepRight;
    std::uint64_t end = std::uint64_t{v.end} << 1, loopStart = std::uint64_t{v.loopStart} << 1;
    // Positions fit 30 bits (1 MiB in 1/1024 steps): 32-bit arithmetic in the loop.
    std::uint32_t position32 = 0;
    std::uint64_t position = v.position, step = v.frequency;
    // The last byte before the end of a loop blends toward the loop's first
    // byte, where the voice goes on, not toward the byte after the end: a
    // loop that ends inside its sample wraps as smoothly as one that ends
    // with it (whose next byte the loader makes a copy of the first). That
    // is from `edge` on, where the next byte lies at or past the end.
    const bool loops = (v.control & control::Loop) && end > loopStart;
    const std::uint64_t nextAtEnd = (end + 1023) / 1024 * 1024, edge = nextAtEnd - 1024;
    float* to = mix;
    for (std::size_t f = 0; f < frames;) {
        if (position >= end) {
            if (!loops) {
                ranOut = true;
                break;
            }
            position = loopStart + (position - end) % (end - loopStart);
        }
        const bool atEdge = loops && position >= edge;
        // As many frames as run before the end address (or the edge), without testing it each time.
        std::uint64_t until = loops && !atEdge ? edge : end;
        std::uint64_t run = step ? (until - position + step - 1) / step : frames - f;
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(run, frames - f));
        position32 = static_cast<std::uint32_t>(position);
        auto step32 = static_cast<std::uint32_t>(step);
        if (atEdge) {
            int a = static_cast<std::int8_t>(memory[(position >> 10) & mask]);
            std::uint64_t wrapped = loopStart + (nextAtEnd - end) % (end - loopStart);
            int b = static_cast<std::int8_t>(memory[(wrapped >> 10) & mask]);
            for (std::size_t k = 0; k < count; ++k, position32 += step32) {
                if (glide > 0) {
                    v.heardLeft += stepLeft;
                    v.heardRight += stepRight;
                    if (glide-- == 1) v.heardLeft = left, v.heardRight = right;
                }
                auto sample = static_cast<float>(a * 1024 + (b - a) * static_cast<int>(position32 & 1023));
                to[0] += sample * v.heardLeft;
                to[1] += sample * v.heardRight;
                to += 2;
            }
            position += std::uint64_t{step} * count;
            f += count;
            continue;
        }
        // The memory carries a copy of byte 0 after its end, so the next
        // byte needs no wrap of its own.
        auto sampleAt = [&](std::uint32_t p) {
            std::uint16_t pair;  // this byte and the next in one load
            std::memcpy(&pair, memory + ((p >> 10) & mask), 2);
            int a = static_cast<std::int8_t>(pair & 0xFF), b = static_cast<std::int8_t>(pair >> 8);
            return static_cast<float>(a * 1024 + (b - a) * static_cast<int>(p & 1023));
        };
        std::size_t k = 0;
        for (; k < count && glide > 0; ++k, --glide) {
            v.heardLeft += stepLeft;
            v.heardRight += stepRight;
            if (glide == 1) v.heardLeft = left, v.heardRight = right;
            float sample = sampleAt(position32);
            to[0] += sample * v.heardLeft;
            to[1] += sample * v.heardRight;
            to += 2;
            position32 += step32;
        }
        const float l = v.heardLeft, r = v.heardRight;
#if defined(PLUMPEDAL_AVX2)
        if (wideMix && step32 <= 2048) k += mixEights(memory, position32, step32, l, r, to, count - k);
#endif
#if defined(__SSE2__)
        // Four frames at a time: the samples as one vector, spread over
        // left and right and added to the mix in two stores.
        // The byte pairs come in by four scalar loads; sign extension,
        // the fraction and the interpolation run on all four at once (in
        // floats, exactly: every term stays below 2^24).
        const __m128 gainLR = _mm_set_ps(r, l, r, l);
        const __m128i offsets =
            _mm_set_epi32(static_cast<int>(3 * step32), static_cast<int>(2 * step32), static_cast<int>(step32), 0);
        const __m128i fractionMask = _mm_set1_epi32(1023);
        const __m128 oneByte = _mm_set1_ps(1024.0f);
        auto pairAt = [&](std::uint32_t p) {
            std::uint16_t pair;
            std::memcpy(&pair, memory + ((p >> 10) & mask), 2);
            return static_cast<int>(pair);
        };
        for (; k + 4 <= count; k += 4) {
            __m128i positions = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(position32)), offsets);
            __m128i pairs = _mm_set_epi32(pairAt(position32 + 3 * step32), pairAt(position32 + 2 * step32),
                                          pairAt(position32 + step32), pairAt(position32));
            __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 24), 24));
            __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 24));
            __m128 fraction = _mm_cvtepi32_ps(_mm_and_si128(positions, fractionMask));
            __m128 samples = _mm_add_ps(_mm_mul_ps(a, oneByte), _mm_mul_ps(_mm_sub_ps(b, a), fraction));
            __m128 low = _mm_unpacklo_ps(samples, samples), high = _mm_unpackhi_ps(samples, samples);
            _mm_storeu_ps(to, _mm_add_ps(_mm_loadu_ps(to), _mm_mul_ps(low, gainLR)));
            _mm_storeu_ps(to + 4, _mm_add_ps(_mm_loadu_ps(to + 4), _mm_mul_ps(high, gainLR)));
            to += 8;
            position32 += 4 * step32;
        }
#endif
        for (; k < count; ++k) {
            float sample = sampleAt(position32);
            to[0] += sample * l;
            to[1] += sample * r;
            to += 2;
            position32 += step32;
        }
        position += std::uint64_t{step} * count;
        f += count;
    }
    v.position = position;
    v.glideFrames = glide;
    return ranOut;
}

#if defined(PLUMPEDAL_AVX2)
// pack() and peakOf() sixteen values at a time, the same values.
__attribute__((target("avx2"))) inline __m256i clampedEight(const float* at) {
    const __m256 scale = _mm256_set1_ps(32767.0f), low = _mm256_set1_ps(-32768.0f), high = _mm256_set1_ps(32767.0f);
    return _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(_mm256_mul_ps(_mm256_loadu_ps(at), scale), high), low));
}

__attribute__((target("avx2"))) std::size_t packSixteens(const float* from, std::int16_t* out, std::size_t values) {
    std::size_t i = 0;
    for (; i + 16 <= values; i += 16) {
        // The pack works within each half: put the quarters back in order.
        __m256i packed = _mm256_packs_epi32(clampedEight(from + i), clampedEight(from + i + 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t peakOfSixteens(const float* values, std::size_t count, float& peak) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
    std::size_t k = 0;
    for (; k + 16 <= count; k += 16) {
        a = _mm256_max_ps(a, _mm256_and_ps(_mm256_loadu_ps(values + k), magnitude));
        b = _mm256_max_ps(b, _mm256_and_ps(_mm256_loadu_ps(values + k + 8), magnitude));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, _mm256_max_ps(a, b));
    for (float lane : lanes) peak = std::max(peak, lane);
    return k;
}
#endif

// Output values from the mix (1.0 is full scale): scale, clamp, truncate.
void pack(const float* from, std::int16_t* out, std::size_t values) {
    std::size_t i = 0;
#if defined(PLUMPEDAL_AVX2)
    if (wideMix) i = packSixteens(from, out, values);
#endif
#if defined(__SSE2__)
    // Eight values at a time (the clamp leaves nothing for the pack to
    // saturate, so these are the scalar loop's bytes).
    const __m128 scale = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    auto clamped = [&](const float* at) {
        return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_loadu_ps(at), scale), high), low));
    };
    for (; i + 8 <= values; i += 8) {
        __m128i packed = _mm_packs_epi32(clamped(from + i), clamped(from + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < values; ++i) out[i] = static_cast<std::int16_t>(std::clamp(from[i] * 32767.0f, -32768.0f, 32767.0f));
}

const float kReleaseStep = 1.0f - std::exp(-kLimiterBlock / (0.120f * 44100.0f));

// A block of input is complete: the gain it needs, and from that the gain of
// the block kLimiterAttackBlocks before it, the newest the output can reach.
void closeBlock(Limiter& l) {
    constexpr int K = kLimiterAttackBlocks, n = Limiter::kBlocks;
    std::uint64_t j = l.taken / kLimiterBlock - 1, i = j - K;
    float need = l.peak > kLimiterCeiling ? kLimiterCeiling / l.peak : 1.0f;
    l.peak = 0;
    l.need[j % n] = need;
    if (need == 1 && l.calm >= K + 2) {  // every gain in reach is 1, and stays 1
        l.held[i % n] = l.gain[i % n] = 1;
        l.calm = std::min(l.calm + 1, 1 << 30);
        if (limiterWatch) limiterWatch(1);
        return;
    }
    // Held: what blocks i - 1 .. i + K need, or the gain coming back up.
    float held = l.release + (1.0f - l.release) * kReleaseStep;
    if (held > 0.9999f) held = 1;
    for (std::uint64_t b = i - 1; b <= j; ++b) held = std::min(held, l.need[b % n]);
    l.held[i % n] = l.release = held;
    // The gain at block i's first frame: the mean of the held gains of
    // blocks i - K + 1 .. i, each of which reaches every block in between.
    float sum = 0;
    for (std::uint64_t b = i - K + 1; b <= i; ++b) sum += l.held[b % n];
    l.gain[i % n] = sum / K;
    if (limiterWatch) limiterWatch(l.gain[i % n]);
    l.calm = need == 1 && held == 1 && l.gain[i % n] == 1 ? std::min(l.calm + 1, 1 << 30) : 0;
}

// Every gain in reach is 1: nothing for the limiter to do.
bool atRest(const Limiter& l) { return l.calm >= Limiter::kBlocks; }

float peakOf(const float* values, std::size_t count) {
    float peak = 0;
    std::size_t k = 0;
#if defined(PLUMPEDAL_AVX2)
    if (wideMix) k = peakOfSixteens(values, count, peak);
#endif
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 peaks = _mm_setzero_ps();
    for (; k + 4 <= count; k += 4) peaks = _mm_max_ps(peaks, _mm_and_ps(_mm_loadu_ps(values + k), magnitude));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peaks);
    peak = std::max({peak, lanes[0], lanes[1], lanes[2], lanes[3]});
#endif
    for (; k < count; ++k) peak = std::max(peak, std::abs(values[k]));
    return peak;
}

// The mix through the limiter: in at the ring's head, out kLimiterDelay
// frames behind it, a piece at a time that stays within one block.
void limit(const float* mix, std::int16_t* out, std::size_t frames) {
    Limiter& l = gusMixer.limiter;
    constexpr int B = kLimiterBlock;
    for (std::size_t f = 0; f < frames;) {
        auto n = static_cast<std::size_t>(std::min<std::uint64_t>(frames - f, B - l.taken % B));
        std::uint64_t from = l.taken - kLimiterDelay;
        const float* waiting = l.frames.data() + 2 * (from % Limiter::kRing);
        std::uint64_t block = from / B;
        float g0 = l.gain[block % Limiter::kBlocks], g1 = l.gain[(block + 1) % Limiter::kBlocks];
        if (g0 == 1 && g1 == 1) {
            pack(waiting, out + 2 * f, 2 * n);
        } else {
            // Each frame's gain from its place in the block, whatever the pieces.
            float step = (g1 - g0) / B;
            for (std::size_t k = 0; k < n; ++k) {
                float gain = g0 + step * static_cast<float>(from % B + k);
                for (int c = 0; c < 2; ++c)
                    out[2 * (f + k) + c] = static_cast<std::int16_t>(
                        std::clamp(waiting[2 * k + c] * gain * 32767.0f, -32768.0f, 32767.0f));
            }
        }
        float* head = l.frames.data() + 2 * (l.taken % Limiter::kRing);
        std::copy_n(mix + 2 * f, 2 * n, head);
        float peak = peakOf(head, 2 * n);
        l.taken += n;
        if (peak > 0) l.lastSound = l.taken;
        l.peak = std::max(l.peak, peak);
        if (l.taken % B == 0) closeBlock(l);
        f += n;
    }
}

}  // namespace

void render(std::int16_t* out, std::size_t frames) {
    Limiter& l = gusMixer.limiter;
    if (!g.present || (g.mixControl & 0x02)) {  // no card, or mix control bit 1: output off
        std::fill(out, out + 2 * frames, 0);
        if (g.present) l = Limiter{};
        return;
    }
    int voices = std::min<int>(g.activeVoices, kVoices);
    std::uint32_t heard = g.running & (voices == kVoices ? ~0u : (1u << voices) - 1);
    if (!heard && !g.fading && l.taken - l.lastSound >= Limiter::kRing && atRest(l)) {
        // Nothing plays and nothing is left on the way out.
        std::fill(out, out + 2 * frames, 0);
        l.taken += frames;
        return;
    }
    const GainTables& tables = gainTables();
    static thread_local std::vector<float> mix;
    mix.assign(2 * frames, 0.0f);
    for (int n = 0; n < voices; ++n) {
        Voice& v = g.voices[n];
        if (!runs(v)) continue;
        // Sample values come out in 1/1024 steps of a byte; the gains take that back.
        float gain = tables.volume[v.volume >> 4] * (kOutputGain / (128.0f * 1024.0f));
        if (mixVoice(v, gain * tables.left[v.pan & 15], gain * tables.right[v.pan & 15], mix.data(), frames)) {
            v.control |= control::Stopped;
            g.running &= ~(1u << n);
        }
    }
    for (std::uint32_t tails = g.fading; tails; tails &= tails - 1) {
        int n = std::countr_zero(tails);
        Voice& t = gusMixer.tails[n];
        bool ranOut =
            mixVoice(t, 0, 0, mix.data(), std::min<std::size_t>(frames, static_cast<std::size_t>(t.glideFrames)));
        if (ranOut || t.glideFrames == 0) g.fading &= ~(1u << n);
    }
    limit(mix.data(), out, frames);
}

}  // namespace platform::gus
