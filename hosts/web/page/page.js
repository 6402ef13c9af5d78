// The page around the game: the canvas, the sound's worklet, the keys and
// pads, pause and volume, the hi-score file in the browser's storage, and
// the session's recording. The program itself (plumpedal.js, the web host)
// calls in through Module.page; window.plumpedal is what tests and the
// curious can ask.
'use strict';

(function () {
  const kStoredHiScores = 'plumpedal:Snurrbas.hi';
  const kStoredVolume = 'plumpedal:volume';
  const kGameFolder = '/plumpedal';
  const kRecording = '/session/recording.txt';
  const kSampleRate = 44100;
  // What the program is handed of the player (web_page.h's PlumpedalPageInputKind).
  const kInput = Object.freeze({ None: 0, KeyDown: 1, KeyUp: 2, End: 3 });

  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const prompt = document.getElementById('prompt');
  const note = document.getElementById('note');
  const ended = document.getElementById('ended');
  const storageWarning = document.getElementById('storage-warning');
  const context2d = canvas.getContext('2d', { alpha: false });

  const state = {
    // loading, failed (a file did not come), ready (the start screen),
    // starting, nosound (asking what to do), running, ended, stopped (on an error)
    phase: 'loading',
    loaded: 0, // the share of the files arrived
    retrace: 0, // the latest retrace begun
    shownRetrace: 0, // the retrace whose picture the canvas shows
    firstFrameMs: null,
    startedMs: null,
    presents: 0,
    pixelsLent: false, // the canvas is drawn from the program's memory
    exitCode: null,
    error: null,
    hiScoresUnkept: false, // the last save could not be kept in the browser's storage
    watching: false, // the program shows a recording (viewer.js)
    padsListened: false, // the page listens for pads (not mid-game until one has shown itself)
  };

  // --- storage: the hi-score file between visits --------------------------

  function storage() {
    try {
      return window.localStorage;
    } catch (e) {
      return null; // storage turned off: the table lasts one visit
    }
  }

  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // The stored file's bytes. What is not Base64 (damaged, or written by
  // hand) is taken byte for byte, so the game meets it as the damaged file
  // it is, just as it would in its folder.
  function fromStored(text) {
    let raw;
    try {
      raw = atob(text);
    } catch (e) {
      raw = text;
    }
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i) & 0xff;
    return bytes;
  }

  function restoreHiScores() {
    const store = storage();
    let text = null;
    try {
      text = store ? store.getItem(kStoredHiScores) : null;
    } catch (e) {}
    if (text !== null) Module.FS.writeFile(kGameFolder + '/Snurrbas.hi', fromStored(text));
  }

  // The game reads the file again before it saves, and merges what another
  // tab saved meanwhile (the C++ side does, as in a folder two games share):
  // the stored copy is put in the game's folder first. A table this tab
  // could not keep stays in the folder as it is.
  function refreshHiScores() {
    if (state.hiScoresUnkept || onlineTable.state.session) return;
    restoreHiScores();
  }

  function keepHiScores() {
    const store = storage();
    // A game for the online table plays from the default table, its own:
    // this browser's table stays as it was.
    if (!store || onlineTable.state.session) return;
    try {
      store.setItem(kStoredHiScores, toBase64(Module.FS.readFile(kGameFolder + '/Snurrbas.hi')));
      if (state.hiScoresUnkept) storageWarning.hidden = true;
      state.hiScoresUnkept = false;
    } catch (e) {
      // The browser's storage is full (or refuses): the table stays in the
      // game's folder for this visit, the stored copy as it was, and each
      // later save tries again. The player is told, not only the console.
      state.hiScoresUnkept = true;
      storageWarning.textContent =
        'The hi-score table could not be saved in this browser (' + (e && e.name ? e.name : e) +
        '); it lasts until the page is closed.';
      storageWarning.hidden = false;
      console.warn('plumpedal: the hi-score table could not be kept in this browser: ' + e);
    }
  }

  // --- the online table (table.js) ------------------------------------------

  // The stored table's bytes, or null.
  function storedTable() {
    const store = storage();
    let text = null;
    try {
      text = store ? store.getItem(kStoredHiScores) : null;
    } catch (e) {}
    return text === null ? null : fromStored(text);
  }

  const tableHooks = {
    storedHiScores: storedTable,
    relayout: () => layout(),
    recording: () => recording(),
    // The session began with no table in the game's folder: one is there
    // once a game has reached the hi-score screen.
    gamePlayed: () => {
      try {
        Module.FS.stat(kGameFolder + '/Snurrbas.hi');
        return true;
      } catch (e) {
        return false;
      }
    },
    // The day's best run, raced once its ghost has come: why not, or null.
    ghost: (bytes, whose) => {
      const why = raceGhost(bytes, whose);
      if (why) console.warn('plumpedal: no ghost to race: the day\'s best run\'s ' + why);
      return why;
    },
  };
  // Without table.js (a site of its own making) the page plays as it would with no table.
  const onlineTable = window.PlumpedalTable ? window.PlumpedalTable(tableHooks) : {
    state: { session: false },
    refresh: () => {},
    prepare: async () => {},
    begin: () => false,
    startClock: () => -1,
    show: () => {},
    ended: () => {},
  };

  // --- the picture --------------------------------------------------------

  // The canvas has the screen's own pixels of the largest 4:3 box in the
  // stage; the program enlarges the picture into them as the window's
  // default does (sharp: whole steps, the last fraction smoothed).
  let image = null; // the canvas's pixels as the program last gave them
  let imageView = null; // while they are the program's own: makes a view of them
  let imageRetrace = 0;
  let dirtyTop = 0, dirtyBottom = 0;

  // The screen's density can change with no resize (the window moved to
  // another screen); the program asks for the size at each picture.
  let laidOutRatio = 0;

  function canvasSize() {
    if ((window.devicePixelRatio || 1) !== laidOutRatio) layout();
    return [canvas.width, canvas.height];
  }

  function layout() {
    const ratio = window.devicePixelRatio || 1;
    laidOutRatio = ratio;
    const w = stage.clientWidth, h = stage.clientHeight;
    const boxW = Math.max(1, Math.floor(Math.min(w, (h * 4) / 3)));
    const boxH = Math.max(1, Math.floor((boxW * 3) / 4));
    canvas.style.width = boxW + 'px';
    canvas.style.height = boxH + 'px';
    // The game's last screen keeps its pixels; the browser fits them to the box.
    if (state.phase === 'ended') return;
    // At most 4096 pixels across (the program's limit too); beyond that the
    // browser enlarges the rest.
    const scale = Math.min(ratio, 4096 / boxW);
    const pixelsW = Math.max(1, Math.round(boxW * scale)), pixelsH = Math.max(1, Math.round(boxH * scale));
    if (canvas.width === pixelsW && canvas.height === pixelsH) return;
    canvas.width = pixelsW;
    canvas.height = pixelsH;
    // Until the program draws the new size (at once unless it stands
    // still), the last picture stretched to it.
    if (currentImage()) {
      const old = document.createElement('canvas');
      old.width = image.width;
      old.height = image.height;
      old.getContext('2d').putImageData(image, 0, 0);
      context2d.drawImage(old, 0, 0, canvas.width, canvas.height);
    }
  }

  // The browser's paints meet the game's 70 retraces a second: at each,
  // the program enlarges the latest of its waiting pictures that is due
  // (each is due at its own time), and the rows that changed are drawn.
  let drawPending = false;
  let picturesWaiting = false; // the program has pictures for the paints
  let painting = false;
  // The time between the browser's paints, as it has been lately: 60 a
  // second on most screens, more on some.
  let paintGapMs = 1000 / 60, lastPaintMs = null;

  function pictureWaiting() {
    picturesWaiting = true;
    paintSoon();
  }

  function paintSoon() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(draw);
  }

  function draw(paintMs) {
    drawPending = false;
    // One paint after another (not the first after a pause in them).
    if (lastPaintMs !== null && paintMs - lastPaintMs < 100) paintGapMs += (paintMs - lastPaintMs - paintGapMs) / 8;
    lastPaintMs = paintMs;
    if (picturesWaiting && state.phase === 'running') {
      painting = true;
      try {
        picturesWaiting = Module._plumpedal_paint(performance.now(), paintGapMs / 2) >= 0;
      } finally {
        painting = false;
      }
      if (picturesWaiting) paintSoon();
    }
    if (!currentImage() || dirtyTop >= dirtyBottom || image.width !== canvas.width || image.height !== canvas.height) return;
    context2d.putImageData(image, 0, 0, 0, dirtyTop, image.width, dirtyBottom - dirtyTop);
    dirtyTop = dirtyBottom = 0;
    state.shownRetrace = imageRetrace;
    ++state.presents;
    if (state.firstFrameMs === null) state.firstFrameMs = performance.now();
  }

  // The picture, its view made again if the program's memory has grown
  // since (that leaves the old view empty): the same pixels.
  function currentImage() {
    if (image && imageView && image.data.length === 0) image = new ImageData(imageView.make(), image.width, image.height);
    return image;
  }

  function present(view, pointer, width, height, retrace, top, bottom) {
    // Other pixels (new ones, or the page's own copy): a view of these.
    if (!imageView || imageView.pointer !== pointer || image.width !== width || image.height !== height) {
      image = new ImageData(view(), width, height);
      imageView = { make: view, pointer: pointer };
      state.pixelsLent = true;
      dirtyTop = dirtyBottom = 0;
    }
    if (dirtyTop >= dirtyBottom) {
      dirtyTop = top;
      dirtyBottom = bottom;
    } else {
      dirtyTop = Math.min(dirtyTop, top);
      dirtyBottom = Math.max(dirtyBottom, bottom);
    }
    imageRetrace = retrace;
    if (!painting) paintSoon();
  }

  // The program lets go of the pixels (its session is over, or its memory
  // is about to be given back): the page keeps a copy of its own.
  function releasePixels() {
    if (!currentImage() || !imageView) return;
    image = new ImageData(new Uint8ClampedArray(image.data), image.width, image.height);
    imageView = null;
    state.pixelsLent = false;
  }

  // --- sound --------------------------------------------------------------

  const sound = {
    context: null,
    node: null,
    gain: null,
    pending: new Int16Array(2 * 4096), // frames waiting to be posted (it grows as it must)
    pendingFrames: 0,
    posted: 0,
    playedBase: 0, // the worklet's frames played before this run of the program
    report: null, // the worklet's latest: played, underruns, frame
    reportMs: 0,
    volume: 100,
    muted: false,
  };

  // The worklet's script, fetched with the other files (a URL of its own).
  let workletUrl = null;

  // Opens the sound; the reason when there is none, or null.
  async function openSound() {
    // The sound's worklet is given to secure pages only (https, or this machine).
    if (window.isSecureContext === false) return kNotSecure;
    try {
      // The lowest latency the browser gives: 0 asks for its least.
      sound.context = new AudioContext({ sampleRate: kSampleRate, latencyHint: 0 });
      await sound.context.audioWorklet.addModule(workletUrl);
      sound.node = new AudioWorkletNode(sound.context, 'card-output', {
        numberOfInputs: 0,
        outputChannelCount: [2],
      });
      sound.gain = sound.context.createGain();
      sound.node.connect(sound.gain).connect(sound.context.destination);
      sound.node.port.onmessage = (e) => {
        sound.report = e.data;
        sound.reportMs = performance.now();
      };
      applyVolume();
      if (sound.context.state !== 'running') {
        // Started by a pad (no gesture the browser counts): the sound
        // waits for the first click or key.
        const resumed = sound.context.resume();
        await Promise.race([resumed, new Promise((done) => setTimeout(done, 300))]);
        if (sound.context.state !== 'running') {
          showNote('Click or press a key for sound', 4000);
          const resume = () => {
            if (sound.context && !paused()) sound.context.resume();
          };
          window.addEventListener('pointerup', resume, { once: true });
          window.addEventListener('keydown', resume, { once: true });
        }
      }
      return null;
    } catch (e) {
      console.warn('plumpedal: no sound in this browser:', e);
      if (sound.context) sound.context.close().catch(() => {});
      sound.context = null;
      sound.node = null;
      sound.gain = null;
      return String((e && e.message) || e);
    }
  }

  // The card's frames go to the worklet as each of the program's runs ends
  // (about 1,024 of them), or every this many in a long run: each message
  // wakes the worklet's thread, and fewer of them cost less, while what it
  // has to play is at its most when the program waits.
  const kPostFrames = 2048;

  function postSound() {
    if (!sound.pendingFrames) return;
    // A buffer of their own: it goes to the worklet's thread with them.
    const all = sound.pending.slice(0, sound.pendingFrames * 2);
    sound.posted += sound.pendingFrames;
    sound.pendingFrames = 0;
    if (sound.node) sound.node.port.postMessage({ frames: all }, [all.buffer]);
  }

  function soundFrames(samples) {
    const at = sound.pendingFrames * 2;
    if (at + samples.length > sound.pending.length) {
      const more = new Int16Array(2 * (at + samples.length));
      more.set(sound.pending.subarray(0, at));
      sound.pending = more;
    }
    sound.pending.set(samples, at);
    sound.pendingFrames += samples.length / 2;
    if (sound.pendingFrames >= kPostFrames) postSound();
  }

  // Frames played of those given, between the worklet's reports counted on
  // by the audio clock; negative while no sound plays.
  function soundPlayed() {
    const c = sound.context;
    if (!c || !sound.node || c.state !== 'running' || !sound.report) return -1;
    if (performance.now() - sound.reportMs > 250) return -1; // it stopped asking
    const since = Math.max(0, c.currentTime * c.sampleRate - sound.report.frame);
    return Math.min(sound.posted, sound.report.played - sound.playedBase + since);
  }

  function applyVolume() {
    if (!sound.gain) return;
    // On the square of the setting, as the ear hears it.
    sound.gain.gain.value = sound.muted ? 0 : (sound.volume * sound.volume) / 10000;
  }

  function changeVolume(step, toggleMute) {
    if (toggleMute) {
      sound.muted = !sound.muted;
    } else {
      sound.muted = false;
      sound.volume = Math.max(0, Math.min(100, sound.volume + step));
    }
    applyVolume();
    try {
      const store = storage();
      if (store) store.setItem(kStoredVolume, String(sound.volume));
    } catch (e) {}
    showNote(sound.muted ? 'Sound off' : 'Volume ' + sound.volume, 1500);
  }

  // --- pause and notes ----------------------------------------------------

  let pausedByPlayer = false, pausedByHiding = false;
  let noteTimer = null;

  function paused() {
    return pausedByPlayer || pausedByHiding;
  }

  function showNote(text, ms) {
    clearTimeout(noteTimer);
    note.textContent = text;
    note.hidden = false;
    if (ms) noteTimer = setTimeout(() => {
      if (paused()) showNote('Paused');
      else note.hidden = true;
    }, ms);
  }

  function pauseChanged() {
    listenForPads();
    if (paused()) {
      showNote('Paused');
      if (sound.context) sound.context.suspend();
    } else {
      note.hidden = true;
      if (sound.context) sound.context.resume();
      // The paused program's wait may have been stretched by a hidden tab.
      if (waiting) setTimeout(wake, 0);
    }
  }

  document.addEventListener('visibilitychange', () => {
    if (state.phase !== 'running') return;
    pausedByHiding = document.visibilityState === 'hidden';
    pauseChanged();
  });

  // --- input --------------------------------------------------------------

  const input = [];
  const held = new Set(); // the keys the game was told are down
  const kPageKeys = new Set(['F1', 'Pause', 'F8', 'F9', 'F10', 'F11', 'F12']);

  // A key down or up for the game, from the keyboard, a pad or the touch
  // controls alike: the same events, so a session records and replays as
  // one played on the keyboard.
  function pressKey(code, ms, text, ctrlOrAlt) {
    held.add(code);
    heard({ kind: kInput.KeyDown, ms: ms, code: code, text: text || '', ctrlOrAlt: !!ctrlOrAlt });
  }

  function releaseKey(code, ms) {
    if (!held.delete(code)) return;
    heard({ kind: kInput.KeyUp, ms: ms, code: code });
  }

  // Full screen holds the controls beside the picture too; the keyboard
  // lock lets Esc reach the game there (held down, it still leaves).
  const fullscreenBox = document.getElementById('play');

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    if (!fullscreenBox.requestFullscreen) return;
    fullscreenBox.requestFullscreen({ navigationUI: 'hide' }).then(() => {
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(['Escape']).catch(() => {});
    }, () => {});
  }

  document.addEventListener('fullscreenchange', () => {
    if (!document.fullscreenElement && navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
  });

  function togglePause() {
    pausedByPlayer = !paused();
    pausedByHiding = false;
    pauseChanged();
  }

  function pageKey(e) {
    if (e.code === 'F1' || e.code === 'Pause') {
      if (!e.repeat) togglePause();
    } else if (e.code === 'F8') {
      if (!e.repeat) changeVolume(0, true);
    } else if (e.code === 'F9') {
      changeVolume(-10, false);
    } else if (e.code === 'F10') {
      changeVolume(10, false);
    }
  }

  // Enter or Space on a focused link or button is the browser's: it
  // activates that and nothing else; in a text field (the player's name)
  // they are typed.
  function onControl(e) {
    return (e.code === 'Enter' || e.code === 'NumpadEnter' || e.code === 'Space') && e.target instanceof Element &&
      e.target.closest('a[href], button, input, summary') !== null;
  }

  function keyDown(e) {
    if (state.phase === 'running' && state.watching) {
      // The viewer's keys; the page's own (the volume, full screen) as in a game.
      if (parts.viewer.key(e)) return;
      if (e.code === 'Enter' && e.altKey) {
        e.preventDefault();
        if (!e.repeat) toggleFullscreen();
      } else if (['F8', 'F9', 'F10'].includes(e.code)) {
        e.preventDefault();
        pageKey(e);
      }
      return;
    }
    if (state.phase === 'ready') {
      // Any key but the browser's own (reload, full screen, its tools).
      if (e.ctrlKey || e.metaKey || /^F\d+$/.test(e.code) || e.code === 'Tab' || onControl(e)) return;
      e.preventDefault();
      start();
      return;
    }
    if (fieldKey(e)) return;
    if (state.phase !== 'running') {
      if (state.phase === 'ended' && !e.repeat && (e.code === 'Enter' || e.code === 'Space') && !onControl(e))
        parts.viewer.playAgain();
      return;
    }
    if (e.code === 'Enter' && e.altKey) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (kPageKeys.has(e.code)) {
      if (e.code !== 'F11' && e.code !== 'F12') {
        e.preventDefault();
        pageKey(e);
      }
      return;
    }
    e.preventDefault();
    // The emulated keyboard repeats a held key itself, at the PC's rate;
    // while the game stands still it hears no new key.
    if (e.repeat || paused()) return;
    pressKey(e.code, e.timeStamp, [...e.key].length === 1 ? e.key : '', e.ctrlKey || e.altKey);
  }

  function keyUp(e) {
    if (fieldKey(e)) return;
    if (state.phase !== 'running' || state.watching || !held.has(e.code)) return;
    e.preventDefault();
    // A key let go while paused is let go for the game too: none stays down.
    releaseKey(e.code, e.timeStamp);
  }

  window.addEventListener('keydown', keyDown, true);
  window.addEventListener('keyup', keyUp, true);
  window.addEventListener('blur', () => {
    // Keys held when the page loses the keyboard never come up here.
    for (const code of held) input.push({ kind: kInput.KeyUp, ms: performance.now(), code: code });
    held.clear();
  });

  // On a touch screen, controls beside the picture play as the keys: the
  // same presses and releases, so touches record and replay as keys do.
  // Each button is held while any finger is on it; a thumb sliding from
  // one to the next lets go of the first.
  const touchControls = [document.getElementById('touch-left'), document.getElementById('touch-right')];

  function showTouchControls() {
    if (document.body.classList.contains('touch')) return;
    document.getElementById('needs').textContent = 'Play with the touch controls by the picture.';
    document.getElementById('start-button').textContent = 'Touch to start';
    document.body.classList.add('touch');
    for (const pane of touchControls) pane.hidden = false;
    layout();
  }

  if (navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches) showTouchControls();
  window.addEventListener('touchstart', showTouchControls, { passive: true });

  function touchDown(code, ms) {
    if (state.phase !== 'running' || state.watching || paused()) return;
    if (navigator.vibrate) navigator.vibrate(12);
    pressKey(code, ms);
  }

  function touchUp(code, ms) {
    // A lifted finger counts as a gesture: the sound may start from it.
    if (state.phase === 'ready') start();
    else if (state.phase === 'ended' && code === 'Enter') parts.viewer.playAgain();
    else if (state.phase === 'running' && !state.watching) releaseKey(code, ms);
  }

  for (const button of document.querySelectorAll('.controls button[data-key]')) {
    const code = button.dataset.key, fingers = new Set();
    const on = (e) => {
      if (e.pointerType === 'mouse' && !(e.buttons & 1)) return;
      e.preventDefault();
      // Not held by the button it began on: it may slide to the next.
      if (button.hasPointerCapture(e.pointerId)) button.releasePointerCapture(e.pointerId);
      if (fingers.has(e.pointerId)) return;
      fingers.add(e.pointerId);
      button.classList.add('down');
      if (fingers.size === 1) touchDown(code, e.timeStamp);
    };
    const off = (e) => {
      if (!fingers.delete(e.pointerId) || fingers.size) return;
      button.classList.remove('down');
      touchUp(code, e.timeStamp);
    };
    button.addEventListener('pointerdown', on);
    button.addEventListener('pointerenter', on);
    for (const type of ['pointerup', 'pointercancel', 'pointerleave']) button.addEventListener(type, off);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
  }

  // A touch the page has not claimed may yet become a scroll or a zoom, and
  // while the browser waits to see which (about 100 ms in Chromium) it holds
  // the page's timers back, and with them the program and its sound. A
  // touch on the controls is claimed at once: it never was a gesture
  // (touch-action says so too), and timers run on as they do for a key.
  for (const pane of touchControls) pane.addEventListener('touchstart', (e) => e.preventDefault(), { passive: false });

  // --- a line the game reads, typed on a touch screen ------------------------

  // While the game reads a line (a name), a touch screen has a text field
  // that brings up its keyboard. What the field holds goes to the game as
  // the keys that type it, each with its character as a key in the
  // player's layout types it: the game's line is the field's, a Backspace
  // for each character taken back. A character the game's code page lacks
  // is refused, in words.
  const lineForm = document.getElementById('line');
  const lineText = document.getElementById('line-text');
  const lineRefused = document.getElementById('line-refused');
  const line = { max: 0, sent: '' }; // what the game has been typed of its line
  state.lineInput = false; // the game reads a line

  // The key a character is typed on: where a US keyboard has it (æ, ø and
  // å where a Norwegian one has them, the code page's own); any other on the
  // key beside the left Shift, which types further letters on many layouts.
  const kCharacterKeys = new Map([[' ', 'Space']]);
  for (const [plain, shifted, codes] of [
    ['`1234567890-=', '~!@#$%^&*()_+', 'Backquote Digit1 Digit2 Digit3 Digit4 Digit5 Digit6 Digit7 Digit8 Digit9 Digit0 Minus Equal'],
    ['[]\\;\',./', '{}|:"<>?', 'BracketLeft BracketRight Backslash Semicolon Quote Comma Period Slash'],
    ['abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz'],
    ['øæå', 'ØÆÅ', 'Semicolon Quote BracketLeft']]) {
    const named = codes.includes(' ') ? codes.split(' ') : [...codes].map((c) => 'Key' + c.toUpperCase());
    named.forEach((code, i) => {
      kCharacterKeys.set(plain[i], code);
      kCharacterKeys.set(shifted[i], code);
    });
  }

  function typeable(ch) {
    const b = Module._plumpedal_code_page_byte(ch.codePointAt(0));
    return b >= 0x20 && b !== 0x7f;
  }

  function typeKey(code, ch, ms) {
    pressKey(code, ms, ch);
    releaseKey(code, ms);
  }

  function lineInput(maxLength) {
    state.lineInput = maxLength >= 0;
    line.max = Math.max(0, maxLength);
    line.sent = '';
    lineText.value = '';
    lineRefused.hidden = true;
    const shown = state.lineInput && document.body.classList.contains('touch');
    if (shown === !lineForm.hidden) return;
    lineForm.hidden = !shown;
    if (shown) {
      lineText.maxLength = line.max;
      // The phone's keyboard comes at once where the browser allows it,
      // else at the player's touch on the field.
      lineText.focus({ preventScroll: true });
    } else {
      lineText.blur();
    }
    layout();
  }

  lineText.addEventListener('input', () => {
    if (!state.lineInput || state.phase !== 'running' || state.watching || paused()) {
      lineText.value = line.sent; // the game stands still: it hears no new key
      return;
    }
    const refused = [];
    let typed = [];
    for (const ch of lineText.value) {
      if (!typeable(ch)) {
        if (!refused.includes(ch)) refused.push(ch);
      } else if (typed.length < line.max) {
        typed.push(ch);
      }
    }
    const was = [...line.sent];
    let same = 0;
    while (same < was.length && same < typed.length && was[same] === typed[same]) ++same;
    const ms = performance.now();
    for (let i = was.length; i > same; --i) typeKey('Backspace', '', ms);
    for (const ch of typed.slice(same)) typeKey(kCharacterKeys.get(ch) || 'IntlBackslash', ch, ms);
    line.sent = typed.join('');
    if (lineText.value !== line.sent) lineText.value = line.sent;
    if (refused.length) {
      lineRefused.textContent = 'The game has no ' + refused.map((c) => '“' + c + '”').join(', ') +
        ' among its letters: ' + (refused.length > 1 ? 'they were' : 'it was') + ' left out.';
      lineRefused.hidden = false;
    } else if (same < typed.length) {
      lineRefused.hidden = true;
    }
  });

  lineForm.addEventListener('submit', (e) => {
    e.preventDefault();
    if (state.lineInput && state.phase === 'running' && !state.watching && !paused())
      typeKey('Enter', '', performance.now());
  });

  // A key on the field that edits its text is the field's (a phone's
  // keyboard, a composition, a keyboard's letters and Backspace): the field
  // types it into the game.
  function fieldKey(e) {
    if (e.target !== lineText || lineForm.hidden) return false;
    if (e.isComposing || e.keyCode === 229 || !e.code || e.key === 'Unidentified') return true;
    if (e.ctrlKey || e.altKey || e.metaKey) return false;
    return e.code === 'Backspace' || e.code === 'Delete' || [...e.key].length === 1;
  }

  // A gamepad plays as the keys: d-pad and left stick the arrows, A the
  // Ctrl key, Start the Enter key, Back the Esc key. Y pauses, the
  // shoulder buttons turn the sound down and up, and any button starts.
  const kPadButtons = [[12, 'ArrowUp'], [13, 'ArrowDown'], [14, 'ArrowLeft'], [15, 'ArrowRight'],
                       [0, 'ControlLeft'], [9, 'Enter'], [8, 'Escape']];
  const kPadPause = 3, kPadSofter = 4, kPadLouder = 5;
  const padHeld = new Set(); // the game's keys held on pads
  const padPageHeld = new Set(); // the page's buttons held on pads

  // Asked for only once a pad has shown itself: asking starts the
  // browser's own polling of the hardware.
  let padsSeen = false;
  let padTimer = null;

  function padConnected() {
    padsSeen = true;
    listenForPads();
    // Before and after the game the program does not ask: the page does.
    if (!padTimer) padTimer = setInterval(() => {
      if (state.phase !== 'running') pollPads();
    }, 50);
  }

  // Listening for pads has the browser poll the hardware some sixty times
  // a second, which costs a player with none a few per cent of a core for
  // the whole game. So until a pad has shown itself the page listens only
  // where one may join: before a game, while it is paused, and after it.
  // Once seen, pads are listened to for the rest of the visit.
  function listenForPads() {
    const listen = padsSeen || state.phase !== 'running' || paused();
    if (listen === state.padsListened) return;
    state.padsListened = listen;
    if (listen) window.addEventListener('gamepadconnected', padConnected);
    else window.removeEventListener('gamepadconnected', padConnected);
  }
  listenForPads();

  function pollPads() {
    if (!padsSeen || !navigator.getGamepads) return;
    const down = new Set(), pageDown = new Set();
    let any = false;
    for (const pad of navigator.getGamepads()) {
      if (!pad || pad.mapping !== 'standard') continue;
      for (const [button, code] of kPadButtons) if (pad.buttons[button] && pad.buttons[button].pressed) down.add(code);
      for (const button of [kPadPause, kPadSofter, kPadLouder])
        if (pad.buttons[button] && pad.buttons[button].pressed) pageDown.add(button);
      any = any || pad.buttons.some((b) => b && b.pressed);
      const x = pad.axes[0] || 0, y = pad.axes[1] || 0;
      if (x < -0.5) down.add('ArrowLeft');
      if (x > 0.5) down.add('ArrowRight');
      if (y < -0.5) down.add('ArrowUp');
      if (y > 0.5) down.add('ArrowDown');
    }
    if (state.phase === 'ready') {
      // A button pressed now (not one held since before) starts the game.
      if (any && !padPageHeld.has('any')) start();
      if (any) padPageHeld.add('any');
      else padPageHeld.delete('any');
      return;
    }
    padPageHeld.delete('any');
    if (state.phase !== 'running') return;
    for (const button of [kPadPause, kPadSofter, kPadLouder]) {
      if (pageDown.has(button) && !padPageHeld.has(button)) {
        if (button === kPadPause) togglePause();
        else changeVolume(button === kPadSofter ? -10 : 10, false);
      }
      if (pageDown.has(button)) padPageHeld.add(button);
      else padPageHeld.delete(button);
    }
    const ms = performance.now();
    for (const code of padHeld)
      if (!down.has(code)) {
        padHeld.delete(code);
        releaseKey(code, ms);
      }
    if (paused()) return;
    for (const code of down)
      if (!padHeld.has(code) && !held.has(code)) {
        padHeld.add(code);
        pressKey(code, ms);
      }
  }

  let lastPadPoll = 0;

  function nextInput() {
    const ms = performance.now();
    if (ms - lastPadPoll >= 8) {
      lastPadPoll = ms;
      pollPads();
    }
    return input.shift();
  }

  // --- the program's waits ------------------------------------------------

  let waiting = null; // the program's wait: its timer and how to end it
  // The longest the program went without running, from one of its turns to
  // the next (ms), and when it last ran: what a stall costs the game.
  state.longestGapMs = 0;
  let lastTurnMs = null;

  function wait(ms, wakeUp) {
    postSound();
    const timer = setTimeout(wake, Math.max(0, ms));
    waiting = { timer: timer, wakeUp: wakeUp };
  }

  // Ends the program's wait at once (the player did something).
  function wake() {
    if (!waiting) return;
    const w = waiting;
    waiting = null;
    clearTimeout(w.timer);
    const turnMs = performance.now();
    // A pause is no stall.
    if (lastTurnMs !== null && !paused()) state.longestGapMs = Math.max(state.longestGapMs, turnMs - lastTurnMs);
    lastTurnMs = turnMs;
    w.wakeUp();
  }

  function heard(event) {
    input.push(event);
    // Not from inside the event's own handler: the program runs on after it.
    if (waiting) setTimeout(wake, 0);
  }

  // --- messages: what went wrong, in words, and what to do ----------------

  const message = document.getElementById('message');
  const messageText = document.getElementById('message-text');
  const retryButton = document.getElementById('retry');
  const silentButton = document.getElementById('silent');
  const startPanel = document.getElementById('start');
  const howto = document.getElementById('howto');
  // A small screen shows the start button first; the rules are a touch away.
  if (matchMedia('(max-height: 480px), (max-width: 480px)').matches) document.getElementById('rules').open = false;
  let retryAction = null, silentAction = null;

  // `retry`: what "Try again" does; `retryLabel` its words; `silent`, when
  // given, what "Play without sound" does.
  function showMessage(text, retry, retryLabel, silent) {
    prompt.hidden = false;
    startPanel.hidden = true;
    message.hidden = false;
    howto.hidden = true;
    messageText.textContent = text;
    retryAction = retry;
    retryButton.textContent = retryLabel || 'Try again';
    retryButton.hidden = !retry; // none where trying again cannot help
    silentAction = silent || null;
    silentButton.hidden = !silent;
    (retry ? retryButton : silent ? silentButton : message).focus();
  }

  retryButton.addEventListener('click', () => {
    message.hidden = true;
    if (retryAction) retryAction();
  });
  silentButton.addEventListener('click', () => {
    message.hidden = true;
    if (silentAction) silentAction();
  });

  // The game itself stopped on an error: it cannot go on in this page.
  function engineStopped(what) {
    if (state.phase === 'stopped' || state.phase === 'ended') return;
    console.error('plumpedal: the game stopped:', what);
    state.error = String(what);
    state.phase = 'stopped';
    // The program, should it be waiting, is not woken again.
    if (waiting) clearTimeout(waiting.timer);
    waiting = null;
    listenForPads();
    clearTimeout(noteTimer);
    note.hidden = true;
    if (sound.context) sound.context.close().catch(() => {});
    showMessage('The game stopped on an error of its own and cannot go on. ' +
                'The details are in the browser\'s console.', () => location.reload(), 'Start again');
  }

  // Anything thrown and not caught once the program's script runs is the game's.
  window.addEventListener('error', (e) => {
    if (program.scriptStarted) engineStopped(e.error || e.message);
  });
  window.addEventListener('unhandledrejection', (e) => {
    if (program.scriptStarted) engineStopped(e.reason);
  });

  // --- loading: the program's files, fetched by the page ------------------

  // The files the page needs before it can start, by name: where each is
  // (its name with its content's hash, on a built site) and, when the
  // build says, its size and SHA-256.
  const listed = document.getElementById('files');
  state.build = listed ? JSON.parse(listed.textContent).build : null;

  function fileList() {
    const files = listed ? JSON.parse(listed.textContent).files : {};
    for (const name of ['plumpedal.js', 'plumpedal.wasm', 'plumpedal.data', 'worklet.js'])
      if (!files[name]) files[name] = { url: name };
    delete files['title.png']; // not needed to start
    return files;
  }

  class LoadError extends Error {
    constructor(file, text) {
      super(text);
      this.file = file;
    }
  }

  const program = {
    files: fileList(),
    bytes: {}, // what has arrived whole, by name (kept for a retry)
    arrived: {}, // bytes so far, by name
    wasm: null, // the compiled program
    scriptStarted: false,
  };

  function hex(buffer) {
    return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
  }

  // `again`: a retry, past the browser's cache (which may hold a damaged copy).
  async function fetchFile(name, again) {
    const file = program.files[name];
    let response;
    try {
      response = await fetch(file.url, again ? { cache: 'reload' } : {});
    } catch (e) {
      console.warn('plumpedal: fetching ' + file.url + ':', e);
      throw new LoadError(name, 'The game\'s file ' + name + ' could not be fetched: there is no connection to ' +
                          'the server.');
    }
    if (!response.ok) {
      console.warn('plumpedal: fetching ' + file.url + ': ' + response.status + ' ' + response.statusText);
      throw new LoadError(name, 'The game\'s file ' + name + ' is missing on the server (it answered ' +
                          response.status + (response.statusText ? ' ' + response.statusText : '') + ').');
    }
    const parts = [];
    let length = 0;
    const damaged = (why) => {
      console.warn('plumpedal: ' + file.url + ' is damaged: ' + why);
      return new LoadError(name, 'The game\'s file ' + name + ' arrived damaged (' + why + ').');
    };
    try {
      const reader = response.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        length += value.length;
        program.arrived[name] = length;
        showProgress();
      }
    } catch (e) {
      console.warn('plumpedal: reading ' + file.url + ':', e);
      throw damaged('the connection broke off');
    }
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    if (file.size !== undefined && length !== file.size) throw damaged(length + ' bytes of ' + file.size);
    // Only a secure page (https, or this machine) has the digest.
    if (file.sha256 && window.crypto && crypto.subtle) {
      const sum = hex(await crypto.subtle.digest('SHA-256', bytes));
      if (sum !== file.sha256) throw damaged('its bytes are not the ones this version of the game has');
    }
    return bytes;
  }

  function showProgress() {
    let got = 0, total = 0;
    for (const name of Object.keys(program.files)) {
      const size = program.files[name].size;
      if (size === undefined) continue;
      total += size;
      got += Math.min(size, program.bytes[name] ? size : program.arrived[name] || 0);
    }
    state.loaded = total ? got / total : 0;
    progress.value = state.loaded;
    if (total) loadingText.textContent = 'Loading… ' + Math.floor(state.loaded * 100) + ' %';
  }

  const progress = document.getElementById('progress');
  const loadingText = document.getElementById('loading');

  let attempts = 0;

  // What this browser lacks that no retry brings: said as it is.
  const kNoWebAssembly = 'This browser cannot run WebAssembly, which the game is made of: it plays in a ' +
    'browser that can (any current one), with WebAssembly not turned off.';
  const kNotSecure = 'sound and offline play need https (this page came over plain http)';

  async function load() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.compile !== 'function') {
      state.phase = 'failed';
      state.error = kNoWebAssembly;
      loadingText.hidden = true;
      progress.hidden = true;
      showMessage(kNoWebAssembly, null);
      return;
    }
    const again = attempts++ > 0;
    state.phase = 'loading';
    loadingText.hidden = false;
    progress.hidden = false;
    showProgress();
    try {
      await Promise.all(['plumpedal.js', 'plumpedal.wasm', 'plumpedal.data', 'worklet.js'].map(async (name) => {
        if (!program.bytes[name]) program.bytes[name] = await fetchFile(name, again);
      }));
      if (!program.wasm) {
        try {
          program.wasm = await WebAssembly.compile(program.bytes['plumpedal.wasm']);
        } catch (e) {
          console.warn('plumpedal: compiling plumpedal.wasm:', e);
          delete program.bytes['plumpedal.wasm'];
          throw new LoadError('plumpedal.wasm', 'The game\'s file plumpedal.wasm arrived damaged (the browser ' +
                              'cannot compile it).');
        }
      }
      // The data file's size as the program expects it.
      const script = new TextDecoder().decode(program.bytes['plumpedal.js']);
      const expected = /remote_package_size["']?\s*:\s*(\d+)/.exec(script);
      if (expected && Number(expected[1]) !== program.bytes['plumpedal.data'].length) {
        const got = program.bytes['plumpedal.data'].length;
        console.warn('plumpedal: ' + program.files['plumpedal.data'].url + ' is damaged: ' + got + ' bytes of ' +
                     expected[1]);
        delete program.bytes['plumpedal.data'];
        throw new LoadError('plumpedal.data', 'The game\'s file plumpedal.data arrived damaged (' + got +
                            ' bytes of ' + expected[1] + ').');
      }
    } catch (e) {
      if (!(e instanceof LoadError)) throw e;
      state.phase = 'failed';
      state.error = e.message;
      loadingText.hidden = true;
      progress.hidden = true;
      showMessage(e.message, load);
      return;
    }
    workletUrl = URL.createObjectURL(new Blob([program.bytes['worklet.js']], { type: 'text/javascript' }));
    const tag = document.createElement('script');
    tag.src = URL.createObjectURL(new Blob([program.bytes['plumpedal.js']], { type: 'text/javascript' }));
    program.scriptStarted = true;
    document.body.appendChild(tag);
  }

  // --- start and end ------------------------------------------------------

  function showPrompt() {
    state.phase = 'ready';
    loadingText.hidden = true;
    progress.hidden = true;
    startPanel.hidden = false;
    message.hidden = true;
    howto.hidden = false;
    onlineTable.show(true);
    startButton.focus();
    parts.ready();
    keepForNextVisit();
  }

  const startButton = document.getElementById('start-button');

  // `args`: the program's arguments (a recording to watch); none for a game.
  async function start(args) {
    if (state.phase !== 'ready' && state.phase !== 'nosound') return;
    if (!Array.isArray(args) && state.startWatch) {
      // The page was opened to watch a recording (viewer.js): that, not a game.
      const watch = state.startWatch;
      state.startWatch = null;
      watch();
      return;
    }
    if (Array.isArray(args)) startArgs = args;
    state.phase = 'starting';
    startPanel.hidden = true;
    // The online table's challenge is asked for meanwhile (briefly: a table
    // that does not answer leaves the game to the local clock); a recording
    // watched needs none.
    const [noSound] = await Promise.all([openSound(), startArgs ? null : onlineTable.prepare()]);
    if (noSound !== null && state.phase === 'starting') {
      state.phase = 'nosound';
      state.error = noSound;
      if (noSound === kNotSecure) showMessage('No sound: ' + kNotSecure + '.', null, null, () => run());
      else showMessage('No sound: the browser would not start the game\'s sound (' + noSound + ').', start,
                       'Try again', () => run());
      return;
    }
    run();
  }

  let startArgs = null; // what start() is to run: a watch's arguments, or null for a game

  function run() {
    if (state.phase !== 'starting' && state.phase !== 'nosound') return;
    prompt.hidden = true;
    callProgram(startArgs);
  }

  // The program once more in the same page (a recording watched after a
  // game, or another after a watch): its runtime stays between runs.
  function callProgram(args) {
    prompt.hidden = true;
    ended.hidden = true;
    state.watching = !!args;
    state.phase = 'running';
    state.exitCode = null;
    // The worklet's count of frames played goes on; the program counts from 0.
    sound.playedBase = sound.report ? sound.report.played : 0;
    sound.posted = 0;
    pausedByPlayer = false;
    parts.started();
    state.startedMs = performance.now();
    state.longestGapMs = 0;
    lastTurnMs = null;
    // The page pauses for a hidden tab only once the game runs: hidden
    // before that (while the sound opened), the game starts paused.
    pausedByHiding = document.visibilityState === 'hidden';
    if (pausedByHiding) pauseChanged();
    listenForPads();
    // A game for the online table starts from the default table, as the
    // table's verifiers replay it.
    if (!args && onlineTable.begin()) {
      try {
        Module.FS.unlink(kGameFolder + '/Snurrbas.hi');
      } catch (e) {}
    }
    Module.callMain(args || []);
  }

  startButton.addEventListener('click', () => start());
  prompt.addEventListener('click', (e) => {
    if (state.phase === 'ready' && !e.target.closest('a[href], button, input, label, summary')) start();
  });
  document.getElementById('again').addEventListener('click', () => parts.viewer.playAgain());
  document.getElementById('fullscreen').addEventListener('click', (e) => {
    // Keys go to the game after it, not to the button.
    e.currentTarget.blur();
    toggleFullscreen();
  });
  window.addEventListener('resize', layout);

  // Leaving mid-game ends the session unsaved: the browser asks first.
  window.addEventListener('beforeunload', (e) => {
    if (state.phase !== 'running' || state.watching) return;
    e.preventDefault();
    e.returnValue = '';
  });

  function sessionOver(exitCode) {
    postSound();
    if (state.lineInput) lineInput(-1); // the game stopped mid-line
    if (sound.node) sound.node.port.postMessage({ counting: false });
    state.exitCode = exitCode;
    state.phase = 'ended';
    listenForPads();
    const text = state.watching ? null : recording(), save = document.getElementById('save');
    if (text !== null) save.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    save.hidden = text === null; // none to be had: the program could not write it
    // A note still timing out would put "Paused" back over the end.
    clearTimeout(noteTimer);
    note.hidden = true;
    ended.hidden = false;
    if (!state.watching) onlineTable.ended();
    parts.ended();
    layout(); // the end bar takes its room from the stage
  }

  function recording() {
    try {
      return Module.FS.readFile(kRecording, { encoding: 'utf8' });
    } catch (e) {
      return null; // the session is still on
    }
  }

  // A ghost to race from now on (web_ghost.h): a ghost file's bytes (a
  // Uint8Array, as GET /api/runs/ID/ghost gives it) and who made it, for its
  // note, or the note itself; null drops it. It is the page's drawing: the
  // program, its recording and its hashes never see it. Null when taken,
  // else why not.
  function raceGhost(bytes, whose, note) {
      const fs = Module.FS;
      try {
          fs.mkdir('/ghost');
      } catch (e) {}  // there already
      for (const name of ['/ghost/race', '/ghost/whose', '/ghost/note']) {
          try {
              fs.unlink(name);
          } catch (e) {}  // none yet
      }
      if (bytes) {
          fs.writeFile('/ghost/race', bytes);
          fs.writeFile('/ghost/whose', String(whose || ''));
          fs.writeFile('/ghost/note', String(note || ''));
      }
      if (Module._plumpedal_race_ghost() === 0) return null;
      return fs.readFile('/ghost/refusal', {encoding: 'utf8'});
  }

  // The page's own parts beside the game: the viewer of recordings
  // (viewer.js) and the kept sessions (kept.js), each given what it needs.
  const pageApi = {
      state: state,
      start: start,
      callProgram: callProgram,
      showMessage: showMessage,
      showNote: showNote,
      layout: layout,
      toBase64: toBase64,
      storageWarning: storageWarning,
      fs: () => Module.FS,
      raceGhost: raceGhost,
  };
  const parts = {};
  parts.viewer = window.plumpedalViewer(pageApi);
  pageApi.watch = parts.viewer.watch;
  parts.kept = window.plumpedalKept(pageApi);
  parts.ready = () => {
    parts.viewer.ready();
    parts.kept.show();
  };
  parts.started = () => {
    parts.viewer.started();
    parts.kept.show();
  };
  parts.ended = () => {
    parts.viewer.ended();
    parts.kept.show();
  };

  try {
    const stored = storage() && storage().getItem(kStoredVolume);
    if (stored !== null && /^\d+$/.test(stored)) sound.volume = Math.min(100, Number(stored));
  } catch (e) {}

  window.Module = {
    page: {
      wait: wait,
      present: present,
      pictureWaiting: pictureWaiting,
      releasePixels: releasePixels,
      canvasSize: canvasSize,
      retrace: (n) => {
        state.retrace = n;
      },
      sound: soundFrames,
      soundPlayed: soundPlayed,
      nextInput: nextInput,
      paused: paused,
      keepHiScores: keepHiScores,
      refreshHiScores: refreshHiScores,
      startClock: () => onlineTable.startClock(),
      sessionOver: sessionOver,
      lineInput: lineInput,
      keepSession: (name) => parts.kept.keep(name, recording()),
      viewerCommand: () => parts.viewer.command(),
      viewerState: (...a) => parts.viewer.state(...a),
      viewerHeld: (...a) => parts.viewer.held(...a),
      watchRefused: (why) => parts.viewer.refused(why),
    },
    // The program and its data come from what the page fetched.
    instantiateWasm: (imports, receive) => {
      WebAssembly.instantiate(program.wasm, imports).then((instance) => receive(instance, program.wasm),
                                                          engineStopped);
      return {};
    },
    getPreloadedPackage: () => program.bytes['plumpedal.data'].buffer,
    preRun: [
      () => {
        Module.FS.mkdir('/session');
        restoreHiScores();
      },
    ],
    onRuntimeInitialized: showPrompt,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: engineStopped,
  };

  // What tests (and the curious) can ask of the page.
  window.plumpedal = {
      state: state,
      raceGhost: raceGhost,
      stats: () => ({
          audio: sound.context ? sound.context.state : 'none',
          outputLatency: sound.context ? sound.context.outputLatency || 0 : 0,
          baseLatency: sound.context ? sound.context.baseLatency || 0 : 0,
          posted: sound.posted,
          played: sound.report ? sound.report.played : 0,
          underruns: sound.report ? sound.report.underruns : 0,
          paused: paused(),
      }),
      // Ends the session as closing the window does; the recording follows.
      stop: () => heard({kind: kInput.End, ms: performance.now()}),
      recording: recording,
      table: onlineTable.state,
      storedHiScores: () => {
          const text = storage() && storage().getItem(kStoredHiScores);
          return text === null ? null : toBase64(fromStored(text));
      },
      viewer: parts.viewer.api,
      kept: parts.kept.api,
  };

  // The game for the next visit, with no connection too (sw.js); only a
  // built site has one. Once the start screen is up: the worker then takes
  // the files from the browser's cache, where the page has just put them,
  // rather than downloading them again beside the page's own downloads.
  let workerAsked = false;

  function keepForNextVisit() {
    if (workerAsked || !state.build) return;
    if (window.isSecureContext === false) {
      document.getElementById('insecure').hidden = false;
      return;
    }
    if (!navigator.serviceWorker) return;
    workerAsked = true;
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn('plumpedal: no offline copy:', e));
  }

  layout();
  onlineTable.refresh();
  load();
})();
