#include "hosts/window/sdl_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "hosts/session/recording_text.h"
#include "hosts/session/stop_signals.h"
#include "hosts/speakers/audio_render.h"

namespace hosts::window {

void catchStopSignals() {
    // SDL's own handlers know only SIGINT and SIGTERM, and turn them into a
    // quit event the program may not be looking for yet; one flag for all
    // three, heard at the next look at the window's events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    session::catchStopSignals(false);
}

SdlHost::SdlHost(const Settings& settings)
    : settings_(settings), start_(std::chrono::steady_clock::now()), pacing_(nullptr, 0), sound_(settings.wav) {
    scale_ = settings.scale;
    volume_ = std::clamp(settings.volume, 0, 100);
    bound_.assign(SDL_NUM_SCANCODES, 0);
    for (auto [from, to] : settings.bindings)
        if (from > 0 && from < SDL_NUM_SCANCODES) bound_[static_cast<std::size_t>(from)] = to;
    measureLatency_ = std::getenv("PLUMPEDAL_LATENCY") != nullptr;
    openWindow();
    openSound();
    if (settings.play) {
        playback_ = true;
        input_.play(settings.play->events);
        viewer_.begin(*settings.play, settings.viewer);
    }
    // Both are opened before the program starts, so that a file that cannot
    // be written is said at once, not after the session.
    if (settings.record) record_ = std::make_unique<hosts::session::OutputFile>(*settings.record);
    if (!settings.startNote.empty()) {
        showShortNote(settings.startNote);
        shortNoteUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    }
}

void SdlHost::showNote(std::string text, int seconds) {
    showShortNote(std::move(text));
    shortNoteUntil_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

void SdlHost::startClock(const hosts::session::Start& start) {
    writeRecording(hosts::session::startLines(start));
    repace();
    if (audio_) SDL_PauseAudioDevice(audio_, 0);
}

void SdlHost::finishSession(std::optional<int> exitCode) {
    if (sessionOver_) return;
    renderSound();  // the card's output up to the end
    sessionOver_ = true;
    ring_.stopCounting();
    if (!playback_)
        writeRecording(hosts::session::resultLines(hosts::session::resultsOfSession(exitCode, sound_.hash())));
    if (record_) {
        record_->commit();
        record_.reset();
    }
    sound_.finish();
    writeLastPicture();
}

void SdlHost::writeRecording(const std::string& lines) {
    if (playback_) return;
    recordingText_ += lines;
    if (record_) record_->write(std::span(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
}

SdlHost::~SdlHost() {
    if (audio_) SDL_CloseAudioDevice(audio_);  // returns once the callback is done
    if (measureLatency_ && !latencies_.empty()) {
        std::sort(latencies_.begin(), latencies_.end());
        std::fprintf(stderr, "plumpedal: key to screen over %zu keys: median %.2f, longest %.2f retraces\n",
                     latencies_.size(), latencies_[latencies_.size() / 2], latencies_.back());
    }
    if (measureLatency_ && speakers::soundDeviceStats.callbacks > 0) {
        std::fprintf(stderr, "plumpedal: sound buffer %u frames, %llu callbacks, longest gap %.1f ms, %llu underruns\n",
                     unsigned{speakers::soundDeviceStats.bufferFrames},
                     static_cast<unsigned long long>(speakers::soundDeviceStats.callbacks),
                     speakers::soundDeviceStats.longestGapMicroseconds / 1000.0,
                     static_cast<unsigned long long>(ring_.underruns()));
        if (behindFrames_ > 0)
            std::fprintf(stderr, "plumpedal: sound behind the picture: %.1f ms on average, %.1f ms at most\n",
                         behindSum_ / behindFrames_ / 44.1, behindMost_ / 44.1);
    }
    closeVideo();
}

}  // namespace hosts::window
