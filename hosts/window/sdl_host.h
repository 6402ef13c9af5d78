// The SDL host: a real window, the sound device, the keyboard and gamepad,
// on the emulated PC's one clock. The game runs on the main thread; program
// time is paced to the sound device (or the wall clock), the display is
// shown at each retrace, and what the player does is handed to the program
// at the program time the host has caught up to, so that a recording of it
// plays again exactly. The sound device's callback only drains the card's
// output, rendered in program time.
//
// Its parts, one file each: sdl_host.cpp its life and the session's end,
// sdl_video.cpp the window, its events and presenting, sdl_input.cpp keys
// and pads handed to the program in program time, sdl_sound.cpp the sound
// device and the clock's pacing to it.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "hosts/ghost/ghost_race.h"
#include "hosts/screen/enlarge.h"
#include "hosts/screen/scaling.h"
#include "hosts/session/live_input.h"
#include "hosts/session/output_file.h"
#include "hosts/session/recording.h"
#include "hosts/session/session.h"
#include "hosts/session/session_sound.h"
#include "hosts/speakers/pacing.h"
#include "hosts/speakers/sound_ring.h"
#include "hosts/window/test_status.h"
#include "hosts/window/viewer.h"
#include "platform/display.h"
#include "platform/host.h"

namespace hosts::window {

using namespace hosts::screen;

struct Settings {
    bool fullscreen = false;
    bool sound = true;
    ScaleMode scale = ScaleMode::Sharp;
    bool pauseOnFocusLoss = true;
    int volume = 100;  // 0..100
    // Keys the player moved the game's keys to: SDL scancode to SDL scancode.
    std::vector<std::pair<int, int>> bindings;
    std::string startNote;  // shown on the window for a while at its start (the settings file's bad lines)
    double quitAfter = 0;  // seconds; 0: never (for tests: as if the window were closed then)
    std::filesystem::path workingDirectory;
    std::optional<std::filesystem::path> record, wav;
    std::optional<hosts::session::Recording> play;  // shown instead of the player's keys
    ViewerStart viewer;  // how the recording shown starts
    std::optional<std::filesystem::path> lastPicture;  // for tests: the picture shown last, as a PNG
};

// The window was closed (or a recording shown came to its end, or Esc
// stopped it): the program ends at once.
struct WindowClosed : session::SessionCut {};

// SIGHUP (the terminal closed), SIGINT and SIGTERM end the session as a
// close of the window does: the recording and the WAV get their end, the
// settings are saved. A second one, while the first is still being heard,
// ends the program at once. Set before the window opens.
void catchStopSignals();

// Done when the display's connection is taken away (a window manager's
// kill), just before the program ends there with nothing unwound: what
// must not be left behind is removed here.
extern std::function<void()> onDisplayLost;

class SdlHost final : public platform::Host {
public:
    explicit SdlHost(const Settings& settings);
    ~SdlHost() override;

    // Once the machine is powered on: the sound device starts, and the
    // recording (if any) takes down the start.
    void startClock(const hosts::session::Start& start);
    // Before the machine goes away: the sound device stops; the recording
    // and the WAV get the session's end (`exitCode` none: the window closed).
    void finishSession(std::optional<int> exitCode);
    // Shows the last screen until a key or the window's close (a recording
    // shown holds at its end instead, in the viewer). `note`, when
    // given, is asked what to show over it (UTF-8; empty: nothing) as it
    // changes, and `key` is handed each key first: one it takes does not
    // close the window.
    void holdLastScreen(std::function<std::string()> note = {}, std::function<bool(SDL_Scancode)> key = {});
    // A note shown for `seconds` from now (code page 865 text).
    void showNote(std::string text, int seconds);
    // A recording shown whose program ended by itself: held paused on its
    // last picture with every viewer key at work, until Esc or the window's
    // close; a seek back from there throws ViewerRestart.
    void holdAtEnd();
    // What the player set in the window, to be remembered.
    ScaleMode scale() const { return scale_; }
    int volume() const { return volume_; }
    bool fullscreen() const;
    // The viewer seeks back: program time starts again, and the recording's
    // input with it, to be run unpaced up to retrace `at`.
    void restart(std::uint64_t at);
    // The session as a recording, whole once it is finished (none is kept
    // of a recording shown).
    const std::string& recording() const { return recordingText_; }
    // Called as every retrace begins, before anything else then.
    std::function<void(std::uint64_t)> onRetrace;
    // A ghost to race from now on (hosts/ghost/ghost_race.h), in place of
    // any before: a ghost file's bytes (plumpedal-headless --ghost, the
    // table's GET /api/runs/ID/ghost) and who made it (UTF-8), for its
    // note, or the note itself. Empty when taken, else why it is not a
    // ghost (sdl_ghost.cpp).
    std::string raceGhost(std::span<const std::uint8_t> bytes, const std::string& whose, const std::string& note = {});

private:
    platform::ProgramTime pacingStep() const override { return speakers::Pacing::kStep; }
    void beforeAdvance(platform::ProgramTime t) override;
    void retraceBegins(std::uint64_t n) override;
    platform::ProgramTime nextInput() const override;
    void deliverInput() override;
    void soundOut(const std::int16_t* frames, std::size_t count) override;
    // What the player did (SDL's time of it in ms), due a moment after now.
    void schedule(hosts::session::TimedEvent e, std::uint32_t when);
    void openWindow();
    void openSound();  // none, or none that opens: silent, said on stderr
    void pump();
    void present(std::uint64_t retrace);
    // `before`: what the window shows now, when only changed rows need drawing.
    void presentOnSurface(const platform::DisplayCapture& capture, const platform::DisplayCapture* before, int outW,
                          int outH);
    // What the window really shows, in pixels: SDL's size, or less where a
    // full screen asked for was never given (no window manager).
    void outputSize(int& w, int& h) const;
    void presentThroughRenderer(int outW, int outH);
    void reportFirstFrame();
    bool softwareGl() const;
    static bool gpuDevicePresent();
    void handleKey(const SDL_KeyboardEvent& e, bool down);
    void handlePad(const SDL_Event& e);
    void padKey(int sdlScancode, bool down);
    void screenshot();
    void writeRecording(const std::string& lines);
    // The viewer (viewer.cpp): a retrace shown or run past, its keys, its pace.
    void viewerRetrace(std::uint64_t n);
    void scriptKeys(std::uint64_t n);
    // A recording shown reaches its cut (its until line, its end event)
    // during retrace `n`: held there as at an exit, then the session's
    // cut once Esc or the window's close ends it.
    [[noreturn]] void holdAtCut(std::uint64_t n);
    // Alt+Enter: full screen or the window, laid out anew either way.
    void toggleFullscreen();
    // A change of the window's size: one to the screen's just after full
    // screen is left is undone.
    void windowSized();
    // The hold itself: until Esc or the window's close; a seek back
    // throws ViewerRestart.
    void holdAt(std::uint64_t last);
    bool viewerKey(const SDL_KeyboardEvent& e);
    // A click on the viewer's time bar seeks there; dragging on from it
    // seeks on as the pointer moves. (x, y) in the window's coordinates.
    void barClicked(int x, int y, bool press);
    std::chrono::steady_clock::duration viewerWait(platform::ProgramTime t);
    bool viewerUnpaced() const;
    void repace();
    void writeLastPicture();
    // G in play hides or shows the ghost; true when it did.
    bool ghostKey(const SDL_KeyboardEvent& e);

    Settings settings_;
    std::chrono::steady_clock::time_point start_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    // Without a graphics card (a GL rasteriser in software) the picture is
    // enlarged by hand into the window's own surface, which costs far less.
    bool useSurface_ = false;
    int textureW_ = 0, textureH_ = 0;
    // The picture's enlargement, and what it needs: the taps of each axis
    // (for the window's own surface), a whole enlargement (for a renderer).
    ScaleMode scale_ = ScaleMode::Sharp;
    // Paused by the player (Pause or F1) or by the window losing the
    // keyboard: the emulated machine stands still until resumed.
    bool paused_ = false, pausedByFocus_ = false;
    bool redraw_ = false;  // the picture again though it did not change (a new mode, a pause)
    // The master volume of what the sound device plays (not of a WAV or a
    // recording's hash: those are the card's own output), and its note.
    int volume_ = 100;
    bool muted_ = false;
    std::vector<int> bound_;  // by SDL scancode: the key it plays instead, or 0
    // A note for a moment after a change (the volume, the picture's mode),
    // over "Paused" too; the help (F2) stays until F2, Pause or F1 again.
    std::string shortNote_;
    std::chrono::steady_clock::time_point shortNoteUntil_{};
    bool noted_ = false;
    bool helpShown_ = false;
    void showShortNote(std::string text);
    void changeVolume(int step, bool toggleMute);
    std::string noteText() const;
    void setPaused(bool paused, bool byFocus);
    void closeVideo();
    void holdWhilePaused();
    hosts::screen::Enlarger enlarger_;
    SDL_Texture* sharpTexture_ = nullptr;
    int sharpW_ = 0, sharpH_ = 0;
    std::uint64_t shownRetrace_ = 0;
    platform::DisplayCapture shown_;  // what the window shows now (the ghost drawn over it)
    std::unique_ptr<hosts::ghost::GhostRace> ghost_;
    bool shownValid_ = false;
    int shownW_ = 0, shownH_ = 0;
    // The window's size out of full screen, given back to it on the way out.
    int windowedW_ = 960, windowedH_ = 720;
    bool leftFullscreen_ = false;  // until the window has that size again
    bool barOffPicture_ = false;  // the viewer's bar was drawn below the picture
    std::chrono::steady_clock::time_point lastPump_{};
    SDL_AudioDeviceID audio_ = 0;
    speakers::SoundRing ring_;
    speakers::Pacing pacing_;
    // What the player did (or the recording shown holds), each at the
    // program time it falls due: the clock hands it over in its own order,
    // just as a replay's input.
    hosts::session::LiveInput input_;
    bool playback_ = false;
    bool stopPlayback_ = false;
    std::unique_ptr<hosts::session::OutputFile> record_;
    hosts::session::SessionSound sound_;
    bool sessionOver_ = false;
    std::uint8_t lastTextScan_ = 0;
    // The last key down was the server's own repeat: its text is dropped
    // too, as the emulated keyboard repeats a held key at the PC's rate.
    bool lastKeyRepeated_ = false;
    bool closed_ = false;
    bool stopHeard_ = false;  // a stop signal's end is scheduled
    // PLUMPEDAL_LATENCY set: from a key press to the first frame presented
    // after the program looked at the keyboard, in retraces.
    bool measureLatency_ = false;
    bool keyPending_ = false;
    std::chrono::steady_clock::time_point keyTime_{};
    std::uint64_t keyReads_ = 0;
    std::vector<double> latencies_;
    double behindSum_ = 0, behindMost_ = 0, behindFrames_ = 0;  // sound behind the picture, in frames
    int stickX_ = 0, stickY_ = 0;  // -1, 0, +1: where the left stick points
    bool anyKey_ = false;
    std::function<std::string()> heldNote_;  // while the last screen is held
    std::function<bool(SDL_Scancode)> heldKey_;
    std::string heldNoteShown_;
    Viewer viewer_;
    std::size_t nextScript_ = 0;  // the recording's input given by retrace
    bool barWasShown_ = false;
    Rect barPicture_{};  // where the picture was drawn last, in the window's pixels
    bool draggingBar_ = false;
    std::chrono::steady_clock::time_point anchorWall_{}, lastPresent_{};
    platform::ProgramTime anchorTime_ = 0;
    std::string recordingText_;
    TestStatus testStatus_;  // PLUMPEDAL_TEST_STATUS: for the tests alone
};

}  // namespace hosts::window
