// The headless host: program time is virtual and moves only when the
// program lets time pass; timer interrupts, retraces, scripted keys and
// captures fall at their exact times. Same arguments, same bytes out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "hosts/headless/options.h"
#include "hosts/session/output_file.h"
#include "hosts/session/recording.h"
#include "hosts/session/script.h"
#include "hosts/session/session.h"
#include "hosts/session/session_sound.h"
#include "platform/host.h"

namespace hosts::headless {

// Thrown where a run ends before the program does: its --until, the end
// of a recording cut short, or the hour a run without --until may last.
struct RunCut : session::SessionCut {};

inline constexpr std::uint64_t kOneHourOfRetraces = 3600 * 70;

class HeadlessHost final : public platform::Host {
public:
    // `timed`: a recording's input, at its program times.
    HeadlessHost(const Options& options, std::vector<session::ScriptEvent> script,
                 std::vector<session::TimedEvent> timed = {});
    ~HeadlessHost() override;

    // Writes the "end" captures and the sound; names captures never reached.
    void finish();
    // The hash of all the card played so far.
    session::Hash soundHash() const { return sound_.hash(); }
    // Called as every retrace begins, before anything else then (--result).
    std::function<void(std::uint64_t)> onRetrace;
    // --video: renames the finished video into its place if the replay
    // verified, or removes it and says so.
    void keepVideo(bool verified);

private:
    void retraceBegins(std::uint64_t n) override;
    platform::ProgramTime nextInput() const override { return timed_.nextTime(); }
    void deliverInput() override;
    void soundOut(const std::int16_t* frames, std::size_t count) override;
    void capture(const Capture& c, std::uint64_t retrace);

    const Options& options_;
    std::vector<session::ScriptEvent> script_;
    std::size_t nextEvent_ = 0;
    std::vector<Capture> captures_;  // by retrace
    std::size_t nextCapture_ = 0;
    session::TimedInput timed_;
    session::SessionSound sound_;
    struct Video;  // the video being made, with its progress line
    std::unique_ptr<Video> video_;
};

}  // namespace hosts::headless
