// A freshly powered-on emulated PC on the headless host's virtual clock, and
// the program's own state as at its start.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "hosts/headless/headless_host.h"
#include "platform/machine.h"
#include "shell/program.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override { powerOn({}); }
    void TearDown() override { platform::setHost(nullptr); }

    void powerOn(platform::MachineConfig config, hosts::headless::Options options = {},
                 std::vector<hosts::session::ScriptEvent> script = {}) {
        options_ = std::move(options);
        host_ = std::make_unique<hosts::headless::HeadlessHost>(options_, std::move(script));
        platform::setHost(host_.get());
        platform::powerOn(config);
        shell::resetProgram();
    }

    platform::ProgramTime now() const { return host_->now(); }
    hosts::headless::HeadlessHost& host() { return *host_; }

private:
    hosts::headless::Options options_;
    std::unique_ptr<hosts::headless::HeadlessHost> host_;
};

// A folder of its own for one test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};
