// plumpedal-modplay: plays a MOD file through the game's own loader, player
// and card, on a virtual clock as fast as it can or through the speakers.
//   plumpedal-modplay FILE [--seconds S] [--wav OUT] [--trace OUT]
// With --wav (or --trace) it renders on a virtual clock as fast as it can;
// without --seconds it then plays until the song comes round to its start
// again (at most ten minutes). --trace writes one line per tick: the output
// frame, song position, row and tick, then period, volume and sample per
// channel. Without --wav or --trace it plays through the speakers, showing
// the song position, until Ctrl+C or the end of --seconds.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <csignal>

#include "hosts/modplay/file_host.h"
#include "hosts/session/exit_status.h"
#include "hosts/session/option_table.h"
#include "hosts/session/output_check.h"
#include "hosts/session/output_file.h"
#include "hosts/session/script.h"
#include "hosts/session/session.h"
#include "hosts/speakers/speakers.h"
#include "platform/machine.h"
#include "sound/gus_card.h"
#include "sound/module.h"
#include "sound/player.h"
#include "version.h"

namespace {

namespace status = hosts::session::exit_status;

struct Trace {
    std::FILE* out = nullptr;
    const platform::Host* host = nullptr;
    bool wrapped = false;
    std::uint8_t lastPosition = 0;
} trace;

void onTick() {
    const sound::ModPlayer& p = sound::modPlayer;
    if (p.songPosition < trace.lastPosition) trace.wrapped = true;
    trace.lastPosition = p.songPosition;
    if (!trace.out) return;
    std::fprintf(trace.out, "%llu %u %u %u", static_cast<unsigned long long>(trace.host->framesPlayed()),
                 unsigned{p.songPosition}, unsigned{p.songRow}, unsigned{p.tick});
    for (int c = 0; c < sound::modModule.channelCount; ++c)
        std::fprintf(trace.out, " %u/%u/%u", unsigned{p.channels[c].period}, unsigned{p.channels[c].volume},
                     unsigned{p.channels[c].sample});
    std::fputc('\n', trace.out);
}

volatile std::sig_atomic_t interrupted = 0;

bool startSong(const std::filesystem::path& file) {
    sound::detectCard();
    sound::resetCard();
    sound::initPlayer();
    std::uint16_t error = sound::loadModule(file.filename().string(), false);
    if (error) {
        std::fprintf(stderr, "plumpedal-modplay: %s: %s\n", file.c_str(), sound::loadErrorText().c_str());
        return false;
    }
    sound::modPlayer.musicVolume = 15;
    sound::setTickListener(onTick);
    sound::startMusic();
    return true;
}

platform::MachineConfig machineFor(const std::filesystem::path& file) {
    platform::MachineConfig config;
    config.workingDirectory = file.parent_path().empty() ? "." : file.parent_path();
    return config;
}

int throughSpeakers(const std::filesystem::path& file, double seconds) {
    int status = status::Ok;
    try {
        hosts::speakers::SpeakerHost host;
        hosts::session::Outcome outcome = hosts::session::runSession(host, machineFor(file), [&] {
            if (!startSong(file)) {
                status = status::Failure;
                return;
            }
            host.start();
            std::signal(SIGINT, [](int) { interrupted = 1; });
            platform::ProgramTime limit = seconds > 0
                                              ? static_cast<platform::ProgramTime>(seconds * platform::kTimePerSecond)
                                              : ~platform::ProgramTime{0};
            while (!interrupted && host.now() < limit) {
                host.advanceTo(host.now() + platform::kTimePerSecond / 10);
                std::fprintf(stderr, "\r%s  position %3u of %3u  row %2u ", file.filename().c_str(),
                             unsigned{sound::modPlayer.songPosition}, unsigned{sound::modModule.songLength},
                             unsigned{sound::modPlayer.songRow});
            }
            std::fputc('\n', stderr);
            host.stop();
        });
        if (outcome.programExit) status = status::Failure;  // a run-time error stop, said already
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plumpedal-modplay: %s\n", e.what());
        return status::Failure;
    }
    return status;
}

constexpr const char* kUsage = "usage: plumpedal-modplay FILE [--seconds S] [--wav OUT] [--trace OUT]\n";

int usage(const char* why) {
    std::fprintf(stderr, "plumpedal-modplay: %s\n%s", why, kUsage);
    return status::Usage;
}

struct Options {
    double seconds = -1;
    std::optional<std::filesystem::path> wav;
    std::filesystem::path trace;
};

// The command line after the module, taking into `o`.
hosts::session::OptionTable optionTable(Options& o) {
    auto output = [](std::string_view option, auto& into) {
        return [option, &into](std::string_view value) {
            if (value.empty() || value.back() == '/')
                throw hosts::session::UsageError{std::string(option) + " wants the name of a file to write, not " +
                                                 hosts::session::quotedText(value)};
            into = std::string(value);
        };
    };
    hosts::session::OptionTable t;
    t.usage = kUsage;
    t.version = "plumpedal-modplay " PLUMPEDAL_VERSION;
    t.rows = {
        {"--seconds", "S", "play this long (default: until the song comes round, at most ten minutes)",
         [&o](std::string_view value) {
             std::string text(value);
             char* end = nullptr;
             o.seconds = std::strtod(text.c_str(), &end);
             // Written so that NaN fails it too.
             if (text.empty() || *end || !(o.seconds > 0 && o.seconds <= 36000))
                 throw hosts::session::UsageError{"--seconds wants a number of seconds from above 0 to 36000"};
         }},
        {"--wav", "OUT", "render the sound into a WAV file, as fast as it goes", output("--wav", o.wav)},
        {"--trace", "OUT", "write a line a tick: frame, position, row, tick and each channel",
         output("--trace", o.trace)},
    };
    // Every option takes a value: one given last is refused for that first.
    t.valueFirst = true;
    t.missing = [](std::string_view option) { return "missing the value of " + hosts::session::quotedText(option); };
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const hosts::session::OptionTable table = optionTable(options);
    // --help and --version, wherever they are.
    if (table.takeEnding(argc, argv)) return status::Ok;
    if (argc < 2) return usage("no module given");
    std::filesystem::path file = argv[1];
    try {
        table.parse(argc, argv, 2);
    } catch (const hosts::session::UsageError& e) {
        return usage(e.message.c_str());
    }
    const double seconds = options.seconds;
    const std::optional<std::filesystem::path>& wav = options.wav;
    const std::filesystem::path& tracePath = options.trace;
    if (!std::filesystem::is_regular_file(file))
        return usage(("cannot read " + hosts::session::quotedText(file.string())).c_str());
    if (!wav && tracePath.empty()) return throughSpeakers(file, seconds);
    std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    std::vector<hosts::session::RunOutput> outputs;
    if (wav) outputs.push_back(*wav);
    if (!tracePath.empty()) outputs.push_back(tracePath);
    try {
        hosts::session::checkFiles(outputs, {{file, "the module this run reads"}});
    } catch (const hosts::session::UsageError& e) {
        return usage(e.message.c_str());
    }
    int status = status::Ok;
    try {
        hosts::modplay::FileHost host(wav);
        std::unique_ptr<hosts::session::OutputFile> traceFile;
        if (!tracePath.empty()) {
            traceFile = std::make_unique<hosts::session::OutputFile>(tracePath);
            trace.out = traceFile->stream();
        }
        trace.host = &host;
        hosts::session::Outcome outcome = hosts::session::runSession(host, machineFor(file), [&] {
            if (!startSong(file)) {
                status = status::Failure;
                return;
            }
            platform::ProgramTime limit = platform::kTimePerSecond * (seconds > 0 ? seconds : 600);
            platform::ProgramTime step = platform::kTimePerSecond / 10;
            while (host.now() < limit && !(seconds <= 0 && trace.wrapped))
                host.advanceTo(std::min(limit, host.now() + step));
            sound::stopMusic();
            host.finish();
        });
        if (outcome.programExit) status = status::Failure;  // a run-time error stop, said already
        // A trace the disk would not take is an error, not a file cut short.
        trace.out = nullptr;
        if (traceFile && status == status::Ok) traceFile->commit();
    } catch (const hosts::session::OutputError& e) {
        std::fprintf(stderr, "plumpedal-modplay: %s\n", e.message.c_str());
        return status::Failure;
    }
    return status;
}
