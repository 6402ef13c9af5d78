/*
 * Hashes each batch of frames as it arrives; when a WAV is wanted, a zero-count header goes out
 * first and finish() writes the real count over it.
 */
#include "hosts/session/session_sound.h"

#include <algorithm>
#include <bit>
#include <span>

namespace hosts::session {

SessionSound::SessionSound(const std::optional<std::filesystem::path>& wav) {
    if (!wav) return;
    wav_ = std::make_unique<OutputFile>(*wav);
    wav_->write(wavHeader(0));
}

void SessionSound::add(const std::int16_t* frames, std::size_t n) {
    frames_ += n;
    const auto* le = reinterpret_cast<const std::uint8_t*>(frames);
    std::uint8_t bytes[4 * 1024];
    for (std::size_t done = 0; done < n;) {
        // A frame is two 16-bit samples, four bytes, so 2500 frames go as pieces of 1024, 1024 and
        // 452.
        std::size_t piece = std::min<std::size_t>(n - done, 1024);
        const std::uint8_t* out = le + 4 * done;
        if constexpr (std::endian::native != std::endian::little) {
            for (std::size_t i = 0; i < 2 * piece; ++i) {
                auto v = static_cast<std::uint16_t>(frames[2 * done + i]);
                bytes[2 * i] = static_cast<std::uint8_t>(v);
                bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            out = bytes;
        }
        hash_.add(out, 4 * piece);
        if (wav_) wav_->write(std::span(out, 4 * piece));
        done += piece;
    }
}

void SessionSound::finish() {
    if (!wav_) return;
    wav_->seek(0);
    // An output that cannot seek keeps the zero-count header it began with.
    if (wav_->seekable()) wav_->write(wavHeader(frames_));
    wav_->commit();
    // With the file let go, a second finish() does nothing.
    wav_.reset();
}

}  // namespace hosts::session
