#include "platform/gus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::gus {

GusState gusState;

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
            std::uint32_t a = withHigh(static_cast<std::uint32_t>(v.position >> 1), value);
            v.position = std::uint64_t{a} << 1;
            break;
        }
        case 0x0B: {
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
        case 0x00:
            if ((v.control & (control::Stopped | control::Stop)) && !(value & (control::Stopped | control::Stop))) {
                // A start comes up from silence.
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

void resetGus(std::uint16_t base) {
    g = GusState{};
    g.present = base != 0;
    g.base = base;
    if (g.present) g.memory.assign(kMemoryBytes + 1, 0);  // the last byte mirrors byte 0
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

void render(std::int16_t* out, std::size_t frames) {
    int voices = std::min<int>(g.activeVoices, kVoices);
    bool silent = !g.present || (g.mixControl & 0x02)  // mix control bit 1: output off
                  || !(g.running & (voices == kVoices ? ~0u : (1u << voices) - 1));
    if (silent) {
        std::fill(out, out + 2 * frames, 0);
        return;
    }
    const GainTables& tables = gainTables();
    static thread_local std::vector<float> mix;
    mix.assign(2 * frames, 0.0f);
    const std::uint8_t* memory = g.memory.data();
    constexpr std::uint32_t mask = kMemoryBytes - 1;
    for (int n = 0; n < voices; ++n) {
        Voice& v = g.voices[n];
        if (v.control & (control::Stopped | control::Stop)) continue;
        // Sample values come out in 1/1024 steps of a byte; the gains take that back.
        float gain = tables.volume[v.volume >> 4] / (128.0f * 1024.0f);
        float left = gain * tables.left[v.pan & 15], right = gain * tables.right[v.pan & 15];
        if (left != v.glideToLeft || right != v.glideToRight) {  // a new level to reach
            v.glideToLeft = left;
            v.glideToRight = right;
            v.glideFrames = (left != v.heardLeft || right != v.heardRight) ? kDeclickFrames : 0;
            v.glideStepLeft = (left - v.heardLeft) / kDeclickFrames;
            v.glideStepRight = (right - v.heardRight) / kDeclickFrames;
        }
        int glide = v.glideFrames;
        const float stepLeft = v.glideStepLeft, stepRight = v.glideStepRight;
        std::uint64_t end = std::uint64_t{v.end} << 1, loopStart = std::uint64_t{v.loopStart} << 1;
        // Positions fit 30 bits (1 MiB in 1/1024 steps): 32-bit arithmetic in the loop.
        std::uint32_t position32 = 0;
        std::uint64_t position = v.position, step = v.frequency;
        float* to = mix.data();
        for (std::size_t f = 0; f < frames;) {
            if (position >= end) {
                if (!(v.control & control::Loop) || end <= loopStart) {
                    v.control |= control::Stopped;
                    g.running &= ~(1u << n);
                    break;
                }
                position = loopStart + (position - end) % (end - loopStart);
            }
            // As many frames as run before the end address, without testing it each time.
            std::uint64_t run = step ? (end - position + step - 1) / step : frames - f;
            std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(run, frames - f));
            position32 = static_cast<std::uint32_t>(position);
            auto step32 = static_cast<std::uint32_t>(step);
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
#if defined(__SSE2__)
            // Four frames at a time: the samples as one vector, spread over
            // left and right and added to the mix in two stores.
            // The byte pairs come in by four scalar loads; sign extension,
            // the fraction and the interpolation run on all four at once (in
            // floats, exactly: every term stays below 2^24).
            const __m128 gainLR = _mm_set_ps(r, l, r, l);
            const __m128i offsets = _mm_set_epi32(static_cast<int>(3 * step32), static_cast<int>(2 * step32),
                                                  static_cast<int>(step32), 0);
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
    }
    std::size_t i = 0;
#if defined(__SSE2__)
    // Eight values at a time: scale, clamp, truncate, pack (the clamp leaves
    // nothing for the pack to saturate, so these are the scalar loop's bytes).
    const __m128 scale = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    auto clamped = [&](const float* from) {
        return _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(_mm_mul_ps(_mm_loadu_ps(from), scale), high), low));
    };
    for (; i + 8 <= 2 * frames; i += 8) {
        __m128i packed = _mm_packs_epi32(clamped(mix.data() + i), clamped(mix.data() + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < 2 * frames; ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(mix[i] * 32767.0f, -32768.0f, 32767.0f));
}

}  // namespace platform::gus
