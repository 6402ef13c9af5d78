// What a video of a run may be: the container by the file's name, the
// picture's size. Plain declarations, so the command line can check a
// request in a build without the encoders.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

namespace hosts::video {

enum class Container { Mp4, WebM };  // H.264 + AAC, VP9 + Opus

// By the file's extension, in either case: .mp4 or .webm.
inline std::optional<Container> containerFor(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".mp4") return Container::Mp4;
    if (ext == ".webm") return Container::WebM;
    return std::nullopt;
}

// The picture's height: even (4:2:0 chroma takes pixels in pairs), from the
// display's own 200 rows to 2160 (4K), where H.264's highest levels stop at
// 70 frames a second.
inline constexpr int kMinHeight = 200, kMaxHeight = 2160, kDefaultHeight = 1080;
inline bool heightAllowed(long long h) { return h >= kMinHeight && h <= kMaxHeight && h % 2 == 0; }
// 4:3 as a monitor shows the picture, rounded up to an even width; the
// sharp enlargement then fills the height and leaves at most a column of bar.
inline int frameWidth(int height) { return ((height * 4 + 2) / 3 + 1) & ~1; }

}  // namespace hosts::video
