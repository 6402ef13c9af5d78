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

  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const prompt = document.getElementById('prompt');
  const note = document.getElementById('note');
  const ended = document.getElementById('ended');
  const storageWarning = document.getElementById('storage-warning');
  const context2d = canvas.getContext('2d', { alpha: false });

  const state = {
    phase: 'loading', // loading, ready (the prompt), running, ended
    retrace: 0, // the latest retrace begun
    shownRetrace: 0, // the retrace whose picture the canvas shows
    firstFrameMs: null,
    startedMs: null,
    presents: 0,
    exitCode: null,
    error: null,
    hiScoresUnkept: false, // the last save could not be kept in the browser's storage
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
    if (state.hiScoresUnkept) return;
    restoreHiScores();
  }

  function keepHiScores() {
    const store = storage();
    if (!store) return;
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

  // --- the picture --------------------------------------------------------

  // The canvas has the screen's own pixels of the largest 4:3 box in the
  // stage; the program enlarges the picture into them as the window's
  // default does (sharp: whole steps, the last fraction smoothed).
  let image = null; // the canvas's pixels as the program last gave them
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
    if (image) {
      const old = document.createElement('canvas');
      old.width = image.width;
      old.height = image.height;
      old.getContext('2d').putImageData(image, 0, 0);
      context2d.drawImage(old, 0, 0, canvas.width, canvas.height);
    }
  }

  // The canvas is drawn when the browser paints next, with the latest
  // picture: the game's 70 retraces a second meet the screen's own rate.
  let drawPending = false;

  function draw() {
    drawPending = false;
    if (!image || dirtyTop >= dirtyBottom || image.width !== canvas.width || image.height !== canvas.height) return;
    context2d.putImageData(image, 0, 0, 0, dirtyTop, image.width, dirtyBottom - dirtyTop);
    dirtyTop = dirtyBottom = 0;
    state.shownRetrace = imageRetrace;
    ++state.presents;
    if (state.firstFrameMs === null) state.firstFrameMs = performance.now();
  }

  function present(rows, width, height, retrace, top, bottom) {
    if (!image || image.width !== width || image.height !== height) {
      image = context2d.createImageData(width, height);
      dirtyTop = dirtyBottom = 0;
    }
    image.data.set(rows, top * width * 4);
    if (dirtyTop >= dirtyBottom) {
      dirtyTop = top;
      dirtyBottom = bottom;
    } else {
      dirtyTop = Math.min(dirtyTop, top);
      dirtyBottom = Math.max(dirtyBottom, bottom);
    }
    imageRetrace = retrace;
    if (!drawPending) {
      drawPending = true;
      requestAnimationFrame(draw);
    }
  }

  // --- sound --------------------------------------------------------------

  const sound = {
    context: null,
    node: null,
    gain: null,
    pending: [], // frames waiting to be posted
    pendingFrames: 0,
    posted: 0,
    report: null, // the worklet's latest: played, underruns, frame
    reportMs: 0,
    volume: 100,
    muted: false,
  };

  async function openSound() {
    try {
      sound.context = new AudioContext({ sampleRate: kSampleRate, latencyHint: 'interactive' });
      await sound.context.audioWorklet.addModule('worklet.js');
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
      if (sound.context.state !== 'running') await sound.context.resume();
    } catch (e) {
      console.warn('plumpedal: no sound in this browser (' + e + '); the game runs silent');
      sound.context = null;
      sound.node = null;
    }
  }

  function postSound() {
    if (!sound.pendingFrames) return;
    const all = new Int16Array(sound.pendingFrames * 2);
    let at = 0;
    for (const part of sound.pending) {
      all.set(part, at);
      at += part.length;
    }
    sound.pending = [];
    sound.posted += sound.pendingFrames;
    sound.pendingFrames = 0;
    if (sound.node) sound.node.port.postMessage({ frames: all }, [all.buffer]);
  }

  function soundFrames(samples) {
    sound.pending.push(samples.slice());
    sound.pendingFrames += samples.length / 2;
    if (sound.pendingFrames >= 512) postSound();
  }

  // Frames played of those given, between the worklet's reports counted on
  // by the audio clock; negative while no sound plays.
  function soundPlayed() {
    const c = sound.context;
    if (!c || !sound.node || c.state !== 'running' || !sound.report) return -1;
    if (performance.now() - sound.reportMs > 200) return -1; // it stopped asking
    const since = Math.max(0, c.currentTime * c.sampleRate - sound.report.frame);
    return Math.min(sound.posted, sound.report.played + since);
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

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  function pageKey(e) {
    if (e.code === 'F1' || e.code === 'Pause') {
      if (!e.repeat) {
        pausedByPlayer = !paused();
        pausedByHiding = false;
        pauseChanged();
      }
    } else if (e.code === 'F8') {
      if (!e.repeat) changeVolume(0, true);
    } else if (e.code === 'F9') {
      changeVolume(-10, false);
    } else if (e.code === 'F10') {
      changeVolume(10, false);
    }
  }

  function keyDown(e) {
    if (state.phase === 'ready') {
      // Any key but the browser's own (reload, full screen, its tools).
      if (e.ctrlKey || e.metaKey || /^F\d+$/.test(e.code)) return;
      e.preventDefault();
      start();
      return;
    }
    if (state.phase !== 'running') {
      if (state.phase === 'ended' && !e.repeat && (e.code === 'Enter' || e.code === 'Space')) location.reload();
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
    held.add(e.code);
    const text = [...e.key].length === 1 ? e.key : '';
    heard({ kind: 1, ms: e.timeStamp, code: e.code, text: text, ctrlOrAlt: e.ctrlKey || e.altKey });
  }

  function keyUp(e) {
    if (state.phase !== 'running' || !held.has(e.code)) return;
    e.preventDefault();
    // A key let go while paused is let go for the game too: none stays down.
    held.delete(e.code);
    heard({ kind: 2, ms: e.timeStamp, code: e.code });
  }

  window.addEventListener('keydown', keyDown, true);
  window.addEventListener('keyup', keyUp, true);
  window.addEventListener('blur', () => {
    // Keys held when the page loses the keyboard never come up here.
    for (const code of held) input.push({ kind: 2, ms: performance.now(), code: code });
    held.clear();
  });

  // A gamepad plays as the keys: d-pad and left stick the arrows, A the
  // Ctrl key, Start the Enter key, Back the Esc key.
  const kPadButtons = [[12, 'ArrowUp'], [13, 'ArrowDown'], [14, 'ArrowLeft'], [15, 'ArrowRight'],
                       [0, 'ControlLeft'], [9, 'Enter'], [8, 'Escape']];
  const padHeld = new Set();

  // Asked for only once a pad has shown itself: asking starts the
  // browser's own polling of the hardware.
  let padsSeen = false;
  window.addEventListener('gamepadconnected', () => {
    padsSeen = true;
  });

  function pollPads() {
    if (!padsSeen || state.phase !== 'running' || !navigator.getGamepads) return;
    const down = new Set();
    for (const pad of navigator.getGamepads()) {
      if (!pad || pad.mapping !== 'standard') continue;
      for (const [button, code] of kPadButtons) if (pad.buttons[button] && pad.buttons[button].pressed) down.add(code);
      const x = pad.axes[0] || 0, y = pad.axes[1] || 0;
      if (x < -0.5) down.add('ArrowLeft');
      if (x > 0.5) down.add('ArrowRight');
      if (y < -0.5) down.add('ArrowUp');
      if (y > 0.5) down.add('ArrowDown');
    }
    const ms = performance.now();
    for (const code of padHeld)
      if (!down.has(code)) {
        padHeld.delete(code);
        input.push({ kind: 2, ms: ms, code: code });
      }
    if (paused()) return;
    for (const code of down)
      if (!padHeld.has(code)) {
        padHeld.add(code);
        input.push({ kind: 1, ms: ms, code: code, text: '' });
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
    w.wakeUp();
  }

  function heard(event) {
    input.push(event);
    // Not from inside the event's own handler: the program runs on after it.
    if (waiting) setTimeout(wake, 0);
  }

  // --- start and end ------------------------------------------------------

  function showPrompt() {
    state.phase = 'ready';
    prompt.textContent = 'Click or press a key to start';
  }

  async function start() {
    if (state.phase !== 'ready') return;
    state.phase = 'starting';
    prompt.hidden = true;
    await openSound();
    state.phase = 'running';
    state.startedMs = performance.now();
    // The page pauses for a hidden tab only once the game runs: hidden
    // before that (while the sound opened), the game starts paused.
    pausedByHiding = document.visibilityState === 'hidden';
    if (pausedByHiding) pauseChanged();
    Module.callMain([]);
  }

  prompt.addEventListener('click', start);
  document.getElementById('again').addEventListener('click', () => location.reload());
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  window.addEventListener('resize', layout);

  function sessionOver(exitCode) {
    postSound();
    if (sound.node) sound.node.port.postMessage({ counting: false });
    state.exitCode = exitCode;
    state.phase = 'ended';
    const text = recording(), save = document.getElementById('save');
    if (text !== null) save.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
    save.hidden = text === null; // none to be had: the program could not write it
    // A note still timing out would put "Paused" back over the end.
    clearTimeout(noteTimer);
    note.hidden = true;
    ended.hidden = false;
    layout(); // the end bar takes its room from the stage
  }

  function recording() {
    try {
      return Module.FS.readFile(kRecording, { encoding: 'utf8' });
    } catch (e) {
      return null; // the session is still on
    }
  }

  try {
    const stored = storage() && storage().getItem(kStoredVolume);
    if (stored !== null && /^\d+$/.test(stored)) sound.volume = Math.min(100, Number(stored));
  } catch (e) {}

  window.Module = {
    page: {
      wait: wait,
      present: present,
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
      sessionOver: sessionOver,
    },
    preRun: [
      () => {
        Module.FS.mkdir('/session');
        restoreHiScores();
      },
    ],
    onRuntimeInitialized: showPrompt,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onAbort: (what) => {
      state.error = String(what);
      prompt.textContent = 'The game stopped: ' + what;
      prompt.hidden = false;
    },
  };

  // What tests (and the curious) can ask of the page.
  window.plumpedal = {
    state: state,
    stats: () => ({
      audio: sound.context ? sound.context.state : 'none',
      posted: sound.posted,
      played: sound.report ? sound.report.played : 0,
      underruns: sound.report ? sound.report.underruns : 0,
      paused: paused(),
    }),
    // Ends the session as closing the window does; the recording follows.
    stop: () => heard({ kind: 3, ms: performance.now() }),
    recording: recording,
    storedHiScores: () => {
      const text = storage() && storage().getItem(kStoredHiScores);
      return text === null ? null : toBase64(fromStored(text));
    },
  };

  layout();
})();
