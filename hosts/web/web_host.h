// The web host: the game in a browser page, on the emulated PC's one clock.
// The program runs on the page's own thread; where it lets time pass, the
// host waits for the page's clock or its sound worklet by handing control
// back to the browser (emscripten's Asyncify), so the page keeps drawing,
// playing and hearing keys meanwhile. (The program in a Worker could block
// in earnest, but only on shared memory, which a browser grants a page only
// when its server sends cross-origin isolation headers; this way any
// server hosts it, and canvas, sound and keys stay on one thread.) Program time is paced to the sound
// the worklet has played (or to the page's clock when none plays), each
// retrace's picture that changed waits for the browser's paint at its own
// time and is enlarged onto the canvas then, and what the
// player does is handed to the program at program times, as the window
// host does, so a session recorded here plays again in the headless host.
//
// Watching a recording, the host takes its input from the recording and
// the page's keys and buttons for the viewer's (hosts/viewer), writes no
// recording and keeps no table: the program plays in a folder of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "hosts/screen/enlarge.h"
#include "hosts/session/live_input.h"
#include "hosts/session/output_file.h"
#include "hosts/session/recording.h"
#include "hosts/session/session.h"
#include "hosts/session/session_sound.h"
#include "hosts/viewer/viewer_controls.h"
#include "hosts/web/waiting_pictures.h"
#include "platform/display.h"
#include "platform/host.h"

namespace hosts::web {

// The page stopped the session: the program ends at once.
struct SessionStopped : session::SessionCut {};
// The recording watched has come to its end (its cut, or its last line).
struct RecordingEnded : session::SessionCut {};

class WebHost final : public platform::Host {
public:
    // Where the session's recording is written.
    static constexpr const char* kRecordingFile = "/session/recording.txt";
    // How far program time may be rendered ahead of what the worklet has
    // played: the page's thread is not always free when the worklet asks.
    static constexpr std::uint64_t kBufferedFrames = 3072;  // 70 ms
    // Once there, the program waits until this much has been played: each
    // wait is a turn of the browser's event loop, and fewer of them cost
    // less. A run between them makes one or two retraces, whose pictures
    // wait to be painted each at its own time (waiting_pictures.h).
    static constexpr std::uint64_t kRefillFrames = 1024;  // 23.2 ms
    static constexpr platform::ProgramTime kStep = 128 * platform::kTimePerSample;
    // After a stall (a slow machine, a busy browser) on the page's clock,
    // program time runs on from at most this far behind it: the game slows
    // down instead of catching up in a burst of retraces.
    static constexpr platform::ProgramTime kMostBehind = platform::kTimePerSecond / 10;
    // The longest the program runs without handing the page back to the
    // browser (ms), however far behind it is: the page goes on drawing and
    // hearing keys, and the worklet's reports come in.
    static constexpr double kLongestRunMs = 50;

    // `watch`: the recording shown instead of a session played (it
    // outlives the host).
    explicit WebHost(const hosts::session::Recording* watch = nullptr, const hosts::viewer::ViewerStart& start = {});
    // The page draws from the canvas's pixels here: it keeps its own copy.
    ~WebHost() override;
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;
    // Once the machine is powered on: the recording takes down the start.
    void startClock(const hosts::session::Start& start);
    // The recording gets the session's end (`exitCode` none: stopped).
    void finishSession(std::optional<int> exitCode);
    // Called as every retrace begins, before anything else then.
    std::function<void(std::uint64_t)> onRetrace;

    // Watching: the viewer seeks back, and program time starts again with
    // the recording's input, to be run unpaced up to retrace `at`.
    void restart(std::uint64_t at);
    // Watching: the recording is over; its last screen stays, and the
    // viewer may still seek back (ViewerRestart is thrown). False once the
    // player stops watching.
    bool holdAtEnd();

    // The browser paints at page time `nowMs`: the latest picture due by
    // `aheadMs` after it goes onto the canvas (WaitingPictures::take). The
    // page time the next waiting picture is due at, or a negative number
    // when none waits.
    double paint(double nowMs, double aheadMs);
    // The host that paints (there is one at a time), or none.
    static WebHost* painting;

private:
    platform::ProgramTime pacingStep() const override { return kStep; }
    void beforeAdvance(platform::ProgramTime t) override;
    void retraceBegins(std::uint64_t n) override;
    platform::ProgramTime nextInput() const override { return input_.next(); }
    void deliverInput() override;
    void soundOut(const std::int16_t* frames, std::size_t count) override;
    // How long (ms) the page's clock or the worklet asks to wait before
    // program time may run on to t.
    double waitBefore(platform::ProgramTime t);
    void pump();
    void holdWhilePaused();
    // The canvas's size, as the host draws it.
    std::pair<int, int> canvasSize() const;
    // Hands the page back to the browser for about `ms`.
    void waitOnPage(double ms);
    // Retrace `retrace`'s picture waits for a paint, when it changed.
    void present(std::uint64_t retrace);
    // The latest waiting picture painted now: the program stops.
    void paintAll();
    void draw(WaitingPicture& picture);
    void keepHiScores();
    // Another tab may have saved the table meanwhile: the page's stored copy
    // is brought into the game's folder before the program reads it again,
    // and what it wrote is kept at once after.
    void sharedUpdateBegins() override;
    void sharedUpdateEnds() override;
    // The game reads a line: the page offers a touch screen a text field.
    void lineInputBegins(std::size_t maxLength) override;
    void lineInputEnds() override;
    void restartPace();
    // Watching (web_viewer.cpp).
    void viewerRetrace(std::uint64_t n);
    void scriptKeys(std::uint64_t n);
    void pumpViewer();
    void reportViewer(std::uint64_t shown, bool always);
    bool viewerUnpaced() const { return viewer_.target || viewer_.asFastAsItGoes(); }

    std::unique_ptr<hosts::session::OutputFile> record_;
    hosts::session::SessionSound sound_;
    hosts::session::LiveInput input_;
    bool sessionOver_ = false;
    // The pace's hold: at page time `wallMs_` program time was `wallTime_`.
    double wallMs_ = 0;
    double handedBackMs_ = 0;  // when the page last had the browser's thread
    platform::ProgramTime wallTime_ = 0;
    platform::DisplayCapture shown_;  // on the canvas
    bool shownValid_ = false;
    WaitingPictures waiting_;
    // The canvas's size when the latest waiting picture was made.
    int madeW_ = 0, madeH_ = 0;
    // The canvas's pixels, enlarged as the window's default (sharp) does.
    hosts::screen::Enlarger enlarger_;
    std::vector<std::uint32_t> canvas_;
    int canvasW_ = 0, canvasH_ = 0;
    std::uint64_t filesWritten_ = 0;
    // The worklet's played frames that count for the pace: those given it
    // since `soundBase_`, against program time since `programBase_` (a
    // watch that was silent a while, at another speed or held).
    std::uint64_t framesSent_ = 0, soundBase_ = 0, programBase_ = 0;

    const hosts::session::Recording* watch_;
    hosts::viewer::ViewerControls viewer_;
    std::size_t nextScript_ = 0;  // the recording's input given by retrace
    bool stopWatching_ = false, ended_ = false;
    std::uint64_t shownRetrace_ = 0;
    double reportedMs_ = 0, presentedMs_ = 0;
    bool reportedPaused_ = false;
};

}  // namespace hosts::web
