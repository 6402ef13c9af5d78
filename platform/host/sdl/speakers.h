// A host for playing music through the speakers with no window: program
// time is the sound device's own frames. No SDL in this header, so tools
// can use it.
#pragma once

#include <memory>
#include <string>

#include "platform/host.h"

namespace sdlhost {

class SpeakerHost : public platform::Host {
public:
    // Opens the default sound device; throws std::runtime_error without one.
    SpeakerHost();
    ~SpeakerHost() override;
    platform::ProgramTime now() const override;
    void advanceTo(platform::ProgramTime t) override;
    platform::ProgramTime interruptClock() const override { return now(); }
    void start();
    void stop();

private:
    struct Device;
    std::unique_ptr<Device> device_;
};

}  // namespace sdlhost
