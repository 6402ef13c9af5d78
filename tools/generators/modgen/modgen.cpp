// modgen SONG.txt OUT.mod: makes a module from a song text, its
// instruments synthesised from their descriptions.
// modgen --samples SONG.txt DIR: writes each instrument as a WAV file at
// the rate it was made for, to listen to or look at.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hosts/session/exit_status.h"
#include "tools/generators/modgen/mod_writer.h"

namespace status = hosts::session::exit_status;

namespace {

// Low byte first, as WAV wants it: 300 in two bytes goes out as 2Ch, 01h.
void put(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
}

// 8-bit mono WAV (unsigned samples, as the format has it).
bool writeSampleWav(const std::string& path, const modgen::SampleData& s) {
    std::ofstream out(path, std::ios::binary);
    auto size = static_cast<std::uint32_t>(s.bytes.size());
    // Adding 0.5 before the cast rounds to the nearest whole rate.
    auto rate = static_cast<std::uint32_t>(s.rate + 0.5);
    // The 36 is what follows the size field besides the samples: 4 for "WAVE", 24 for the format
    // chunk, 8 for the data chunk's header.
    out.write("RIFF", 4), put(out, 36 + size, 4), out.write("WAVEfmt ", 8);
    // In order: chunk length 16, PCM, one channel, sample rate, bytes per second (the same, at one
    // byte a sample), block size 1 and 8 bits.
    put(out, 16, 4), put(out, 1, 2), put(out, 1, 2), put(out, rate, 4), put(out, rate, 4), put(out, 1, 2),
        put(out, 8, 2);
    out.write("data", 4), put(out, size, 4);
    // Moves signed samples to unsigned: -128 becomes 0, silence 128, and 127 becomes 255.
    for (std::int8_t b : s.bytes) out.put(static_cast<char>(b + 128));
    return static_cast<bool>(out);
}

int usage() {
    std::fprintf(stderr, "usage: modgen SONG.txt OUT.mod\n       modgen --samples SONG.txt DIR\n");
    return status::Usage;
}

}  // namespace

int main(int argc, char** argv) {
    bool samplesOnly = argc == 4 && std::string(argv[1]) == "--samples";
    // Dropping the option puts the song at argv[1] and the destination at argv[2] in both modes.
    if (samplesOnly) ++argv, --argc;
    if (argc != 3) return usage();
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "modgen: cannot read %s\n", argv[1]);
        return status::Failure;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        modgen::Song song = modgen::parseSong(text);
        // Slots without an instrument keep an empty SampleData, which writeMod takes as an empty
        // slot.
        std::array<modgen::SampleData, modgen::kSlots> samples{};
        for (const auto& instrument : song.instruments) samples[instrument.slot - 1] = modgen::synthesise(instrument);
        if (samplesOnly) {
            for (const auto& instrument : song.instruments) {
                char name[16];
                // Slot 7 becomes "/07.wav". The folder must already exist, as nothing here creates
                // it.
                std::snprintf(name, sizeof name, "/%02d.wav", instrument.slot);
                if (!writeSampleWav(argv[2] + std::string(name), samples[instrument.slot - 1])) {
                    std::fprintf(stderr, "modgen: cannot write into %s\n", argv[2]);
                    return status::Failure;
                }
            }
            return status::Ok;
        }
        auto bytes = modgen::writeMod(song, samples);
        // Written beside the target and renamed once complete, so a failed write leaves an
        // existing module untouched.
        std::string temporary = std::string(argv[2]) + ".part";
        std::ofstream out(temporary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closed before the check, so that an error in the final flush shows in the stream's
        // state.
        out.close();
        if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
            std::fprintf(stderr, "modgen: cannot write %s\n", argv[2]);
            std::remove(temporary.c_str());
            return status::Failure;
        }
    } catch (const modgen::SongError& e) {
        // Faults from parsing and from synthesis both arrive here, printed as path:line: message.
        std::fprintf(stderr, "%s:%d: %s\n", argv[1], e.line, e.message.c_str());
        return status::Failure;
    }
    return status::Ok;
}
