/*
 * Renders an instrument description into signed 8-bit sample data. synthesise picks a sample rate,
 * lets the renderer for the instrument's kind build the wave as doubles at any loudness, then
 * scales it to bytes. The renderers read their settings through Params, which notes the keys asked
 * for, so that a key nobody read can be reported as unknown. Tones and jingles share addTone,
 * which sums sine partials; voices sum harmonics of their own, and drums mix a swept sine with
 * filtered noise.
 */
#include "tools/generators/modgen/synth.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace modgen {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The player's frequency value for a period is 83,131 / period (1/1024
// steps of 44,100 frames a second).
constexpr double kRateTimesPeriod = 586580935.0 / 7056.0 * 44100.0 / 1024.0;

// Typed access to an instrument's key=value pairs. It refers to the instrument without copying it,
// so it must not outlive it.
struct Params {
    const Instrument& instrument;
    // Mutable because looking a value up through a const Params still has to record the key.
    mutable std::set<std::string> used;

    // Does not mark the key as used; the text() or real() call that follows does.
    bool has(const std::string& key) const { return instrument.params.count(key) != 0; }
    std::string text(const std::string& key, const std::string& fallback) const {
        used.insert(key);
        auto it = instrument.params.find(key);
        return it == instrument.params.end() ? fallback : it->second;
    }
    // The fallback is returned without a range check, so a caller may pass one outside low..high.
    // A given value must be a number to its last character.
    double real(const std::string& key, double fallback, double low, double high) const {
        used.insert(key);
        auto it = instrument.params.find(key);
        if (it == instrument.params.end()) return fallback;
        char* end = nullptr;
        double v = std::strtod(it->second.c_str(), &end);
        // Written as a negated range test so that NaN, which fails both comparisons, is refused
        // too.
        if (end == it->second.c_str() || *end || !(v >= low && v <= high))
            throw SongError{instrument.line, key + " must be a number in " + num(low) + ".." + num(high)};
        return v;
    }
    static std::string num(double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    }
    // Call this after the last lookup, or keys still to be read are reported as unknown. It also
    // catches a key that does not apply, such as loopLength on a tone without a loop.
    void checkAllUsed() const {
        for (const auto& [key, value] : instrument.params)
            if (!used.count(key)) throw SongError{instrument.line, "unknown parameter \"" + key + "\""};
    }
};

// A deterministic noise source, the same on every machine.
struct Noise {
    std::uint32_t state;
    // Unsigned arithmetic wraps at 32 bits by definition, which keeps the sequence the same
    // everywhere. Seed 0 starts from state 1.
    explicit Noise(std::uint32_t seed) : state(seed * 2654435761u + 1) {}
    double next() {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits, 0..16777215, are divided by 2^23 and shifted down, which gives -1 up to
        // just below 1.
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }
};

// The sample rate an instrument is made at: rate=HZ, value=N (an effect's
// card frequency value) or ref=NOTE (the tracker note it mostly plays).
double renderRate(const Params& p) {
    // The first of rate, value and ref that is present wins. A loser stays unread, so checkAllUsed
    // refuses an instrument that gives two of them.
    if (p.has("rate")) return p.real("rate", 0, 2000, 48000);
    // The value counts steps of 44100 / 1024 Hz: 256 gives 11025 Hz.
    if (p.has("value")) return p.real("value", 0, 50, 1100) * 44100.0 / 1024.0;
    std::string ref = p.text("ref", "C-3");
    try {
        return rateOfPeriod(periodOf(ref));
    } catch (SongError& e) {
        throw SongError{p.instrument.line, e.message};
    }
}

// The amplitude of harmonic h of a waveform.
double harmonic(const std::string& wave, int h, double width) {
    // A negative result at h = 1 means an unknown wave, and toneRecipeOf relies on that. The known
    // waves are positive there; at higher harmonics a triangle or pulse may well be negative, as
    // with -1/9 for a triangle's third.
    if (wave == "sine") return h == 1 ? 1.0 : 0.0;
    if (wave == "saw") return 1.0 / h;
    if (wave == "square") return h % 2 ? 1.0 / h : 0.0;
    if (wave == "triangle") return h % 2 ? ((h / 2) % 2 ? -1.0 : 1.0) / (double(h) * h) : 0.0;
    if (wave == "pulse") return std::sin(kPi * h * width) / h;
    if (wave == "organ") {
        switch (h) {
            case 1: return 1.0;
            case 2: return 0.7;
            case 3: return 0.5;
            case 4: return 0.4;
            case 6: return 0.25;
            case 8: return 0.2;
            default: return 0.0;
        }
    }
    if (wave == "reed") return h % 2 ? 1.0 / h : 0.35 / h;
    return -1.0;
}

// Times are in seconds. A length of 0 means the sound has no end, and the release is then not
// applied.
struct Envelope {
    double attack, decay, sustain, release, length;
    // Rises in a straight line to 1 over the attack, then falls exponentially towards sustain.
    // With attack 0.002, decay 0.3 and sustain 0, the level at 0.302 s is 1/e, about 0.37.
    double at(double t) const {
        double a;
        if (t < attack)
            a = t / attack;
        else
            a = sustain + (1.0 - sustain) * std::exp(-(t - attack) / std::max(decay, 1e-4));
        // The release multiplies whatever level the decay has reached: with length 0.5 and release
        // 0.01, the factor at 0.495 s is one half.
        if (length > 0 && t > length - release) a *= std::max(0.0, (length - t) / release);
        return a;
    }
};

// A looped tone has no length, and the key is not read for it, so giving one is refused as
// unknown. Its sustain defaults to 0.7 because a loop held at 0 would be silent.
Envelope envelopeOf(const Params& p, bool looped) {
    Envelope e;
    e.attack = p.real("attack", 0.002, 0.0005, 2);
    e.decay = p.real("decay", 0.3, 0.001, 10);
    e.sustain = p.real("sustain", looped ? 0.7 : 0.0, 0, 1);
    e.release = p.real("release", 0.01, 0.001, 2);
    e.length = looped ? 0 : p.real("length", 0.5, 0.01, 8);
    return e;
}

// Semitone offsets separated by commas: "0,4,7" is a major chord on the base pitch. Empty text
// gives no items and is an error.
std::vector<double> semitoneList(const std::string& text, int line) {
    std::vector<double> out;
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, ',')) {
        char* end = nullptr;
        double v = std::strtod(item.c_str(), &end);
        if (end == item.c_str() || *end || v < -48 || v > 48) throw SongError{line, "bad interval \"" + item + "\""};
        out.push_back(v);
    }
    if (out.empty()) throw SongError{line, "an empty chord"};
    return out;
}

// One additive tone: fundamentals (a chord, each doubled by a detuned
// copy), harmonics shaped by wave, brightness and damping; with a loop the
// frequencies are rounded to whole cycles of the loop so it repeats exactly.
struct ToneRecipe {
    std::string wave = "saw";
    double width = 0.5, bright = 5000, damp = 0, detune = 0, vibratoCents = 0, vibratoHz = 5, glide = 0;
    std::vector<double> chord{0};
};

ToneRecipe toneRecipeOf(const Params& p) {
    ToneRecipe t;
    t.wave = p.text("wave", "saw");
    t.width = p.real("width", 0.5, 0.01, 0.99);
    // Testing harmonic 1 here spares addTone from meeting an unknown wave. It needs the width
    // first, since a pulse depends on it.
    if (harmonic(t.wave, 1, t.width) < 0) throw SongError{p.instrument.line, "unknown wave \"" + t.wave + "\""};
    t.bright = p.real("bright", 5000, 50, 40000);
    t.damp = p.real("damp", 0, 0, 100);
    t.detune = p.real("detune", 0, 0, 100);
    t.vibratoCents = p.real("vibrato", 0, 0, 400);
    t.vibratoHz = p.real("vibratoRate", 5, 0.1, 40);
    t.glide = p.real("glide", 0, -48, 48);
    t.chord = semitoneList(p.text("chord", "0"), p.instrument.line);
    return t;
}

// Adds `count` samples of the tone at `f` Hz into out[from...].
void addTone(std::vector<double>& out, std::size_t from, std::size_t count, double rate, double f, const ToneRecipe& t,
             const Envelope& env, std::size_t loopLength) {
    struct Partial {
        double freq, amp, damp;
    };
    // The partials are worked out once, before the sample loop, because their frequency and
    // strength do not change with the sample index.
    std::vector<Partial> partials;
    for (double interval : t.chord) {
        for (int copy = 0; copy < (t.detune > 0 ? 2 : 1); ++copy) {
            // The second copy is raised by detune cents, 1200 to the octave, and the slow beat
            // between the two thickens the sound.
            double base = f * std::pow(2.0, interval / 12.0) * std::pow(2.0, (copy ? t.detune : 0) / 1200.0);
            // Harmonics stop at 0.45 of the rate, a little under the half where they would fold
            // back as false pitches.
            for (int h = 1; h * base < rate * 0.45; ++h) {
                double a = harmonic(t.wave, h, t.width);
                if (a == 0) continue;
                double over = h * base / t.bright;
                // A smooth low-pass: a partial at the bright frequency keeps 0.71 of its strength,
                // one an octave above it 0.24.
                a /= std::sqrt(1.0 + over * over * over * over);
                double freq = h * base;
                // For a loop of 4096 at 16730 Hz, 523.25 Hz makes 128.1 cycles; rounded to 128 it
                // becomes about 522.8 Hz and meets its own start at the loop point.
                if (loopLength) freq = std::round(freq * loopLength / rate) * rate / loopLength;
                // A partial lower than half a cycle per loop rounds to 0 and is dropped.
                if (freq <= 0) continue;
                // Damping grows with h - 1, so the fundamental is untouched and higher harmonics
                // die away sooner, as on a plucked string.
                partials.push_back({freq, a, loopLength ? 0.0 : t.damp * (h - 1)});  // a loop cannot fade
            }
        }
    }
    for (const Partial& part : partials) {
        double phase = 0;
        for (std::size_t i = 0; i < count; ++i) {
            double time = static_cast<double>(i) / rate;
            double value;
            if (loopLength) {
                // Exact whole cycles: the phase from the cycle count, not accumulated.
                double cycles = part.freq * loopLength / rate;
                value = std::sin(2 * kPi * std::fmod(cycles * static_cast<double>(i), double(loopLength)) / loopLength);
            } else {
                // Glide reaches its full number of semitones at the envelope's length. It and the
                // vibrato apply to one-shots alone, since a moving pitch would not fit whole
                // cycles into a loop.
                double semitones = t.glide * time / std::max(env.length, 1e-3) +
                                   t.vibratoCents / 100.0 * std::sin(2 * kPi * t.vibratoHz * time);
                double bend = std::pow(2.0, semitones / 12.0);
                value = std::sin(phase);
                // The phase is added up step by step because the frequency changes; computing it
                // from time * frequency would make it jump.
                phase += 2 * kPi * part.freq * bend / rate;
            }
            double damping = part.damp > 0 ? std::exp(-part.damp * time) : 1.0;
            // Adds to what is there, so partials and overlapping notes mix. Time counts from the
            // tone's own start, and from + count must not exceed out.size().
            out[from + i] += value * part.amp * damping * env.at(time);
        }
    }
}

// Returns the samples and sets loopStart and loopLength in samples, both 0 for a one-shot.
std::vector<double> renderTone(const Params& p, double rate, std::uint32_t& loopStart, std::uint32_t& loopLength) {
    bool looped = p.text("loop", "no") == "yes";
    ToneRecipe tone = toneRecipeOf(p);
    Envelope env = envelopeOf(p, looped);
    double f = pitchHz(p.text("sounds", "C5"));
    if (!looped) {
        auto count = static_cast<std::size_t>(env.length * rate);
        std::vector<double> out(count, 0.0);
        addTone(out, 0, count, rate, f, tone, env, 0);
        loopStart = loopLength = 0;
        return out;
    }
    // The loop: the wanted number of samples, then the settling part before
    // it in whole loops, so the envelope is flat when the loop begins.
    auto loop = static_cast<std::size_t>(p.real("loopLength", 4096, 64, 32768));
    // Rounded up to even because a module stores loops in 2-byte words.
    loop += loop % 2;
    double settle = env.attack + 4 * env.decay;  // within 2 % of the sustain level
    // With attack 0.002, decay 0.3 and a loop of 4096 at 16730 Hz, settling takes 1.202 s or 4.9
    // loops, so 5 loops, 20480 samples, come first.
    std::size_t before = static_cast<std::size_t>(std::ceil(settle * rate / loop)) * loop;
    while (before + loop + 2 > kMaxSampleBytes && before >= loop) before -= loop;
    // If settling part, loop and the two leading bytes exceed the limit, whole loops have been
    // taken off the front by now.
    std::vector<double> out(before + loop, 0.0);
    // A level of 1 throughout, so that addTone leaves the shaping to the loop below, which must
    // hold the repeated part perfectly steady.
    Envelope flat{1e-9, 1, 1, 1, 0};
    addTone(out, 0, out.size(), rate, f, tone, flat, loop);
    // The envelope runs over the settling part and holds at the sustain
    // level through the loop; the two meet where the decay has died away.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] *= i < before ? env.at(static_cast<double>(i) / rate) : env.sustain;
    // Counted from the start of this wave; synthesise moves it by the two bytes it puts in front.
    loopStart = static_cast<std::uint32_t>(before);
    loopLength = static_cast<std::uint32_t>(loop);
    return out;
}

// Simple filters for the noise parts of drums.
struct OnePole {
    double a, state = 0;
    // The coefficient is the share of the distance to the input covered in one sample: near 0 for
    // a low cutoff, 0.94 for a cutoff at 0.45 of the rate.
    OnePole(double cutoff, double rate) : a(1.0 - std::exp(-2 * kPi * cutoff / rate)) {}
    // Changes the state, and high() goes through it, so one object serves one signal and has to
    // see its samples in order.
    double low(double x) { return state += a * (x - state); }
    double high(double x) { return x - low(x); }
};

std::vector<double> renderDrum(const Params& p, double rate) {
    double length = p.real("length", 0.3, 0.01, 4);
    // bodyEnd defaults to body, which means no sweep; body 0 leaves out the tone.
    double body = p.real("body", 0, 0, 8000), bodyEnd = p.real("bodyEnd", body, 0, 8000);
    double drop = p.real("drop", 0.03, 0.001, 2), bodyDecay = p.real("bodyDecay", 0.15, 0.001, 4);
    double bodyLevel = p.real("bodyLevel", 1, 0, 4);
    double noise = p.real("noise", 0, 0, 4), noiseDecay = p.real("noiseDecay", 0.05, 0.001, 4);
    // The default follows the rate and is returned as it is, without the range test.
    double lowpass = p.real("lowpass", rate * 0.45, 20, 24000), highpass = p.real("highpass", 20, 1, 20000);
    double rattle = p.real("rattle", 0, 0, 1);  // noise gated at the body's rate: a buzz or a bonk
    // The slot is the default seed, so drums in different slots get different noise while a
    // rebuild gives the same bytes.
    Noise source(static_cast<std::uint32_t>(p.real("seed", p.instrument.slot, 0, 1e9)));
    // Two low-passes in a row give a steeper cut than one; each keeps its own state.
    OnePole lp(std::min(lowpass, rate * 0.45), rate), lp2(std::min(lowpass, rate * 0.45), rate), hp(highpass, rate);
    auto count = static_cast<std::size_t>(length * rate);
    std::vector<double> out(count);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / rate;
        // The pitch falls exponentially: from 200 to 50 Hz with drop 0.03, it is 50 + 150 / e,
        // about 105 Hz, after 0.03 s.
        double f = bodyEnd + (body - bodyEnd) * std::exp(-t / drop);
        phase += 2 * kPi * f / rate;
        double tone = body > 0 ? std::sin(phase) * bodyLevel * std::exp(-t / bodyDecay) : 0.0;
        double n = hp.high(lp2.low(lp.low(source.next())));
        // In the negative half of the body's cycle the noise drops to 1 - rattle. The gate follows
        // the phase, so it works even with bodyLevel 0.
        if (rattle > 0) n *= 1.0 - rattle + rattle * (std::sin(phase) > 0 ? 1.0 : 0.0);
        // The last 5 ms fade to zero and the first 0.5 ms rise from it, which avoids clicks at
        // both ends.
        double fade = std::min(1.0, (length - t) / 0.005);
        out[i] = (tone + n * noise * std::exp(-t / noiseDecay)) * fade * std::min(1.0, t / 0.0005);
    }
    return out;
}

// A voice: a buzzing source at a pitch that moves, through the formants
// of a vowel (additive: each harmonic weighted by the resonances).
std::vector<double> renderVoice(const Params& p, double rate) {
    double length = p.real("length", 0.6, 0.05, 4);
    double f0 = pitchHz(p.text("sounds", "A3")), glide = p.real("glide", 0, -24, 24);
    double vib = p.real("vibrato", 30, 0, 400), vibHz = p.real("vibratoRate", 6, 0.1, 40);
    double bleat = p.real("bleat", 0, 0, 1), bleatHz = p.real("bleatRate", 18, 1, 60);
    std::string vowel = p.text("vowel", "a");
    struct Formant {
        double f, width, gain;
    };
    std::vector<Formant> formants;
    if (vowel == "a")
        formants = {{800, 90, 1}, {1200, 110, 0.6}, {2500, 160, 0.25}};
    else if (vowel == "e")
        formants = {{450, 80, 1}, {1900, 120, 0.5}, {2600, 160, 0.3}};
    else if (vowel == "ae")
        formants = {{660, 90, 1}, {1700, 120, 0.55}, {2400, 160, 0.25}};
    else if (vowel == "o")
        formants = {{500, 80, 1}, {850, 90, 0.5}, {2500, 160, 0.15}};
    else if (vowel == "u")
        formants = {{320, 70, 1}, {800, 90, 0.3}, {2300, 160, 0.1}};
    else
        throw SongError{p.instrument.line, "unknown vowel \"" + vowel + "\""};
    Envelope env = envelopeOf(p, false);
    // The length read above, with the voice's own default, replaces the one from envelopeOf, so
    // the release falls at the true end.
    env.length = length;
    auto count = static_cast<std::size_t>(length * rate);
    std::vector<double> out(count, 0.0);
    // One running phase per harmonic, indexed by h; the h < 64 limit below keeps the index inside.
    std::vector<double> phases(64, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / rate;
        // Glide is in semitones over the whole length and vibrato in cents, hence the division by
        // 100 before both are turned into octaves.
        double f = f0 * std::pow(2.0, (glide * t / length + vib / 100.0 * std::sin(2 * kPi * vibHz * t)) / 12.0);
        double v = 0;
        for (int h = 1; h < 64 && h * f < rate * 0.45; ++h) {
            double hf = h * f, weight = 0;
            for (const Formant& fm : formants) {
                double d = (hf - fm.f) / fm.width;
                // A resonance gives its full gain at the centre and half of it one width away. The
                // formants stay put while the pitch moves, which keeps the vowel recognisable.
                weight += fm.gain / (1.0 + d * d);
            }
            phases[h] += 2 * kPi * hf / rate;
            v += std::sin(phases[h]) * weight / std::sqrt(double(h));
        }
        // The level swings between 1 and 1 - bleat: 0.4 moves it between 1 and 0.6.
        double tremolo = 1.0 - bleat * 0.5 * (1.0 + std::sin(2 * kPi * bleatHz * t));
        out[i] = v * tremolo * env.at(t);
    }
    return out;
}

// Several notes in one sample: "C5/0.1 E5/0.1 G5/0.3", each note starting
// when the one before it ends, each with the tone's envelope.
std::vector<double> renderJingle(const Params& p, double rate) {
    // Pitch comes from the notes, so the recipe's chord, detune and glide apply to each of them
    // alike.
    ToneRecipe tone = toneRecipeOf(p);
    Envelope env = envelopeOf(p, false);
    double ring = p.real("ring", 0.25, 0.01, 4);
    std::stringstream list(p.text("notes", ""));
    std::string item;
    struct Note {
        double hz, start, length;
    };
    std::vector<Note> notes;
    double at = 0;
    while (list >> item) {
        auto slash = item.find('/');
        if (slash == std::string::npos) throw SongError{p.instrument.line, "a jingle note is PITCH/SECONDS: " + item};
        double length = std::strtod(item.c_str() + slash + 1, nullptr);
        if (!(length > 0 && length < 4)) throw SongError{p.instrument.line, "bad note length in " + item};
        std::string pitch = item.substr(0, slash);
        // A rest makes no note but still moves the time on. A list of rests alone is refused
        // below.
        if (pitch != "rest") notes.push_back({pitchHz(pitch), at, length});
        at += length;
    }
    if (notes.empty()) throw SongError{p.instrument.line, "a jingle needs notes=..."};
    // "C5/0.1 E5/0.1 G5/0.3" starts its notes at 0, 0.1 and 0.2 s; with ring 0.25 the sample lasts
    // 0.75 s.
    auto count = static_cast<std::size_t>((at + ring) * rate);
    std::vector<double> out(count, 0.0);
    for (const Note& n : notes) {
        Envelope e = env;
        // A note sounds on for the ring time under the notes that follow, so C5 above lasts 0.35
        // s.
        e.length = n.length + ring;
        auto from = static_cast<std::size_t>(n.start * rate);
        // Start and length are rounded down separately, so the size is capped to stay inside the
        // buffer.
        std::size_t size = std::min(count - from, static_cast<std::size_t>(e.length * rate));
        addTone(out, from, size, rate, n.hz, tone, e, 0);
    }
    return out;
}

}  // namespace

// Period 214, the note C-3, gives about 16730 Hz; period 0 gives 0 instead of a division by zero.
double rateOfPeriod(std::uint16_t period) { return period ? kRateTimesPeriod / period : 0.0; }

// Accepts a note name with one octave digit, or a plain frequency between 10 and 20000 Hz. These
// names have no dash, unlike those periodOf takes.
double pitchHz(const std::string& text) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int n = 11; n >= 0; --n) {
        std::string name = names[n];
        // The length has to match exactly, so "C#5" is not mistaken for a "C".
        if (text.size() == name.size() + 1 && text.compare(0, name.size(), name) == 0 && std::isdigit(text.back())) {
            int octave = text.back() - '0';
            // Semitones are counted from A4: C5 is 12 * 1 + 0 - 9 = 3 above it, about 523.25 Hz.
            return 440.0 * std::pow(2.0, (12 * (octave - 4) + n - 9) / 12.0);
        }
    }
    char* end = nullptr;
    double hz = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end || !(hz > 10 && hz < 20000)) throw SongError{0, "not a pitch: \"" + text + "\""};
    return hz;
}

SampleData synthesise(const Instrument& instrument) {
    Params p{instrument, {}};
    SampleData sample;
    std::uint32_t loopStart = 0, loopLength = 0;
    std::vector<double> wave;
    try {
        double rate = renderRate(p);
        sample.rate = rate;
        sample.volume = static_cast<std::uint8_t>(p.real("volume", 64, 0, 64));
        if (instrument.kind == "tone")
            wave = renderTone(p, rate, loopStart, loopLength);
        else if (instrument.kind == "drum")
            wave = renderDrum(p, rate);
        else if (instrument.kind == "voice")
            wave = renderVoice(p, rate);
        else if (instrument.kind == "jingle")
            wave = renderJingle(p, rate);
        else
            throw SongError{instrument.line, "unknown instrument kind \"" + instrument.kind + "\""};
        double level = p.real("level", 1, 0.05, 1);
        // Has to follow the renderer and the level lookup, since by then every key that applies
        // has been read.
        p.checkAllUsed();
        // Normalised to the loudest value the byte holds, scaled by level.
        double peak = 0;
        for (double v : wave) peak = std::max(peak, std::abs(v));
        // A silent wave has peak 0 and stays silent rather than being divided by it.
        double scale = peak > 0 ? 127.0 * level / peak : 0.0;
        std::size_t bytes = wave.size() + 2;
        if (loopLength == 0 && bytes > kMaxSampleBytes) bytes = kMaxSampleBytes;  // a one-shot is cut, faded below
        // One-shots were shortened just above, so this can stop only a looped sample, whose end
        // cannot be cut without breaking the loop.
        if (bytes > kMaxSampleBytes) throw SongError{instrument.line, "the sample is longer than 65,534 bytes"};
        // Two zero bytes lead the sample. writeMod gives a one-shot a loop of one word at offset
        // 0, and these bytes make that word silent.
        sample.bytes.assign(2, 0);
        for (std::size_t i = 0; i + 2 < bytes; ++i) {
            double v = wave[i] * scale;
            // The last 64 samples of a one-shot fall in steps from their full level to 1/64, so a
            // cut end does not click.
            if (loopLength == 0 && bytes - 2 - i < 64) v *= static_cast<double>(bytes - 2 - i) / 64.0;
            sample.bytes.push_back(static_cast<std::int8_t>(std::clamp(std::lround(v), -127L, 127L)));
        }
        // writeMod stores the length in words, so an odd one-shot gets one more zero. A looped
        // sample is even already, being made of whole even loops and the two leading bytes.
        if (sample.bytes.size() % 2) sample.bytes.push_back(0);
        // Moved by the two leading bytes, which keeps it even as well.
        sample.loopStart = loopLength ? loopStart + 2 : 0;
        sample.loopLength = loopLength;
    } catch (SongError& e) {
        if (e.line == 0) e.line = instrument.line;
        throw;
    }
    return sample;
}

}  // namespace modgen
