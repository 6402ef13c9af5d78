#include "hosts/window/sdl_host.h"

#include <cstdio>
#include <string>

#include <algorithm>

#include "hosts/window/keymap.h"
#include "platform/keyboard.h"

namespace hosts::window {

using platform::ProgramTime;
namespace kb = platform::keyboard;
using hosts::session::TimedEvent;

void SdlHost::schedule(session::TimedEvent e, std::uint32_t when) {
    if (!playback_) input_.schedule(e, when, now());
}

ProgramTime SdlHost::nextInput() const { return input_.next(); }

void SdlHost::deliverInput() {
    if (input_.deliverNext([&](const std::string& line) {
            if (!sessionOver_) writeRecording(line);
        }))
        return;
    closed_ = true;  // the window closed, or the recording shown was cut here
    throw WindowClosed{};
}

void SdlHost::handleKey(const SDL_KeyboardEvent& e, bool down) {
    if (down) lastKeyRepeated_ = e.repeat;
    SDL_Keymod mods = SDL_GetModState();
    if (down && e.keysym.scancode == SDL_SCANCODE_RETURN && (mods & KMOD_ALT)) {
        if (!e.repeat) {
            bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        return;
    }
    if (playback_ && down && viewerKey(e)) return;
    // In play G also goes to the game, as it would without a ghost.
    if (down && ghostKey(e) && playback_) return;
    if (down && e.keysym.scancode == SDL_SCANCODE_F12) {
        // Watching writes nothing in the player's folder.
        if (!e.repeat && playback_)
            std::fputs("plumpedal: no screenshots of a recording shown (plumpedal-headless --snap N:FILE.png)\n",
                       stderr);
        else if (!e.repeat)
            screenshot();
        return;
    }
    if (e.keysym.scancode == SDL_SCANCODE_F8 || e.keysym.scancode == SDL_SCANCODE_F9 ||
        e.keysym.scancode == SDL_SCANCODE_F10) {  // mute, softer, louder (F9 and F10 repeat)
        if (down && (e.keysym.scancode != SDL_SCANCODE_F8 || !e.repeat))
            changeVolume(e.keysym.scancode == SDL_SCANCODE_F9    ? -10
                         : e.keysym.scancode == SDL_SCANCODE_F10 ? 10
                                                                 : 0,
                         e.keysym.scancode == SDL_SCANCODE_F8);
        return;
    }
    if (e.keysym.scancode == SDL_SCANCODE_PAUSE || e.keysym.scancode == SDL_SCANCODE_F1) {
        if (down && !e.repeat) setPaused(!paused_, false);
        return;
    }
    if (down && e.keysym.scancode == SDL_SCANCODE_F11) {  // sharp, square, stretch in turn
        if (!e.repeat) {
            scale_ = nextScale(scale_);
            redraw_ = true;  // drawn anew at the next retrace, bars and all
            showShortNote(scale_ == ScaleMode::Sharp    ? "Sharp"
                          : scale_ == ScaleMode::Square ? "Square pixels"
                                                        : "Stretch");
        }
        return;
    }
    if (e.keysym.scancode == SDL_SCANCODE_F2) {  // how the game is played; the game waits meanwhile
        if (down && !e.repeat) {
            bool show = !helpShown_;
            setPaused(show, false);
            helpShown_ = show;
            redraw_ = true;
        }
        return;
    }
    // While the game stands still it hears no new key; a key let go then
    // is let go for it too, so that none stays down.
    if (paused_ && down) return;
    // A key held on from the question (Y, say) closes nothing by repeating.
    if (down && heldKey_ && (e.repeat || heldKey_(e.keysym.scancode))) return;
    anyKey_ |= down;
    if (playback_) {  // a recording is shown: the player's keys only stop it
        if (down && e.keysym.scancode == SDL_SCANCODE_ESCAPE) stopPlayback_ = true;
        return;
    }
    if (measureLatency_ && down && !e.repeat && !keyPending_) {
        keyPending_ = true;
        keyTime_ = std::chrono::steady_clock::now();
        keyReads_ = kb::keyboardState.reads;
    }
    // The emulated keyboard repeats a held key itself, at the PC's rate.
    if (e.repeat) return;
    // A key the player moved a game key to plays that key (its letter still
    // comes as text, for a name).
    int scancode = e.keysym.scancode;
    if (scancode > 0 && scancode < static_cast<int>(bound_.size()) && bound_[static_cast<std::size_t>(scancode)])
        scancode = bound_[static_cast<std::size_t>(scancode)];
    PcKey pc = pcKeyFor(scancode);
    if (pc.key.scanCode == 0) return;
    session::TimedEvent event{down ? session::TimedEvent::Kind::Press : session::TimedEvent::Kind::Release};
    event.key = pc.key;
    // Ctrl and Alt as the player holds them: what the program has been
    // handed so far may lag behind.
    bool ctrlOrAlt = SDL_GetModState() & (KMOD_CTRL | KMOD_ALT);
    if (down && pc.typesText && !ctrlOrAlt) {
        // The character comes with the text input that follows.
        event.key.textFollows = true;
        lastTextScan_ = event.key.scanCode;
    }
    schedule(event, e.timestamp);
}

// A gamepad plays as the keys: d-pad and left stick the arrows, A the Ctrl
// key, Start the Enter key, Back the Esc key. Pads come and go at any time;
// SDL closes a removed one itself.
void SdlHost::handlePad(const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERDEVICEADDED) {
        SDL_GameControllerOpen(e.cdevice.which);
        return;
    }
    if (e.type == SDL_CONTROLLERAXISMOTION) {
        constexpr int threshold = 16000;
        int value = e.caxis.value, way = value > threshold ? 1 : value < -threshold ? -1 : 0;
        auto move = [&](int& was, int lessKey, int moreKey) {
            if (way == was) return;
            if (was) padKey(was < 0 ? lessKey : moreKey, false);
            if (way) padKey(way < 0 ? lessKey : moreKey, true);
            was = way;
        };
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) move(stickX_, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT);
        if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) move(stickY_, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN);
        return;
    }
    bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
    switch (e.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: padKey(SDL_SCANCODE_LEFT, down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: padKey(SDL_SCANCODE_RIGHT, down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: padKey(SDL_SCANCODE_UP, down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: padKey(SDL_SCANCODE_DOWN, down); break;
        case SDL_CONTROLLER_BUTTON_A: padKey(SDL_SCANCODE_LCTRL, down); break;
        case SDL_CONTROLLER_BUTTON_START: padKey(SDL_SCANCODE_RETURN, down); break;
        case SDL_CONTROLLER_BUTTON_BACK: padKey(SDL_SCANCODE_ESCAPE, down); break;
        default: break;
    }
}

bool SdlHost::fullscreen() const { return SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP; }

void SdlHost::changeVolume(int step, bool toggleMute) {
    if (toggleMute) {
        muted_ = !muted_;
    } else {
        muted_ = false;
        volume_ = std::clamp(volume_ + step, 0, 100);
    }
    showShortNote(muted_ ? "Sound off" : "Volume " + std::to_string(volume_));
}

void SdlHost::showShortNote(std::string text) {
    shortNote_ = std::move(text);
    shortNoteUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    redraw_ = true;
}

void SdlHost::setPaused(bool paused, bool byFocus) {
    if (!paused) helpShown_ = false;
    paused_ = paused;
    pausedByFocus_ = paused && byFocus;
    testStatus_.pauseChanged(paused);
}

void SdlHost::padKey(int sdlScancode, bool down) {
    anyKey_ |= down;
    if (paused_ && down) return;
    session::TimedEvent event{down ? session::TimedEvent::Kind::Press : session::TimedEvent::Kind::Release};
    event.key = pcKeyFor(sdlScancode).key;
    schedule(event, SDL_GetTicks());
}

}  // namespace hosts::window
