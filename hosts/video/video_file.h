// A run written as a video (libavcodec, libavformat): MP4 of H.264 and AAC,
// or WebM of VP9 and Opus, with the run's pictures (frames.h) and its sound.
// The file is made new beside its place and renamed over it only when the
// caller says the run was good; until then, and on any failure, it is
// removed. Settings, chosen for enlarged pixel art (flat colour, hard edges,
// many pictures repeated):
//   H.264: libx264, preset medium, tune animation, CRF 18, High profile
//   VP9:   libvpx, good quality, cpu-used 4, row-mt, CRF 20 (constant quality)
//   both:  70 frames a second, a key frame every 2 seconds, yuv420p tagged
//          BT.709 (primaries, transfer, matrix) in limited range
//   AAC:   192 kbit/s at 44,100 Hz; Opus: 160 kbit/s at 48,000 Hz (the only
//          rate Opus takes for full bandwidth, resampled)
//   MP4 with its index at the front, so a browser plays it as it loads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "hosts/video/video_format.h"
#include "platform/display.h"
#include "platform/host.h"

namespace hosts::video {

// The message for the user: an encoder missing, a write refused. It never
// names the file: the host that named it says it, as it quotes outside text.
struct VideoError {
    std::string message;
};

class VideoFile {
public:
    VideoFile(std::filesystem::path target, Container container, int height);
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // Retrace n (from 1, each in turn) began showing `capture`.
    void retrace(std::uint64_t n, const platform::DisplayCapture& capture);
    // The card's output: 44,100 Hz, 16-bit stereo, from program time 0 on.
    void sound(const std::int16_t* frames, std::size_t count);
    // The run ended at program time `end`: the last frame, the encoders'
    // tails and the file's index, all into the temporary file.
    void finish(platform::ProgramTime end);
    // Renames the finished file into its place.
    void commit();

    std::uint64_t framesWritten() const;

private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
};

}  // namespace hosts::video
