// The headless host: program time is virtual and moves only when the
// program lets time pass; timer interrupts, retraces, scripted keys and
// captures fall at their exact times. Same arguments, same bytes out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/host.h"
#include "platform/host/headless/options.h"
#include "platform/host/headless/output_file.h"
#include "platform/host/headless/script.h"

namespace headless {

// Thrown at the retrace that ends a run before the program does.
struct RunCut {
    bool timeLimit;  // the one-hour limit of a run without --until
};

inline constexpr std::uint64_t kOneHourOfRetraces = 3600 * 70;

class HeadlessHost final : public platform::Host {
public:
    HeadlessHost(const Options& options, std::vector<ScriptEvent> script);

    platform::ProgramTime now() const override { return now_; }
    void advanceTo(platform::ProgramTime t) override;

    std::uint64_t retracesBegun() const { return retracesBegun_; }
    // Output frames whose time has begun (those rendered may lag behind).
    std::uint64_t samplesPlayed() const;
    // Writes the "end" captures and the sound; names captures never reached.
    void finish();

private:
    void renderSound() override;
    void beginRetrace(std::uint64_t n);
    void capture(const Capture& c, std::uint64_t retrace);

    const Options& options_;
    std::vector<ScriptEvent> script_;
    std::size_t nextEvent_ = 0;
    std::vector<Capture> captures_;  // by retrace
    std::size_t nextCapture_ = 0;
    platform::ProgramTime& now_ = quiet.now;
    std::uint64_t retracesBegun_ = 0;
    std::uint64_t samplesRendered_ = 0;
    std::unique_ptr<OutputFile> wav_;
};

}  // namespace headless
