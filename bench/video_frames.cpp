// The frames plumpedal-headless --video encodes, as raw yuv420p on standard
// output: a recording replayed through the same pictures (hosts/video's
// frame sequence), for ffmpeg to encode from a pipe beside the export.
//   video_frames DATA_DIR RECORDING HEIGHT > frames.yuv
#include <cstdio>
#include <vector>

#include "hosts/session/exit_status.h"
#include "hosts/session/prologue.h"
#include "hosts/session/recording_reader.h"
#include "hosts/video/frames.h"
#include "hosts/video/video_format.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "shell/program.h"

namespace status = hosts::session::exit_status;

namespace {

// Thrown from inside the host's callbacks or the sink to unwind out of the running program when
// the replay has to stop.
struct Cut {};

class RawFrames final : public hosts::video::FrameSink {
public:
    // A full-size luma plane and two chroma planes of a quarter each: 320 x 240 would take 76,800
    // + 2 x 19,200 = 115,200 bytes.
    RawFrames(int w, int h) : w_(w), h_(h), bytes_(static_cast<std::size_t>(w) * h * 3 / 2) {}
    hosts::video::Planes writable() override {
        std::uint8_t* y = bytes_.data();
        return {{y, y + w_ * h_, y + w_ * h_ + w_ * h_ / 4}, {w_, w_ / 2, w_ / 2}};
    }
    // The one buffer is written whole and then reused for the next frame. A short write ends the
    // replay, as no later frame could line up in the stream.
    void send(std::uint64_t, bool) override {
        if (std::fwrite(bytes_.data(), 1, bytes_.size(), stdout) != bytes_.size()) throw Cut{};
    }

private:
    int w_, h_;
    std::vector<std::uint8_t> bytes_;
};

// Feeds a recording back by two routes: script keys by retrace number, events by program time. It
// keeps references, so the recording and the frame sequence must outlive it.
class ReplayHost final : public platform::Host {
public:
    ReplayHost(const hosts::session::Recording& r, hosts::video::FrameSequence& frames)
        : recording_(r), timed_(r.events), frames_(frames) {}

private:
    void retraceBegins(std::uint64_t n) override {
        // The picture is captured before this retrace's keys go in, so they can only affect later
        // ones.
        frames_.retrace(n, platform::captureDisplay(n));
        // Entries must be in retrace order, as the loop stops at the first later one; any already
        // overdue are delivered now.
        for (; next_ < recording_.script.size() && recording_.script[next_].retrace <= n; ++next_) {
            const auto& e = recording_.script[next_];
            if (e.press) {
                platform::keyboard::keyPressed(e.key, now());
            } else {
                platform::keyboard::keyReleased(e.key);
            }
        }
        if (recording_.until && n >= *recording_.until) throw Cut{};
    }
    platform::ProgramTime nextInput() const override { return timed_.nextTime(); }
    void deliverInput() override {
        // Running out of timed events also ends the replay.
        if (!timed_.deliverNext()) throw Cut{};
    }

    const hosts::session::Recording& recording_;
    hosts::session::TimedInput timed_;
    hosts::video::FrameSequence& frames_;
    std::size_t next_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: video_frames DATA_DIR RECORDING HEIGHT > frames.yuv\n", stderr);
        return status::Usage;
    }
    const int height = std::atoi(argv[3]);
    if (!hosts::video::heightAllowed(height)) return status::Usage;
    hosts::session::Recording recording;
    try {
        recording = hosts::session::loadRecording(argv[2]);
    } catch (const hosts::session::RecordingError& e) {
        std::fprintf(stderr, "%s\n", e.message.c_str());
        return status::Usage;
    }
    // Played as plumpedal-headless --replay plays it, in the same folder.
    hosts::session::ReplayPlan replay =
        hosts::session::prepareReplay(recording, {hosts::session::dataSources(argv[1]), true},
                                      "cannot replay " + hosts::session::quotedText(argv[2]));
    // Standard output carries the frames, so messages go to standard error. All refusals are
    // printed, but the first one sets the exit status.
    for (const auto& r : replay.refusals) std::fprintf(stderr, "%s\n", r.message.c_str());
    if (!replay.refusals.empty()) return replay.refusals.front().status;
    RawFrames sink(hosts::video::frameWidth(height), height);
    hosts::video::FrameSequence frames(hosts::video::frameWidth(height), height, sink);
    ReplayHost host(recording, frames);
    platform::setHost(&host);
    platform::powerOn(replay.config);
    // The program's own exit and the recording's end both lead on to the same closing steps.
    try {
        shell::programMain();
    } catch (const platform::dos::ProgramExit&) {
    } catch (const Cut&) {}
    frames.end(host.now());
    platform::dos::closeAllFiles();
    // The host is a local object, so the platform must let go of it before main returns.
    platform::setHost(nullptr);
    std::fflush(stdout);
    return status::Ok;
}
