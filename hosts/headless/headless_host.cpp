/*
 * Runs the program with its output going to files: each retrace feeds the video, writes the
 * captures that are due and delivers scripted input, while sound goes to the sound writer and the
 * video as it arrives. A run can be cut by an exception thrown from a retrace or when timed input
 * runs out. finish writes the end captures and completes sound and video; keepVideo belongs after
 * it and decides whether the video is committed.
 */
#include "hosts/headless/headless_host.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "hosts/png/png_file.h"
#include "hosts/session/stop_signals.h"
#include "platform/display.h"
#include "platform/gus.h"
#include "platform/keyboard.h"
#include "platform/timer.h"
#ifdef PLUMPEDAL_VIDEO
#include "hosts/video/video_file.h"
#endif

namespace hosts::headless {

using platform::ProgramTime;
namespace keyboard = platform::keyboard;
namespace timer = platform::timer;

namespace {

void writePng(const std::filesystem::path& file, const platform::RgbImage& image) {
    session::OutputFile out(file);
    if (!hosts::png::write(out.stream(), {image.width, image.height, image.rgb}))
        throw session::OutputError{"cannot write " + session::quotedText(file.string())};
    // Reached only after a complete write; a failed one throws above and is never committed.
    out.commit();
}

}  // namespace

#ifdef PLUMPEDAL_VIDEO
// The video, with a line on the terminal that says how far it has come: of
// the run's length as far as its input tells it (the end of a recording
// that quits is some way past its last key).
struct HeadlessHost::Video {
    using Clock = std::chrono::steady_clock;
    video::VideoFile file;
    std::uint64_t expected;  // retraces
    std::string name;  // the file's, quoted for messages
    // The progress line goes to stderr, so it is drawn only when descriptor 2 is a terminal. shown
    // is true while that line still lacks its newline.
    bool terminal = ::isatty(2) == 1, shown = false;
    Clock::time_point start = Clock::now(), lastShown = start;

    // 70 retraces count as one second: 9,100 retraces are 130 s, printed as "2:10".
    static std::string minutes(std::uint64_t retraces) {
        char text[32];
        std::uint64_t s = retraces / 70;
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
        return text;
    }
    void progress(std::uint64_t n, bool last) {
        if (!terminal) return;
        Clock::time_point now = Clock::now();
        // At most four updates a second, except the last, which must print the final figures and
        // end the line.
        if (!last && now - lastShown < std::chrono::milliseconds(250)) return;
        lastShown = now;
        double wall = std::chrono::duration<double>(now - start).count();
        std::string of = n < expected ? " of " + minutes(expected) : "";
        std::fprintf(stderr, "\rplumpedal-headless: video %s%s, %.1fx real time ", minutes(n).c_str(), of.c_str(),
                     wall > 0 ? n / 70.0 / wall : 0.0);
        if (last) std::fputc('\n', stderr);
        shown = !last;
    }
    template <class F>
    void call(F f) {
        try {
            f();
        } catch (const video::VideoError& e) {
            // Ends an open progress line so that the error message starts on a line of its own.
            if (shown) std::fputc('\n', stderr);
            shown = false;
            throw session::OutputError{"cannot write " + name + ": " + e.message};
        }
    }
};
#else
struct HeadlessHost::Video {};  // --video is refused on the command line
#endif

// options is kept by reference, so it must outlive the host.
HeadlessHost::HeadlessHost(const Options& options, std::vector<session::ScriptEvent> script,
                           std::vector<session::TimedEvent> timed)
    : options_(options), script_(std::move(script)), timed_(std::move(timed)), sound_(options.wav) {
    // End captures are left in options_ for finish. The others are sorted so that one index can
    // walk them, and stably, so that captures of the same retrace keep their given order.
    for (const auto& c : options.captures)
        if (c.retrace != kAtEnd) captures_.push_back(c);
    std::stable_sort(captures_.begin(), captures_.end(),
                     [](const Capture& a, const Capture& b) { return a.retrace < b.retrace; });
#ifdef PLUMPEDAL_VIDEO
    if (options.video) {
        std::uint64_t expected = options.until.value_or(0);
        for (const auto& e : script_) expected = std::max(expected, e.retrace);
        // Now the latest of the --until retrace, the last scripted event and the last recorded
        // one.
        expected = std::max(expected, platform::retraceAt(timed_.lastTime()));
        try {
            video_.reset(new Video{video::VideoFile(*options.video, *video::containerFor(*options.video),
                                                    options.videoHeight.value_or(video::kDefaultHeight)),
                                   expected, session::quotedText(options.video->string())});
        } catch (const video::VideoError& e) {
            // Video::call needs a finished Video, and none exists while its file is still being
            // opened, so the error is translated here as well.
            throw session::OutputError{"cannot write " + session::quotedText(options.video->string()) + ": " +
                                       e.message};
        }
    }
#endif
}

// Defined here because unique_ptr can delete a Video only where its type is complete.
HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::deliverInput() {
    if (!timed_.deliverNext()) throw RunCut{};
}

void HeadlessHost::soundOut(const std::int16_t* frames, std::size_t n) {
    sound_.add(frames, n);
#ifdef PLUMPEDAL_VIDEO
    if (video_) video_->call([&] { video_->file.sound(frames, n); });
#endif
}

void HeadlessHost::capture(const Capture& c, std::uint64_t retrace) {
    platform::DisplayCapture shown = platform::captureDisplay(retrace);
    if (c.png) {
        writePng(c.file, platform::renderDisplay(shown));
    } else {
        session::writeDump(c.file, shown);
    }
}

void HeadlessHost::retraceBegins(std::uint64_t n) {
    // Heard once a retrace: a retrace, its picture into the video included,
    // takes a few milliseconds at most.
    if (session::stopSignalHeard()) throw session::StopSignalled{};
    if (onRetrace) onRetrace(n);
#ifdef PLUMPEDAL_VIDEO
    if (video_) {
        video_->call([&] { video_->file.retrace(n, platform::captureDisplay(n)); });
        video_->progress(n, false);
    }
#endif
    // Captures come before this retrace's scripted input, so they show the display without its
    // effect. The loop also writes several captures due at one retrace.
    while (nextCapture_ < captures_.size() && captures_[nextCapture_].retrace <= n)
        capture(captures_[nextCapture_++], n);
    nextEvent_ = session::deliverScript(script_, nextEvent_, n, now());
    // Checked last, so the --until retrace itself still gets its video picture, captures and
    // input.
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
        std::fprintf(stderr, "plumpedal-headless: the run ended before retrace %llu, %s was not written\n",
                     static_cast<unsigned long long>(captures_[i].retrace),
                     session::quotedText(captures_[i].file.string()).c_str());
    // Must precede both finishes, so that sound it passes to soundOut can still be added to the
    // sound file and the video.
    renderSound();
    sound_.finish();
#ifdef PLUMPEDAL_VIDEO
    if (video_) {
        video_->call([&] { video_->file.finish(now()); });
        video_->progress(retracesBegun(), true);
    }
#endif
}

// Dropping video_ on either outcome makes a second call do nothing.
void HeadlessHost::keepVideo(bool verified) {
#ifdef PLUMPEDAL_VIDEO
    if (!video_) return;
    if (verified) {
        video_->call([&] { video_->file.commit(); });
    } else {
        std::fprintf(stderr, "plumpedal-headless: %s was not written: a video is made only of a replay that verifies\n",
                     session::quotedText(options_.video->string()).c_str());
    }
    video_.reset();
#else
    (void)verified;
#endif
}

}  // namespace hosts::headless
