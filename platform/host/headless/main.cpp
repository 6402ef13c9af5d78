// plumpedal-headless: the whole game on a virtual clock, with scripted keys
// and captures of picture and sound. See the README for the command line.
#include <cstdio>
#include <cstring>

#include "platform/dos.h"
#include "platform/host/headless/headless_host.h"
#include "platform/host/headless/options.h"
#include "platform/host/headless/script.h"
#include "platform/machine.h"
#include "shell/program.h"

namespace {

constexpr int kUsageExit = 64;

int usage(const std::string& message) {
    std::fprintf(stderr, "plumpedal-headless: %s\n%s", message.c_str(), headless::kUsage);
    return kUsageExit;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(headless::kUsage, stdout);
            return 0;
        }
    headless::Options options;
    std::vector<headless::ScriptEvent> script;
    try {
        options = headless::parseOptions(argc, argv);
        if (options.script) script = headless::loadScript(*options.script);
        headless::checkOutputs(options);
    } catch (const headless::UsageError& e) {
        return usage(e.message);
    } catch (const headless::ScriptError& e) {
        return usage(e.message);
    }

    int exitCode = 0;
    try {
        headless::HeadlessHost host(options, std::move(script));
        platform::setHost(&host);
        platform::MachineConfig config;
        config.workingDirectory = options.dataDir;
        config.heapBytes = options.heapBytes;
        config.clockSeconds = options.clockSeconds;
        config.soundCardBase = options.noCard ? 0 : 0x220;
        platform::powerOn(config);
        try {
            shell::programMain();
        } catch (const platform::dos::ProgramExit& e) {
            exitCode = e.code;
            if (!e.message.empty()) std::fprintf(stderr, "%s\n", e.message.c_str());
        } catch (const headless::RunCut& cut) {
            if (cut.timeLimit) std::fputs("plumpedal-headless: stopped after one hour of program time\n", stderr);
        }
        host.finish();
        platform::setHost(nullptr);
    } catch (const headless::OutputError& e) {
        std::fprintf(stderr, "plumpedal-headless: %s\n", e.message.c_str());
        return kUsageExit;
    }
    return exitCode;
}
