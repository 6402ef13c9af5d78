// A run's pictures as video frames: 70 a second, frame n (from 1) showing
// what the display showed from the start of retrace n to the next, so the
// video's time is the program's less the one retrace period before the
// first retrace (nothing is shown then, and its sound is left out with
// it), and the sound stays in step sample for sample (630 to a frame). Each picture goes through the window's sharp
// enlargement, then into yuv420p (BT.709, limited range); a picture like the last is not drawn again, and of a changed
// one only the rows that changed.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/screen/enlarge.h"
#include "platform/display.h"
#include "platform/host.h"

namespace hosts::video {

// A yuv420p picture: chroma planes at half the width and half the height.
struct Planes {
    std::uint8_t* plane[3];
    int stride[3];
};

// Where the frames go: a picture to draw into, holding the last one sent,
// and each frame as it is due.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual Planes writable() = 0;
    // Frame `index` (from 0: retrace index + 1) shows what the planes hold
    // now; `changed`: not the picture of the frame before.
    virtual void send(std::uint64_t index, bool changed) = 0;
};

// Rows [y0, y1) (even) of 0x00RRGGBB pixels into the planes.
void rgbToYuv(const std::uint32_t* rgb, int pitch, int width, int y0, int y1, const Planes& out);

class FrameSequence {
public:
    FrameSequence(int width, int height, FrameSink& sink);
    // Retrace n (from 1) began showing `capture`: every frame before it is sent.
    void retrace(std::uint64_t n, const platform::DisplayCapture& capture);
    // The run ended at program time `end`: the last picture, if it was shown at all.
    void end(platform::ProgramTime end);
    std::uint64_t framesSent() const { return sent_; }

private:
    void sendUpTo(std::uint64_t frames);

    int width_, height_;
    FrameSink& sink_;
    screen::Enlarger enlarger_;
    std::vector<std::uint32_t> rgb_;
    // The picture due (from frame sent_ on), and the one the planes hold.
    platform::DisplayCapture pending_, drawn_;
    bool anyDrawn_ = false;
    std::uint64_t sent_ = 0;
};

}  // namespace hosts::video
