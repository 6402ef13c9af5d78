#include "hosts/headless/headless_host.h"

#include <algorithm>
#include <cstdio>

#include "hosts/png/png_file.h"
#include "platform/display.h"
#include "platform/gus.h"
#include "platform/keyboard.h"
#include "platform/timer.h"

namespace hosts::headless {

using platform::ProgramTime;
namespace keyboard = platform::keyboard;
namespace timer = platform::timer;

namespace {

void writePng(const std::filesystem::path& file, const platform::RgbImage& image) {
    session::OutputFile out(file);
    if (!hosts::png::write(out.stream(), {image.width, image.height, image.rgb}))
        throw session::OutputError{"cannot write \"" + file.string() + "\""};
    out.commit();
}

}  // namespace

HeadlessHost::HeadlessHost(const Options& options, std::vector<session::ScriptEvent> script, std::vector<session::TimedEvent> timed)
    : options_(options), script_(std::move(script)), timed_(std::move(timed)), sound_(options.wav) {
    for (const auto& c : options.captures)
        if (c.retrace != kAtEnd) captures_.push_back(c);
    std::stable_sort(captures_.begin(), captures_.end(),
                     [](const Capture& a, const Capture& b) { return a.retrace < b.retrace; });
}

void HeadlessHost::deliverInput() {
    if (!timed_.deliverNext()) throw RunCut{};
}

void HeadlessHost::soundOut(const std::int16_t* frames, std::size_t n) { sound_.add(frames, n); }

void HeadlessHost::capture(const Capture& c, std::uint64_t retrace) {
    platform::DisplayCapture shown = platform::captureDisplay(retrace);
    if (c.png) {
        writePng(c.file, platform::renderDisplay(shown));
    } else {
        session::writeDump(c.file, shown);
    }
}

void HeadlessHost::retraceBegins(std::uint64_t n) {
    if (onRetrace) onRetrace(n);
    while (nextCapture_ < captures_.size() && captures_[nextCapture_].retrace <= n)
        capture(captures_[nextCapture_++], n);
    while (nextEvent_ < script_.size() && script_[nextEvent_].retrace <= n) {
        const session::ScriptEvent& e = script_[nextEvent_++];
        if (e.press) {
            keyboard::keyPressed(e.key, now());
        } else {
            keyboard::keyReleased(e.key);
        }
    }
    if (options_.until && n >= *options_.until) throw RunCut{};
    if (!options_.until && n >= kOneHourOfRetraces) {
        std::fputs("plumpedal-headless: stopped after one hour of program time\n", stderr);
        throw RunCut{};
    }
}

void HeadlessHost::finish() {
    for (const auto& c : options_.captures)
        if (c.retrace == kAtEnd) capture(c, retracesBegun());
    for (std::size_t i = nextCapture_; i < captures_.size(); ++i)
        std::fprintf(stderr, "plumpedal-headless: the run ended before retrace %llu, \"%s\" was not written\n",
                     static_cast<unsigned long long>(captures_[i].retrace), captures_[i].file.c_str());
    renderSound();
    sound_.finish();
}

}  // namespace hosts::headless
