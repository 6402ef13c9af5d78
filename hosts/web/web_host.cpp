#include "hosts/web/web_host.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>

#include "hosts/session/recording_text.h"
#include "hosts/web/web_ghost.h"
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
static_assert(offsetof(PlumpedalViewerCommand, kind) == 0 && offsetof(PlumpedalViewerCommand, value) == 8);

namespace {

void writeLines(hosts::session::OutputFile& file, const std::string& lines) {
    file.write(std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
}

}  // namespace

WebHost::WebHost(const hosts::session::Recording* watch, const hosts::viewer::ViewerStart& start)
    : sound_(std::nullopt), watch_(watch) {
    if (watch_) {
        // Watching writes nothing.
        input_.play(watch_->events);
        viewer_.begin(*watch_, start);
    } else {
        // Opened before the program starts, as every host opens its outputs.
        record_ = std::make_unique<hosts::session::OutputFile>(kRecordingFile);
    }
    painting = this;
}

WebHost::~WebHost() {
    paintAll();
    painting = nullptr;
    plumpedal_page_release_pixels();
}

void WebHost::startClock(const hosts::session::Start& start) {
    if (record_) writeLines(*record_, hosts::session::startLines(start));
    filesWritten_ = platform::dos::dosState.filesWritten;
    restartPace();
}

void WebHost::finishSession(std::optional<int> exitCode) {
    if (sessionOver_) return;
    renderSound();  // the card's output up to the end
    sessionOver_ = true;
    present(retracesBegun());  // what the program left on the screen
    paintAll();
    if (watch_) return;
    keepHiScores();
    writeLines(*record_, hosts::session::resultLines(hosts::session::resultsOfSession(exitCode, sound_.hash())));
    record_->commit();
    record_.reset();
    sound_.finish();
}

void WebHost::restartPace() {
    wallMs_ = plumpedal_page_now();
    wallTime_ = now();
    if (watch_) {
        soundBase_ = framesSent_;
        programBase_ = platform::framesBefore(now());
    }
}

double WebHost::waitBefore(ProgramTime t) {
    // Watching, at the viewer's speed: the sound's clock at 1x only.
    double speed = watch_ ? viewer_.speed() : 1;
    double played = !watch_ || viewer_.soundOn() ? plumpedal_page_sound_played() : -1;
    if (played >= 0) {
        // The worklet's played frames are the clock; should it stop, the
        // page's clock goes on from here.
        auto drained = static_cast<std::uint64_t>(played);
        drained = drained > soundBase_ ? drained - soundBase_ : 0;
        wallMs_ = plumpedal_page_now();
        wallTime_ = (programBase_ + drained) * platform::kTimePerSample;
        std::uint64_t frames = platform::framesBefore(t);
        frames = frames > programBase_ ? frames - programBase_ : 0;
        if (frames <= drained + kBufferedFrames) return 0;
        return static_cast<double>(frames - drained - (kBufferedFrames - kRefillFrames)) * 1000.0 /
               platform::kSampleRate;
    }
    double nowMs = plumpedal_page_now();
    double elapsed = std::max(0.0, nowMs - wallMs_) * speed;
    auto reached = wallTime_ + static_cast<ProgramTime>(elapsed * (platform::kTimePerSecond / 1000));
    if (reached > t + kMostBehind) {
        wallMs_ = nowMs;
        wallTime_ = reached = t + kMostBehind;
    }
    if (t <= reached) return 0;
    return static_cast<double>(t - reached) * 1000.0 / static_cast<double>(platform::kTimePerSecond) / speed +
           static_cast<double>(kRefillFrames) * 1000.0 / platform::kSampleRate;
}

void WebHost::beforeAdvance(ProgramTime t) {
    for (;;) {
        if (plumpedal_page_paused() && !input_.ending()) holdWhilePaused();
        if (watch_) {
            if (stopWatching_) throw SessionStopped{};
            if (viewer_.restart) throw hosts::viewer::ViewerRestart{*viewer_.restart};
            if (viewer_.repace) {
                viewer_.repace = false;
                restartPace();
            }
        }
        double wait = watch_ && viewerUnpaced() ? 0 : waitBefore(t);
        if (wait <= 0 && plumpedal_page_now() - handedBackMs_ < kLongestRunMs) return;
        // The page hears the player only while the program waits; a key
        // cuts the wait short.
        waitOnPage(std::max(0.0, wait));
        if (watch_) {
            pumpViewer();
            if (viewer_.target) reportViewer(retracesBegun(), false);  // how far the seek has come
        } else {
            pump();
        }
    }
}

void WebHost::holdWhilePaused() {
    // Program time stands: no interrupt, no sound rendered, no key handed
    // over. The page shows that it is paused.
    while (plumpedal_page_paused() && !input_.ending()) {
        waitOnPage(20);
        if (watch_)
            pumpViewer();
        else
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
        if (down) pageGhostKey(in.code, shownRetrace_);  // and the key goes to the game as well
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
    if (input_.deliverNext([&](const std::string& line) {
            if (!watch_ && record_) writeLines(*record_, line);
        }))
        return;
    if (watch_) throw RecordingEnded{};
    throw SessionStopped{};
}

void WebHost::soundOut(const std::int16_t* frames, std::size_t count) {
    if (sessionOver_) return;
    if (!watch_) sound_.add(frames, count);
    if (watch_ && !viewer_.soundOn()) return;  // sound at 1x only
    framesSent_ += count;
    plumpedal_page_sound(frames, static_cast<int>(count));
}

void WebHost::retraceBegins(std::uint64_t n) {
    if (onRetrace) onRetrace(n);
    plumpedal_page_retrace(static_cast<double>(n));
    if (watch_) return viewerRetrace(n);
    present(n);
    keepHiScores();
    // The program looks at the keyboard when its wait for this retrace
    // ends: what the player did up to now is handed over before that.
    pump();
}

// Watching, the program's table is the recording's own, in its own folder.
void WebHost::sharedUpdateBegins() {
    if (!watch_) plumpedal_page_refresh_hiscores();
}

void WebHost::sharedUpdateEnds() { keepHiScores(); }

// Watching, the recording types the line.
void WebHost::lineInputBegins(std::size_t maxLength) {
    if (!watch_) plumpedal_page_line_input(static_cast<int>(std::min<std::size_t>(maxLength, 1024)));
}

void WebHost::lineInputEnds() {
    if (!watch_) plumpedal_page_line_input(-1);
}

void WebHost::keepHiScores() {
    if (watch_) return;
    // When the program has written a file, once every file is closed again.
    const auto& dos = platform::dos::dosState;
    if (dos.filesWritten == filesWritten_) return;
    if (std::any_of(std::begin(dos.open), std::end(dos.open), [](bool open) { return open; })) return;
    filesWritten_ = dos.filesWritten;
    plumpedal_page_keep_hiscores();
}

WebHost* WebHost::painting = nullptr;

void WebHost::waitOnPage(double ms) {
    plumpedal_page_wait(ms);
    handedBackMs_ = plumpedal_page_now();
    waiting_.turnBegins();
}

std::pair<int, int> WebHost::canvasSize() const {
    int w = 0, h = 0;
    plumpedal_page_canvas_size(&w, &h);
    return {std::clamp(w, 1, 4096), std::clamp(h, 1, 4096)};  // the page keeps to this as well
}

void WebHost::present(std::uint64_t retrace) {
    platform::DisplayCapture capture = platform::captureDisplay(retrace);
    drawPageGhost(capture, retrace);  // over the host's copy alone
    shownRetrace_ = retrace;
    auto [w, h] = canvasSize();
    // An unchanged picture on an unchanged canvas is left as it is: the
    // latest waiting, made for a canvas of this size, or else the one shown.
    if (const platform::DisplayCapture* latest = waiting_.latest()) {
        if (*latest == capture && w == madeW_ && h == madeH_) return;
    } else if (shownValid_ && shown_ == capture && w == canvasW_ && h == canvasH_) {
        return;
    }
    madeW_ = w;
    madeH_ = h;
    double speed = !watch_ ? 1 : viewerUnpaced() ? 0 : viewer_.speed();
    waiting_.add(std::move(capture), retrace, now(), plumpedal_page_now(), speed);
    plumpedal_page_picture_waiting();
}

double WebHost::paint(double nowMs, double aheadMs) {
    if (auto picture = waiting_.take(nowMs, aheadMs)) draw(*picture);
    return waiting_.nextDueMs();
}

void WebHost::paintAll() {
    if (auto picture = waiting_.takeLatest()) draw(*picture);
}

void WebHost::draw(WaitingPicture& picture) {
    auto [w, h] = canvasSize();
    bool sameCanvas = w == canvasW_ && h == canvasH_;
    if (sameCanvas && shownValid_ && picture.capture == shown_) return;
    if (!sameCanvas) {
        plumpedal_page_release_pixels();  // before they move
        canvas_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
        canvasW_ = w;
        canvasH_ = h;
    }
    // Little-endian RGBA, as the canvas takes it.
    constexpr hosts::screen::PixelFormat kRgba{0, 8, 16, 0xFF000000u};
    hosts::screen::Drawn drawn = enlarger_.draw(picture.capture, sameCanvas && shownValid_ ? &shown_ : nullptr,
                                                hosts::screen::ScaleMode::Sharp, {canvas_.data(), w, w, h}, kRgba);
    int top = drawn.whole ? 0 : h, bottom = drawn.whole ? h : 0;
    for (const auto& rows : drawn.rows) {
        top = std::min(top, rows.y);
        bottom = std::max(bottom, rows.y + rows.h);
    }
    shown_ = std::move(picture.capture);
    shownValid_ = true;
    if (top < bottom)
        plumpedal_page_present(reinterpret_cast<const std::uint8_t*>(canvas_.data()), w, h,
                               static_cast<double>(picture.retrace), top, bottom);
}

}  // namespace hosts::web

// The page's paint (page.js), while the program waits.
extern "C" EMSCRIPTEN_KEEPALIVE double plumpedal_paint(double nowMs, double aheadMs) {
    auto* host = hosts::web::WebHost::painting;
    return host ? host->paint(nowMs, aheadMs) : -1;
}

// The page's text field (page.js) asks what the game can type.
extern "C" EMSCRIPTEN_KEEPALIVE int plumpedal_code_page_byte(int codePoint) {
    return codePoint < 0 ? -1 : platform::cp865Byte(static_cast<char32_t>(codePoint));
}
