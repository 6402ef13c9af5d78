// A host for playing music through the speakers with no window: program
// time paced to the sound device, as in the window. No SDL in this header,
// so tools can use it.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace hosts::speakers {

class SpeakerHost : public platform::Host {
public:
    // Opens the default sound device; throws std::runtime_error without one.
    SpeakerHost();
    ~SpeakerHost() override;
    void start();
    void stop();

private:
    platform::ProgramTime pacingStep() const override;
    void beforeAdvance(platform::ProgramTime t) override;
    void soundOut(const std::int16_t* frames, std::size_t count) override;
    struct Device;
    std::unique_ptr<Device> device_;
};

}  // namespace hosts::speakers
