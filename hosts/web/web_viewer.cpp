// The web host watching a recording: the viewer's side of it (hosts/viewer
// holds what it shares with the window's). The page's keys, buttons and
// time bar come as commands while the program waits; the page hears where
// the viewer is at each retrace shown.
#include <algorithm>

#include "hosts/web/web_host.h"
#include "hosts/web/web_page.h"
#include "platform/keyboard.h"

namespace hosts::web {

namespace {

// While the program runs on unpaced (as fast as it goes, or to a retrace
// sought) the page is shown a picture, or the time bar moved, this often.
constexpr double kUnpacedPresentMs = 16;
constexpr double kSeekReportMs = 100;
// How long a held viewer waits between looks at the page's commands.
constexpr double kHeldWaitMs = 20;

}  // namespace

void WebHost::restart(std::uint64_t at) {
    restartClock();
    input_ = hosts::session::LiveInput();
    input_.play(watch_->events);
    viewer_.startedAgain(at);
    nextScript_ = 0;
    ended_ = false;
    sessionOver_ = false;
    restartPace();
}

void WebHost::pumpViewer() {
    PlumpedalViewerCommand c{};
    while (int kind = plumpedal_page_viewer_command(&c)) {
        // The commands count from the retrace the page shows.
        const std::uint64_t shown = shownRetrace_;
        // A value from the page is a number of retraces, whatever it says.
        const double value = std::clamp(c.value, -1e12, 1e12);
        switch (kind) {
            case PlumpedalViewerPause:
                // At the end, Play (or Space) plays the run again from its start.
                if (ended_) {
                    viewer_.seek(1, shown);
                    if (viewer_.paused()) viewer_.togglePause();
                } else {
                    viewer_.togglePause();
                }
                break;
            case PlumpedalViewerSeek: viewer_.seek(static_cast<std::uint64_t>(std::max(1.0, value)), shown); break;
            case PlumpedalViewerSeekBy: viewer_.seekBy(static_cast<std::int64_t>(value), shown); break;
            case PlumpedalViewerSeekEnd: viewer_.seekToEnd(shown); break;
            case PlumpedalViewerStepOn: viewer_.stepOn(shown); break;
            case PlumpedalViewerStepBack: viewer_.stepBack(shown); break;
            case PlumpedalViewerSpeed: viewer_.setSpeed(static_cast<int>(std::clamp(value, 0.0, 100.0))); break;
            case PlumpedalViewerSlower: viewer_.slower(); break;
            case PlumpedalViewerFaster: viewer_.faster(); break;
            case PlumpedalViewerStop: stopWatching_ = true; break;
            default: break;  // none this program knows
        }
        // At the end only a seek back plays on.
        if (ended_) viewer_.stayAtEnd();
        reportViewer(shown, true);
    }
}

void WebHost::reportViewer(std::uint64_t shown, bool always) {
    double now = plumpedal_page_now();
    if (!always && now - reportedMs_ < kSeekReportMs) return;
    reportedMs_ = now;
    bool seeking = viewer_.target() || viewer_.restart();
    plumpedal_page_viewer_state(static_cast<double>(seeking ? retracesBegun() : shown),
                                static_cast<double>(viewer_.length()), viewer_.paused() ? 1 : 0, viewer_.speedIndex(),
                                seeking ? 1 : 0, ended_ ? 1 : 0);
}

void WebHost::scriptKeys(std::uint64_t n) {
    // Input given by retrace, as the headless host hands it over; the
    // recording's cut ends it as its end line would, and (for one that has
    // neither a cut nor an exit) so does the last retrace a recording can
    // hold, as in the window.
    nextScript_ = hosts::session::deliverScript(watch_->script, nextScript_, n, now());
    if ((watch_->until && n >= *watch_->until) || n >= hosts::session::kMaxRetrace) throw RecordingEnded{};
}

void WebHost::viewerRetrace(std::uint64_t n) {
    viewer_.reached(n);
    double wall = plumpedal_page_now();
    if (viewer_.target() && n < *viewer_.target()) {
        // Run past: nothing shown, the time bar moved now and then.
        scriptKeys(n);
        reportViewer(n, false);
        return;
    }
    if (viewer_.target()) {
        viewer_.targetReached();
        restartPace();
    }
    if (viewer_.asFastAsItGoes() && !viewer_.paused() && wall - presentedMs_ < kUnpacedPresentMs) {
        scriptKeys(n);
        return;
    }
    presentedMs_ = wall;
    present(n);
    reportViewer(n, viewer_.paused() != reportedPaused_);
    reportedPaused_ = viewer_.paused();
    scriptKeys(n);
    if (!viewer_.paused() && !viewer_.restart() && !viewer_.target()) return;
    // Held at the start of this retrace: program time stands, and the
    // picture is the one the headless host snaps at n.
    reportViewer(n, true);
    platform::RgbImage held = platform::renderDisplay(waiting_.latest() ? *waiting_.latest() : shown_);
    plumpedal_page_viewer_held(held.rgb.data(), held.width, held.height, static_cast<double>(n));
    while (viewer_.holding() && !stopWatching_) {
        waitOnPage(kHeldWaitMs);
        pumpViewer();
        present(n);  // the canvas may have changed its size
    }
    viewer_.stepTaken();
    if (stopWatching_) throw SessionStopped{};
    if (viewer_.restart()) throw hosts::viewer::ViewerRestart{*viewer_.restart()};
    restartPace();
}

bool WebHost::holdAtEnd() {
    renderSound();
    ended_ = true;
    present(retracesBegun());
    viewer_.stayAtEnd();
    reportViewer(retracesBegun(), true);
    while (!stopWatching_) {
        waitOnPage(kHeldWaitMs);
        pumpViewer();
        if (viewer_.restart()) throw hosts::viewer::ViewerRestart{*viewer_.restart()};
        present(retracesBegun());
    }
    return false;
}

}  // namespace hosts::web
