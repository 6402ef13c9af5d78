#include "hosts/web/web_host.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

#include "hosts/web/web_keys.h"
#include "hosts/web/web_page.h"
#include "platform/cp865.h"
#include "platform/dos.h"
#include "platform/keyboard.h"

namespace hosts::web {

using hosts::session::TimedEvent;
using platform::ProgramTime;
namespace kb = platform::keyboard;

// library.js writes the input at these offsets.
static_assert(offsetof(PlumpedalPageInput, kind) == 0 && offsetof(PlumpedalPageInput, ms) == 8 &&
              offsetof(PlumpedalPageInput, code) == 16 && offsetof(PlumpedalPageInput, text) == 48 &&
              offsetof(PlumpedalPageInput, ctrlOrAlt) == 64);

namespace {

void writeLines(hosts::session::OutputFile& file, const std::string& lines) {
    file.write(std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
}

}  // namespace

WebHost::WebHost() : sound_(std::nullopt) {
    // Opened before the program starts, as every host opens its outputs.
    record_ = std::make_unique<hosts::session::OutputFile>(kRecordingFile);
}

void WebHost::startClock(const hosts::session::Start& start) {
    writeLines(*record_, hosts::session::startLines(start));
    filesWritten_ = platform::dos::dosState.filesWritten;
    restartPace();
}

void WebHost::finishSession(std::optional<int> exitCode) {
    if (sessionOver_) return;
    renderSound();  // the card's output up to the end
    sessionOver_ = true;
    present(retracesBegun());  // what the program left on the screen
    keepHiScores();
    writeLines(*record_, hosts::session::resultLines(hosts::session::resultsOfSession(exitCode, sound_.hash())));
    record_->commit();
    record_.reset();
    sound_.finish();
}

void WebHost::restartPace() {
    wallMs_ = plumpedal_page_now();
    wallTime_ = now();
}

double WebHost::waitBefore(ProgramTime t) {
    double played = plumpedal_page_sound_played();
    if (played >= 0) {
        // The worklet's played frames are the clock; should it stop, the
        // page's clock goes on from here.
        auto drained = static_cast<std::uint64_t>(played);
        wallMs_ = plumpedal_page_now();
        wallTime_ = drained * platform::kTimePerSample;
        std::uint64_t frames = platform::framesBefore(t);
        if (frames <= drained + kBufferedFrames) return 0;
        return static_cast<double>(frames - drained - (kBufferedFrames - kRefillFrames)) * 1000.0 /
               platform::kSampleRate;
    }
    double nowMs = plumpedal_page_now();
    double elapsed = std::max(0.0, nowMs - wallMs_);
    auto reached = wallTime_ + static_cast<ProgramTime>(elapsed * (platform::kTimePerSecond / 1000));
    if (reached > t + kMostBehind) {
        wallMs_ = nowMs;
        wallTime_ = reached = t + kMostBehind;
    }
    if (t <= reached) return 0;
    return static_cast<double>(t - reached) * 1000.0 / static_cast<double>(platform::kTimePerSecond) +
           static_cast<double>(kRefillFrames) * 1000.0 / platform::kSampleRate;
}

void WebHost::beforeAdvance(ProgramTime t) {
    for (;;) {
        if (plumpedal_page_paused() && !input_.ending()) holdWhilePaused();
        double wait = waitBefore(t);
        if (wait <= 0 && plumpedal_page_now() - handedBackMs_ < kLongestRunMs) return;
        // The page hears the player only while the program waits; a key
        // cuts the wait short.
        plumpedal_page_wait(std::max(0.0, wait));
        handedBackMs_ = plumpedal_page_now();
        pump();
    }
}

void WebHost::holdWhilePaused() {
    // Program time stands: no interrupt, no sound rendered, no key handed
    // over. The page shows that it is paused.
    while (plumpedal_page_paused() && !input_.ending()) {
        plumpedal_page_wait(20);
        handedBackMs_ = plumpedal_page_now();
        pump();
    }
    // The outside world has gone on meanwhile: the pace starts afresh here.
    restartPace();
}

void WebHost::pump() {
    input_.newBatch();
    PlumpedalPageInput in{};
    while (int kind = plumpedal_page_input(&in)) {
        auto ms = static_cast<std::uint64_t>(std::max(0.0, in.ms));
        if (kind == PlumpedalInputEnd) {
            input_.schedule({session::TimedEvent::Kind::End}, ms, now());
            continue;
        }
        in.code[sizeof in.code - 1] = 0;
        in.text[sizeof in.text - 1] = 0;
        PcKey pc = pcKeyForCode(in.code);
        if (pc.key.scanCode == 0) continue;
        bool down = kind == PlumpedalInputKeyDown;
        session::TimedEvent event{down ? session::TimedEvent::Kind::Press : session::TimedEvent::Kind::Release};
        event.key = pc.key;
        std::string text = down && pc.typesText && !in.ctrlOrAlt ? platform::utf8ToCp865(in.text) : std::string();
        // The character comes from the player's layout, as typed text after its key.
        if (!text.empty()) event.key.textFollows = true;
        input_.schedule(event, ms, now());
        for (char c : text) {
            session::TimedEvent typed{session::TimedEvent::Kind::Typed};
            typed.character = static_cast<std::uint8_t>(c);
            typed.scanCode = pc.key.scanCode;
            input_.schedule(typed, ms, now());
        }
    }
}

void WebHost::deliverInput() {
    session::TimedEvent e = input_.pop();
    hosts::session::deliverEvent(e);
    if (record_) writeLines(*record_, hosts::session::eventLine(e));
    if (e.kind == session::TimedEvent::Kind::End) throw SessionStopped{};
}

void WebHost::soundOut(const std::int16_t* frames, std::size_t count) {
    if (sessionOver_) return;
    sound_.add(frames, count);
    plumpedal_page_sound(frames, static_cast<int>(count));
}

void WebHost::retraceBegins(std::uint64_t n) {
    plumpedal_page_retrace(static_cast<double>(n));
    present(n);
    keepHiScores();
    // The program looks at the keyboard when its wait for this retrace
    // ends: what the player did up to now is handed over before that.
    pump();
}

void WebHost::sharedUpdateBegins() { plumpedal_page_refresh_hiscores(); }

void WebHost::sharedUpdateEnds() { keepHiScores(); }

void WebHost::keepHiScores() {
    // When the program has written a file, once every file is closed again.
    const auto& dos = platform::dos::dosState;
    if (dos.filesWritten == filesWritten_) return;
    if (std::any_of(std::begin(dos.open), std::end(dos.open), [](bool open) { return open; })) return;
    filesWritten_ = dos.filesWritten;
    plumpedal_page_keep_hiscores();
}

void WebHost::present(std::uint64_t retrace) {
    platform::DisplayCapture capture = platform::captureDisplay(retrace);
    int w = 0, h = 0;
    plumpedal_page_canvas_size(&w, &h);
    w = std::clamp(w, 1, 4096);  // the page keeps to this as well
    h = std::clamp(h, 1, 4096);
    bool sameCanvas = w == canvasW_ && h == canvasH_;
    // An unchanged picture on an unchanged canvas is left as it is shown.
    if (sameCanvas && shownValid_ && capture == shown_) return;
    if (!sameCanvas) {
        canvas_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        canvasW_ = w;
        canvasH_ = h;
    }
    // Little-endian RGBA, as the canvas takes it.
    constexpr hosts::screen::PixelFormat kRgba{0, 8, 16, 0xFF000000u};
    hosts::screen::Drawn drawn = enlarger_.draw(capture, sameCanvas && shownValid_ ? &shown_ : nullptr,
                                                hosts::screen::ScaleMode::Sharp, {canvas_.data(), w, w, h}, kRgba);
    int top = drawn.whole ? 0 : h, bottom = drawn.whole ? h : 0;
    for (const auto& rows : drawn.rows) {
        top = std::min(top, rows.y);
        bottom = std::max(bottom, rows.y + rows.h);
    }
    shown_ = std::move(capture);
    shownValid_ = true;
    if (top < bottom)
        plumpedal_page_present(reinterpret_cast<const std::uint8_t*>(canvas_.data()), w, h,
                               static_cast<double>(retrace), top, bottom);
}

}  // namespace hosts::web
