// The page's viewer of recordings: "Watch a recording" (a file opened or
// dropped on the page, or ?run=URL of one on this same site, with at=TIME,
// speed=X and paused as the window's --at, --speed and --paused), and the
// controls under the picture while one plays. The program itself replays
// it (main.cpp, web_viewer.cpp) in a folder of its own with the
// recording's own table: watching writes nothing the player keeps.
'use strict';

window.plumpedalViewer = function (page) {
  // What the program is asked (web_page.h's PlumpedalViewerCommandKind).
  const kViewer = Object.freeze({
    None: 0, Pause: 1, Seek: 2, SeekBy: 3, SeekEnd: 4, StepOn: 5, StepBack: 6, Speed: 7, Slower: 8, Faster: 9,
    Stop: 10,
  });
  // As hosts::viewer::kViewerSpeeds names them; index 2 is 1x.
  const kSpeeds = ['1/4×', '1/2×', '1×', '2×', '4×', '8×', 'as fast as it goes'];
  const kNormalSpeed = 2;
  const kRetracesPerSecond = 70;
  // The most a recording may hold, as every host reads one (hosts/session/input_file.h).
  const kMaxBytes = 16 << 20;
  const kFile = '/watch/recording.rec';

  const bar = document.getElementById('viewer');
  const timeText = document.getElementById('viewer-time');
  const timeBar = document.getElementById('viewer-bar');
  const speedList = document.getElementById('viewer-speed');
  const pauseButton = document.getElementById('viewer-pause');
  const picker = document.getElementById('watch-file');

  const state = {
    shown: 0, length: 1, paused: false, speed: kNormalSpeed, seeking: false, ended: false,
    held: null, // the emulated picture at the latest hold: retrace, width, height, rgb (Base64)
    refused: null, // why the latest recording could not be watched
    name: null,
  };
  const commands = [];
  let pending = null; // a recording that waits for the player's click (?run=)

  for (let i = 0; i < kSpeeds.length; ++i) speedList.add(new Option(i === kSpeeds.length - 1 ? 'fastest' : kSpeeds[i],
                                                                    String(i)));

  let sought = null; // the retrace the time bar last asked for, until another command

  function send(kind, value) {
    if (page.state.phase !== 'running' || !page.state.watching) return;
    sought = null;
    commands.push({ kind: kind, value: value || 0 });
  }

  // The time bar's seek. A drag ends on the value it last gave, and a seek
  // to the retrace held counts as one back (played again from retrace 1):
  // neither is asked twice.
  function seekBar(to) {
    if (to === sought || (to === state.shown && !state.seeking)) return;
    send(kViewer.Seek, to);
    sought = to;
  }

  // m:ss.cc (or h:mm:ss.cc) of a retrace, as the window's bar writes it.
  function retraceTime(retrace) {
    const hundredths = Math.floor((retrace * 100) / kRetracesPerSecond), s = Math.floor(hundredths / 100);
    const two = (n) => String(n).padStart(2, '0');
    const tail = two(s % 60) + '.' + two(hundredths % 100);
    return s >= 3600 ? Math.floor(s / 3600) + ':' + two(Math.floor(s / 60) % 60) + ':' + tail
                     : Math.floor(s / 60) + ':' + tail;
  }

  let dragging = false;

  function show() {
    const length = Math.max(state.length, state.shown);
    let what = state.ended ? 'the end' : state.seeking ? 'seeking…' : state.paused ? 'paused' : kSpeeds[state.speed];
    if (!state.ended && !state.seeking && !state.paused && state.speed !== kNormalSpeed) what += ', silent';
    timeText.textContent = retraceTime(state.shown) + ' / ' + retraceTime(length) + ' · retrace ' + state.shown +
      ' · ' + what;
    timeBar.max = String(length);
    if (!dragging) timeBar.value = String(state.shown);
    speedList.value = String(state.speed);
    pauseButton.textContent = state.paused || state.ended ? '▶ Play' : '❚❚ Pause';
  }

  // --- the controls --------------------------------------------------------

  const kButtons = {
    'viewer-start': () => send(kViewer.Seek, 1),
    'viewer-back': () => send(kViewer.SeekBy, -5 * kRetracesPerSecond),
    'viewer-step-back': () => send(kViewer.StepBack),
    'viewer-pause': () => send(kViewer.Pause),
    'viewer-step-on': () => send(kViewer.StepOn),
    'viewer-on': () => send(kViewer.SeekBy, 5 * kRetracesPerSecond),
    'viewer-stop': () => send(kViewer.Stop),
  };
  for (const [id, action] of Object.entries(kButtons))
    document.getElementById(id).addEventListener('click', (e) => {
      // Keys go to the viewer after it, not to the button.
      e.currentTarget.blur();
      action();
    });
  speedList.addEventListener('change', () => {
    send(kViewer.Speed, Number(speedList.value));
    speedList.blur();
  });
  // The time bar: clicked or dragged, the viewer seeks there.
  timeBar.addEventListener('pointerdown', () => {
    dragging = true;
    sought = null;
  });
  timeBar.addEventListener('input', () => seekBar(Number(timeBar.value)));
  timeBar.addEventListener('change', () => {
    dragging = false;
    seekBar(Number(timeBar.value));
    timeBar.blur();
  });

  // The window's keys (plumpedal --play): true for one of them.
  function key(e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return false;
    const k = e.key, second = kRetracesPerSecond, minute = 60 * kRetracesPerSecond;
    // The held keys a player leans on; the others once a press.
    const repeats = new Set(['ArrowLeft', 'ArrowRight', ',', '.']);
    const actions = {
      ' ': () => send(kViewer.Pause), Pause: () => send(kViewer.Pause), F1: () => send(kViewer.Pause),
      ArrowRight: () => send(kViewer.SeekBy, 5 * second), ArrowLeft: () => send(kViewer.SeekBy, -5 * second),
      ArrowUp: () => send(kViewer.SeekBy, minute), ArrowDown: () => send(kViewer.SeekBy, -minute),
      Home: () => send(kViewer.Seek, 1), End: () => send(kViewer.SeekEnd),
      '.': () => send(kViewer.StepOn), ',': () => send(kViewer.StepBack),
      '-': () => send(kViewer.Slower), '+': () => send(kViewer.Faster), '=': () => send(kViewer.Faster),
      1: () => send(kViewer.Speed, kNormalSpeed), Escape: () => send(kViewer.Stop),
    };
    const action = actions[k];
    if (!action) return false;
    e.preventDefault();
    if (!e.repeat || repeats.has(k)) action();
    return true;
  }

  // --- a recording to watch: checked before the program sees it -----------

  // `fromProgram`: the program has looked at it and says why not (it
  // words it as the headless host does); otherwise the page itself.
  function refuse(text, fromProgram) {
    state.refused = text;
    console.warn('plumpedal: ' + text);
    if (fromProgram) {
      // The program has ended without a session: the page as after one.
      page.state.phase = 'ended';
      page.state.watching = false;
      bar.hidden = true;
      document.body.classList.remove('watching');
      document.getElementById('ended-text').textContent = 'The recording could not be watched.';
      document.getElementById('save').hidden = true;
      document.getElementById('ended').hidden = false;
      page.layout();
    }
    const phase = page.state.phase;
    page.showMessage(text, () => {
      if (phase === 'ended') {
        document.getElementById('prompt').hidden = true;
        return;
      }
      document.getElementById('start').hidden = false;
      document.getElementById('howto').hidden = false;
    }, 'Back');
  }

  function size(bytes) {
    return (bytes / (1 << 20)).toFixed(1) + ' MiB';
  }

  // `name` as the player knows it, `bytes` the recording's; at, speed and
  // paused as the window's command line takes them.
  function watch(name, bytes, options) {
    if (!watchable()) return;
    options = options || {};
    state.name = name = String(name).slice(0, 200);
    if (bytes.length > kMaxBytes) {
      refuse('The recording "' + name + '" is ' + size(bytes.length) + ': a recording holds at most 16 MiB.');
      return;
    }
    const fs = page.fs();
    try {
      fs.mkdir('/watch');
    } catch (e) {} // there already
    fs.writeFile(kFile, bytes);
    const args = ['--play', kFile, '--name', name];
    // A value the program refuses is said in words; none is longer than this.
    if (options.at !== undefined && options.at !== null) args.push('--at', String(options.at).slice(0, 64));
    if (options.speed !== undefined && options.speed !== null) args.push('--speed', String(options.speed).slice(0, 64));
    if (options.paused) args.push('--paused');
    state.refused = null;
    state.ended = false;
    state.held = null;
    state.shown = 0;
    if (page.state.phase === 'ready') page.start(args);
    else page.callProgram(args);
  }

  // A recording is watched from the start screen or after a session; at
  // any other time it is let go, and the game (or the watch) goes on as it was.
  function watchable() {
    const phase = page.state.phase;
    if (phase === 'ready' || phase === 'ended') return true;
    if (phase === 'running')
      page.showNote(page.state.watching ? 'Another recording can be watched once this one has ended'
                                        : 'A recording can be watched once the game has ended', 4000);
    return false;
  }

  function watchFile(file) {
    if (!file || !watchable()) return;
    if (file.size > kMaxBytes) {
      refuse('The recording "' + file.name + '" is ' + size(file.size) + ': a recording holds at most 16 MiB.');
      return;
    }
    file.arrayBuffer().then((buffer) => watch(file.name, new Uint8Array(buffer)),
                            (e) => refuse('The file "' + file.name + '" could not be read (' + e + ').'))
      .catch((e) => refuse('The recording "' + file.name + '" could not be watched (' + e + ').'));
  }

  document.getElementById('watch-button').addEventListener('click', (e) => {
    e.stopPropagation();
    picker.click();
  });
  document.getElementById('watch-again').addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    const file = picker.files[0];
    picker.value = '';
    watchFile(file);
  });
  // A file dropped anywhere on the page.
  window.addEventListener('dragover', (e) => {
    if (e.dataTransfer && Array.from(e.dataTransfer.types).includes('Files')) e.preventDefault();
  });
  window.addEventListener('drop', (e) => {
    if (!e.dataTransfer || !e.dataTransfer.files.length) return;
    e.preventDefault();
    watchFile(e.dataTransfer.files[0]);
  });

  // ?run=URL: a recording on this same site, fetched as the page loads.
  // The recording, or why not: said once the start screen is up.
  async function fetchRun(address) {
    const refuse = (text) => ({ refusal: text });
    let url;
    try {
      url = new URL(address, location.href);
    } catch (e) {
      return refuse('"' + address.slice(0, 80) + '" is not a web address of a recording.');
    }
    if (url.origin !== location.origin)
      return refuse('The recording ' + url.href.slice(0, 120) + ' is on another site (' + url.origin + '): this ' +
                    'page plays only recordings from its own site, ' + location.origin + '.');
    let name;
    try {
      name = decodeURIComponent(url.pathname.split('/').pop() || 'recording') || 'recording';
    } catch (e) {
      // A '%' that names no character: no file on any server is called that.
      return refuse('"' + address.slice(0, 80) + '" is not a web address of a recording (' + e.message + ').');
    }
    let response;
    try {
      // Never a redirect to another site, nor the player's cookies elsewhere.
      response = await fetch(url.href, { mode: 'same-origin', credentials: 'same-origin' });
    } catch (e) {
      return refuse('The recording ' + url.pathname + ' could not be fetched (' + e.message + ').');
    }
    if (!response.ok)
      return refuse('The recording ' + url.pathname + ' could not be fetched (the server answered ' +
                    response.status + (response.statusText ? ' ' + response.statusText : '') + ').');
    const declared = Number(response.headers.get('Content-Length'));
    if (declared > kMaxBytes)
      return refuse('The recording ' + url.pathname + ' is ' + size(declared) + ': a recording holds at most 16 MiB.');
    const parts = [];
    let length = 0;
    try {
      const reader = response.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        length += value.length;
        if (length > kMaxBytes) {
          reader.cancel();
          return refuse('The recording ' + url.pathname + ' is more than 16 MiB, the most a recording holds.');
        }
        parts.push(value);
      }
    } catch (e) {
      return refuse('The recording ' + url.pathname + ' could not be fetched whole (' + e.message + ').');
    }
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return { name: name, bytes: bytes };
  }

  const query = new URLSearchParams(location.search);
  // An empty ?run= names nothing (it would fetch this page itself): none.
  const fetched = query.get('run') ? fetchRun(query.get('run')) : null;

  // The start screen is up: a ?run= recording waits for the player's click.
  async function ready() {
    if (!fetched || pending === false) return;
    const got = await fetched;
    if (got.refusal) {
      pending = false;
      refuse(got.refusal);
      return;
    }
    pending = got;
    document.getElementById('start-button').textContent = 'Click or press a key to watch ' + got.name;
    const run = () => {
      if (!pending) return;
      const p = pending;
      pending = false;
      watch(p.name, p.bytes, { at: query.get('at'), speed: query.get('speed'), paused: query.has('paused') });
    };
    // The start button (or a key) starts the watch instead of a game.
    page.state.startWatch = run;
  }

  // --- the page's hooks --------------------------------------------------

  return {
    watch: watch,
    key: key,
    ready: () => ready().catch((e) => {
      pending = false;
      refuse('The recording the address names could not be watched (' + e + ').');
    }),
    started: () => {
      bar.hidden = !page.state.watching;
      document.body.classList.toggle('watching', page.state.watching);
      if (page.state.watching) show();
      page.layout();
    },
    ended: () => {
      const watching = page.state.watching;
      bar.hidden = true;
      document.body.classList.remove('watching');
      document.getElementById('ended-text').textContent =
        watching ? 'The recording has been watched.' : 'The game has ended (Enter plays again).';
      if (watching) document.getElementById('save').hidden = true;
    },
    playAgain: () => {
      // The game, not the recording the address names.
      const url = new URL(location.href);
      for (const k of ['run', 'at', 'speed', 'paused']) url.searchParams.delete(k);
      // Another fragment alone would only scroll: the same page is loaded anew.
      url.hash = '';
      if (url.href === location.href) location.reload();
      else location.assign(url.href);
    },
    command: () => commands.shift(),
    state: (shown, length, paused, speed, seeking, ended) => {
      Object.assign(state, { shown: shown, length: length, paused: paused, speed: speed, seeking: seeking,
                             ended: ended });
      show();
    },
    held: (rgb, width, height, retrace) => {
      state.held = { retrace: retrace, width: width, height: height, rgb: rgb };
    },
    refused: (why) => refuse(why, true),
    // What tests (and the curious) can ask.
    api: {
      state: state,
      // The emulated picture at the latest hold, RGB in Base64.
      held: () => state.held && { retrace: state.held.retrace, width: state.held.width, height: state.held.height,
                                  rgb: page.toBase64(state.held.rgb) },
      command: (name, value) => send(kViewer[name], value),
      watch: (name, text, options) => watch(name, new TextEncoder().encode(text), options),
    },
  };
};
