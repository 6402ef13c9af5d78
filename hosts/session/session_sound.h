// A session's sound as the card played it: hashed for the recording's
// result, and written as a WAV when one is asked for. The same
// little-endian bytes go into both on any machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "hosts/session/hash.h"
#include "hosts/session/output_file.h"

namespace hosts::session {

class SessionSound {
public:
    explicit SessionSound(const std::optional<std::filesystem::path>& wav);
    void add(const std::int16_t* frames, std::size_t count);
    Hash hash() const { return hash_.digest(); }
    // The WAV's header, then the file into its place.
    void finish();

private:
    std::unique_ptr<OutputFile> wav_;
    Hasher hash_;
    std::uint64_t frames_ = 0;
};

}  // namespace hosts::session
