// What the web host asks of its page (page.js, through library.js): the
// canvas, the sound's worklet, the player's input, the browser's storage
// and the page's clock. Plain C functions, implemented in JavaScript.
#pragma once

#include <cstdint>

extern "C" {

enum PlumpedalPageInputKind : int {
    PlumpedalInputNone = 0,  // nothing more for now
    PlumpedalInputKeyDown = 1,  // a key went down
    PlumpedalInputKeyUp = 2,  // a key came up
    PlumpedalInputEnd = 3,  // the session ends here
};

// The page's clock, in milliseconds.
double plumpedal_page_now();
// Waits about `ms` (the page meanwhile runs: events, the worklet's reports).
void plumpedal_page_wait(double ms);
// The canvas's size in the screen's own pixels: the largest 4:3 box the page has.
void plumpedal_page_canvas_size(int* width, int* height);
// The canvas's new picture, `width` x `height` RGBA pixels, as the display
// shows it at `retrace`; only rows `top` to `bottom` (not included) changed.
// The page draws from `rgba` itself when it paints next, until told to let go.
void plumpedal_page_present(const std::uint8_t* rgba, int width, int height, double retrace, int top, int bottom);
// A picture waits for the browser's next paint: the page calls
// plumpedal_paint then.
void plumpedal_page_picture_waiting();
// The pixels given to plumpedal_page_present are no longer the page's to
// read from (they are about to be freed); it keeps a copy of what it shows.
void plumpedal_page_release_pixels();
// Retrace `retrace` has begun (the picture changed or not).
void plumpedal_page_retrace(double retrace);
// Stereo 16-bit frames for the worklet, in program time.
void plumpedal_page_sound(const std::int16_t* frames, int count);
// Frames the worklet has played of those given it; negative while no sound
// plays (none to be had, the tab suspended it, or it stopped asking).
double plumpedal_page_sound_played();
// The next thing the player did, a PlumpedalPageInputKind (page.js names
// the same numbers in kInput; tests/check_page_protocol.py holds the two
// to each other). `code`: the key's KeyboardEvent.code; `text`: the character
// it types in the player's layout (UTF-8; empty for none); `ms`: when, on
// the page's clock.
struct PlumpedalPageInput {
    int kind;
    double ms;
    char code[32];
    char text[16];
    int ctrlOrAlt;
};
int plumpedal_page_input(PlumpedalPageInput* out);
// Whether the game stands still (the player's Pause key, the tab hidden).
int plumpedal_page_paused();
// The hi-score file changed in the game's folder: the page keeps it.
void plumpedal_page_keep_hiscores();
// The program is about to read the hi-score file again: the page puts the
// stored copy (which another tab may have changed) into the game's folder.
void plumpedal_page_refresh_hiscores();
// The time of day the session starts at, in seconds since midnight: the
// online table's clock when the page has a challenge for this game, else -1
// (the program takes the local time).
int plumpedal_page_start_clock();
// The session is over; `exitCode` -1: it was stopped from the page.
void plumpedal_page_session_over(int exitCode);
// The game reads a line (a name) of at most `maxLength` characters, or,
// with -1, is done with it: a touch screen offers a text field meanwhile,
// whose characters come as typed keys.
void plumpedal_page_line_input(int maxLength);

// --- the page's kept sessions (kept.js) ---

// The session's recording is whole (at WebHost::kRecordingFile): the page
// keeps it in the browser's storage under this name (hosts/session/kept_name.h).
void plumpedal_page_keep_session(const char* name);

// --- watching a recording (viewer.js) ---

// What the player asks of the viewer (viewer.js names the same numbers in
// kViewer; tests/check_page_protocol.py holds the two to each other).
enum PlumpedalViewerCommandKind : int {
    PlumpedalViewerNone = 0,  // nothing more for now
    PlumpedalViewerPause = 1,  // pause or go on
    PlumpedalViewerSeek = 2,  // to retrace `value`
    PlumpedalViewerSeekBy = 3,  // `value` retraces on (back when negative)
    PlumpedalViewerSeekEnd = 4,
    PlumpedalViewerStepOn = 5,  // one retrace on, held
    PlumpedalViewerStepBack = 6,  // one retrace back, held
    PlumpedalViewerSpeed = 7,  // speed `value` of hosts::viewer::kViewerSpeeds
    PlumpedalViewerSlower = 8,
    PlumpedalViewerFaster = 9,
    PlumpedalViewerStop = 10,  // the watching ends
};
struct PlumpedalViewerCommand {
    int kind;
    double value;
};
int plumpedal_page_viewer_command(PlumpedalViewerCommand* out);
// Where the viewer is, for the page's time bar: the retrace shown, the
// run's length, the speed (of kViewerSpeeds); `seeking` while it runs on
// unshown to a retrace sought, `ended` once the recording is over.
void plumpedal_page_viewer_state(double shown, double length, int paused, int speed, int seeking, int ended);
// Held at the start of `retrace`: the emulated picture as the display shows
// it then (RGB, 320 x 200, or 720 x 400 in text mode), as
// `plumpedal-headless --snap` writes it.
void plumpedal_page_viewer_held(const std::uint8_t* rgb, int width, int height, double retrace);
// The recording cannot be watched: why, in words, a line each.
void plumpedal_page_watch_refused(const char* why);

// --- the page's call into the program (while it waits) ---

// The browser paints at page time `nowMs`, next about `aheadMs` * 2 later
// (WebHost::paint): the page time the next waiting picture is due at, or a
// negative number when none waits.
double plumpedal_paint(double nowMs, double aheadMs);
// The game's code page byte (865) for Unicode character `codePoint`, or -1
// when it has none: the page refuses such a character as it is typed.
int plumpedal_code_page_byte(int codePoint);
}
