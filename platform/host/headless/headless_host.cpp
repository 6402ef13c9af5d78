/*
 * Carries the run forward on a virtual clock. advanceTo goes from one due event to the next; each
 * retrace takes its captures, delivers its scripted keys and may end the run by throwing RunCut.
 * renderSound brings the card's output up to the clock, in pieces, and adds it to the WAV output
 * when one was asked for. now_ is quiet.now under another name, so moving one moves the other.
 * finish belongs after the run, also after a RunCut: it writes the end captures, renders the
 * remaining sound and completes the WAV header.
 */
#include "platform/host/headless/headless_host.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "platform/display.h"
#include "platform/gus.h"
#include "platform/keyboard.h"
#include "platform/timer.h"

namespace headless {

using platform::ProgramTime;
namespace keyboard = platform::keyboard;
namespace timer = platform::timer;

namespace {

// Takes the low byte first, whatever the machine's own byte order: 0x1234 in 2 bytes gives 34 12.
void putLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> wavHeader(std::uint64_t frames) {
    // A frame is 4 bytes, two channels of 16 bits. The cap keeps 36 + data within the 32-bit size
    // field on very long runs.
    std::uint32_t data = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames * 4, 0xFFFFFFFF - 36));
    std::vector<std::uint8_t> h;
    for (char c : std::string_view("RIFF")) h.push_back(static_cast<std::uint8_t>(c));
    // This size counts what follows the first 8 bytes: the other 36 of the 44-byte header, and the
    // data. One second of sound, 44,100 frames, gives 176,400 + 36 = 176,436.
    putLe(h, 36 + data, 4);
    for (char c : std::string_view("WAVEfmt ")) h.push_back(static_cast<std::uint8_t>(c));
    putLe(h, 16, 4);
    putLe(h, 1, 2);  // PCM
    putLe(h, 2, 2);  // stereo
    putLe(h, platform::kSampleRate, 4);
    putLe(h, platform::kSampleRate * 4, 4);
    putLe(h, 4, 2);
    putLe(h, 16, 2);
    for (char c : std::string_view("data")) h.push_back(static_cast<std::uint8_t>(c));
    putLe(h, data, 4);
    return h;
}

// Samples with a start time before t.
std::uint64_t samplesBefore(ProgramTime t) {
    // Rounds up, since sample k starts at k x kTimePerSample: t = 0 gives 0, t = 1 gives 1, t =
    // kTimePerSample still gives 1, and one unit later gives 2.
    return (t + platform::kTimePerSample - 1) / platform::kTimePerSample;
}

}  // namespace

// options_ is a reference, so the caller's Options must outlive the host. Captures marked kAtEnd
// are left out of captures_, as finish takes them from the options.
HeadlessHost::HeadlessHost(const Options& options, std::vector<ScriptEvent> script)
    : options_(options), script_(std::move(script)) {
    interruptsFromAnotherThread = false;  // they come from advanceTo, in the program's flow
    quiet.soundRendered = 0;
    for (const auto& c : options.captures)
        if (c.retrace != kAtEnd) captures_.push_back(c);
    // beginRetrace walks the list once, front to back, so it must be in retrace order. The stable
    // sort keeps captures of the same retrace in the order they were given.
    std::stable_sort(captures_.begin(), captures_.end(),
                     [](const Capture& a, const Capture& b) { return a.retrace < b.retrace; });
    if (options.wav) {
        wav_ = std::make_unique<OutputFile>(*options.wav);
        // The length is not known yet, so a header for zero frames holds the place until finish.
        wav_->write(wavHeader(0));
    }
}

void HeadlessHost::advanceTo(ProgramTime t) {
    quiet.until = 0;  // while events are handled, every step comes this way
    // One event at a time, the earliest first; an interrupt handler may let
    // time pass itself, so everything is looked at afresh each turn.
    for (;;) {
        ProgramTime retrace = platform::retraceStart(retracesBegun_ + 1);
        ProgramTime irq = timer::nextTimerInterrupt();
        ProgramTime repeat = keyboard::nextRepeat();
        ProgramTime next = std::min({retrace, irq, repeat});
        // An event due exactly at t is still handled; only later ones wait.
        if (next > t) break;
        // A handler that let time pass may leave the next event overdue. It is then handled at the
        // present time, as the clock must not run back.
        if (next > now_) now_ = next;
        if (next == retrace) {
            // Counted before the call, so that the next turn looks for the following retrace. When
            // events fall at one time, the retrace goes first and the others are found again on
            // later turns.
            beginRetrace(++retracesBegun_);
        } else if (next == irq) {
            timer::timerFired();
        } else {
            keyboard::repeatFired();
        }
    }
    if (t > now_) now_ = t;
    renderSound();
    // Until the next event, time may pass without coming here; the card's
    // output follows when it is next changed (catchUpSound) or time is next
    // let run here.
    quiet.until = std::min({platform::retraceStart(retracesBegun_ + 1), timer::nextTimerInterrupt(),
                            keyboard::nextRepeat()});
}

std::uint64_t HeadlessHost::samplesPlayed() const { return samplesBefore(now_); }

void HeadlessHost::renderSound() {
    std::uint64_t target = samplesBefore(now_);
    // The card plays on whether or not anyone records it.
    std::int16_t buffer[2 * 1024];
    // The min makes the difference 0 instead of wrapping round when nothing is owed. 2,500 frames
    // go out as 1,024, 1,024 and 452.
    for (std::uint64_t frames = target - std::min(target, samplesRendered_); frames > 0;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, 1024));
        platform::gus::render(buffer, n);
        if (wav_) {
            if constexpr (std::endian::native == std::endian::little) {
                wav_->write(std::span(reinterpret_cast<const std::uint8_t*>(buffer), 4 * n));
            } else {
                std::uint8_t bytes[4 * 1024];
                for (std::size_t i = 0; i < 2 * n; ++i) {
                    bytes[2 * i] = static_cast<std::uint8_t>(buffer[i]);
                    bytes[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(buffer[i]) >> 8);
                }
                wav_->write(std::span(bytes, 4 * n));
            }
        }
        frames -= n;
    }
    samplesRendered_ = std::max(samplesRendered_, target);
    // This can lie ahead of now_: at now_ = 1 one frame is rendered and it becomes 1,193,182, and
    // the next frame falls due only once the clock has passed that.
    quiet.soundRendered = samplesRendered_ * platform::kTimePerSample;
}

void HeadlessHost::capture(const Capture& c, std::uint64_t retrace) {
    platform::DisplayCapture shown = platform::captureDisplay(retrace);
    if (c.png) {
        writePng(c.file, platform::renderDisplay(shown));
    } else {
        writeDump(c.file, shown);
    }
}

void HeadlessHost::beginRetrace(std::uint64_t n) {
    // Captures come before the keys of the same retrace. Both loops stop at the first later entry,
    // so script_ must be in retrace order too.
    while (nextCapture_ < captures_.size() && captures_[nextCapture_].retrace <= n)
        capture(captures_[nextCapture_++], n);
    while (nextEvent_ < script_.size() && script_[nextEvent_].retrace <= n) {
        const ScriptEvent& e = script_[nextEvent_++];
        if (e.press) {
            keyboard::keyPressed(e.key, now_);
        } else {
            keyboard::keyReleased(e.key);
        }
    }
    // Thrown last, so the final retrace still gets its captures and keys. The one-hour limit,
    // 252,000 retraces, counts only when no end was given.
    if (options_.until && n >= *options_.until) throw RunCut{false};
    if (!options_.until && n >= kOneHourOfRetraces) throw RunCut{true};
}

void HeadlessHost::finish() {
    for (const auto& c : options_.captures)
        if (c.retrace == kAtEnd) capture(c, retracesBegun_);
    for (std::size_t i = nextCapture_; i < captures_.size(); ++i)
        std::fprintf(stderr, "plumpedal-headless: the run ended before retrace %llu, \"%s\" was not written\n",
                     static_cast<unsigned long long>(captures_[i].retrace), captures_[i].file.c_str());
    // A RunCut leaves advanceTo before it renders, so the sound up to the last retrace may still
    // be owed here.
    renderSound();
    if (wav_) {
        wav_->seek(0);
        // Only an output that can seek gets the true length; others keep the header for zero
        // frames.
        if (wav_->seekable()) wav_->write(wavHeader(samplesRendered_));
        wav_->commit();
        wav_.reset();
    }
}

}  // namespace headless
