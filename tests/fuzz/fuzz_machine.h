// A powered-on machine in a folder of its own, for the libFuzzer targets:
// each input is written there as a file and loaded by its name.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "hosts/headless/headless_host.h"
#include "platform/machine.h"
#include "shell/program.h"

struct FuzzMachine {
    hosts::headless::Options options = [] {
        hosts::headless::Options o;
        o.until = ~std::uint64_t{0} >> 1;  // no one-hour cut of program time
        return o;
    }();
    hosts::headless::HeadlessHost host{options, {}};
    std::filesystem::path dir;
    FuzzMachine() {
        char pattern[] = "/tmp/plumpedal-fuzz-XXXXXX";
        dir = mkdtemp(pattern);
        platform::setHost(&host);
        platform::MachineConfig config;
        config.workingDirectory = dir;
        platform::powerOn(config);
        shell::resetProgram();
    }
    void write(const char* name, const std::uint8_t* data, std::size_t size) const {
        if (std::FILE* f = std::fopen((dir / name).c_str(), "wb")) {
            std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
};
