// The online table, as the page sees it: whether its server has one (the
// page only ever asks its own origin, under api/), the challenge a game
// starts from, the game submitted and followed until it is verified or
// rejected, under the player's own name (asked for before the first
// submission, kept in the browser's storage, changed in its field at any
// time), and the best games beside this browser's own table. Everything
// the server says is checked before it is shown, and shown as text; a table
// that is down, slow or talking nonsense is said in words and never holds
// up a game. page.js makes one with its hooks (PlumpedalTable(hooks)).
// Opened with ?daily=1 the page plays the day's challenge (the same clock
// for everyone that UTC day) and fetches the day's best run's ghost beside
// the game, handed to hooks.ghost(bytes, whose) to race when it comes.
'use strict';

window.PlumpedalTable = function (hooks) {
  const kDifficulties = ['easy', 'hard', 'impossible'];
  const kShown = 10; // rows of each table on the page
  const kRanked = 100; // the most the server gives, to find a run's place
  const kChallengeMs = 2000; // the longest a game's start waits for the table
  const kAskMs = 8000;
  const kSendMs = 20000;
  const kMostRecording = 256 * 1024; // the table takes no more
  const kMostAnswer = 64 * 1024; // no answer the page reads is longer
  const kMostGhost = 1024 * 1024; // but a ghost: the most its reader takes
  const kPollFirstMs = 500, kPollMostMs = 5000, kPollTotalMs = 120000;
  const kMostReason = 240;
  const kMostPlayer = 24; // characters of a player's name, as the table takes them
  const kPlayerKey = 'plumpedal:player';
  // The stored file's layout, as hiscore/hiscore_table.h has it.
  const kMaxName = 40, kEntryBytes = 44, kFileBytes = 432;
  const kHex32 = /^[0-9a-f]{32}$/;
  const kDay = /^\d{4}-\d\d-\d\d$/;
  // The day's challenge: asked for by the address, so that "Play again"
  // (a fresh page) plays it again.
  const kDaily = new URLSearchParams(location.search).get('daily') === '1';

  const section = document.getElementById('tables');
  const lists = document.getElementById('table-lists');
  const tableNote = document.getElementById('table-note');
  const submitLine = document.getElementById('submit-line');
  const submitButton = document.getElementById('submit');
  const submitStatus = document.getElementById('submit-status');
  const submitNote = document.getElementById('submit-note');
  const playerField = document.getElementById('player');
  const dailyLine = document.getElementById('daily-line');

  const table = {
    here: null, // null: not known yet; 'yes'; 'none': this server has no table; 'down': it did not answer well
    why: '', // why the table is down, in words
    daily: kDaily, // the next game is the day's challenge
    challenge: null, // {token, clock, seconds, day} for the next game; day: the daily's, else ''
    race: null, // the daily's ghost once it races: {whose, run, bytes (its length)}; or {why} when there is none
    session: false, // this session plays from the table's clock
    shown: false, // the page is between games: the tables may show
    online: {}, // by difficulty: the rows shown, or null
    run: null, // the submitted run's id
    status: '', // queued, verified or rejected, as last heard
    polling: false,
    sending: false,
  };

  class Unavailable extends Error {}

  function clip(text, most) {
    const chars = [...String(text)].map((c) => (c < ' ' || c === '\x7f' ? ' ' : c));
    return chars.length > most ? chars.slice(0, most).join('') + '…' : chars.join('');
  }

  function url(path) {
    return new URL(path, document.baseURI);
  }

  // The answer's body, no longer than `most` bytes.
  async function readBytes(response, most) {
    const reader = response.body ? response.body.getReader() : null;
    if (!reader) return new Uint8Array(0);
    const parts = [];
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > most) {
        reader.cancel().catch(() => {});
        throw new Unavailable('its answer was longer than any it should give');
      }
      parts.push(value);
    }
    const all = new Uint8Array(length);
    let at = 0;
    for (const part of parts) {
      all.set(part, at);
      at += part.length;
    }
    return all;
  }

  // The answer's body as text, no longer than `most` bytes.
  async function readCapped(response, most) {
    return new TextDecoder().decode(await readBytes(response, most));
  }

  // One request to the table: its status and its JSON (null when it sent
  // none); Unavailable when there was no answer in time.
  async function ask(path, init, ms) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), ms);
    try {
      let response;
      try {
        response = await fetch(url(path), Object.assign({ cache: 'no-store', signal: controller.signal }, init));
      } catch (e) {
        throw new Unavailable(controller.signal.aborted ? 'it did not answer within ' + ms / 1000 + ' s'
                                                        : 'there is no connection to it');
      }
      let body;
      try {
        body = await readCapped(response, kMostAnswer);
      } catch (e) {
        if (e instanceof Unavailable) throw e;
        throw new Unavailable(controller.signal.aborted ? 'it did not answer within ' + ms / 1000 + ' s'
                                                        : 'the connection broke off');
      }
      let data = null;
      if (/^application\/json\b/i.test(response.headers.get('Content-Type') || '')) {
        try {
          data = JSON.parse(body);
        } catch (e) {}
      }
      if (data === null || typeof data !== 'object' || Array.isArray(data)) data = null;
      return { status: response.status, data: data };
    } finally {
      clearTimeout(timer);
    }
  }

  // The server's reason for a refusal, or its status.
  function reasonOf(answer) {
    if (answer.data && typeof answer.data.error === 'string' && answer.data.error)
      return clip(answer.data.error, kMostReason);
    return 'it answered HTTP ' + answer.status;
  }

  // A static host (or serve.py without --table) has no /api/.
  function noTableHere(status) {
    return status === 404 || status === 405 || status === 501;
  }

  function tableDown(why) {
    table.here = 'down';
    table.why = why;
  }

  // --- the best games ------------------------------------------------------

  // The rows of a table answer that are what they should be; null when the
  // answer is not a table at all.
  function tableRows(data, difficulty) {
    if (!data || data.difficulty !== difficulty || !Array.isArray(data.runs)) return null;
    const rows = [];
    for (const row of data.runs.slice(0, kRanked)) {
      if (!row || typeof row !== 'object' || typeof row.run !== 'string' || !kHex32.test(row.run)) continue;
      if (!Number.isInteger(row.result) || Math.abs(row.result) > 1e6) continue;
      rows.push({ run: row.run, name: clip(typeof row.name === 'string' ? row.name : '', kMaxName),
                  player: typeof row.player === 'string' ? clip(row.player, kMostPlayer) : '',
                  result: row.result });
    }
    return rows;
  }

  // `day`: of that day's table (the day's challenge).
  async function bestOf(difficulty, most, day) {
    const answer = await ask('api/table?difficulty=' + difficulty + '&limit=' + most + (day ? '&daily=' + day : ''),
                             {}, kAskMs);
    if (answer.status !== 200) return { status: answer.status, why: reasonOf(answer) };
    const rows = tableRows(answer.data, difficulty);
    if (!rows) return { status: answer.status, why: 'it answered something that is not a table' };
    return { status: 200, rows: rows };
  }

  // Asks for the three tables; whether the server has one follows from the answers.
  async function refresh() {
    const answers = await Promise.all(kDifficulties.map((d) => bestOf(d, kShown).catch((e) => {
      if (e instanceof Unavailable) return { status: 0, why: e.message };
      throw e;
    })));
    if (answers.every((a) => a.rows)) {
      table.here = 'yes';
      kDifficulties.forEach((d, i) => (table.online[d] = answers[i].rows));
    } else if (answers.some((a) => noTableHere(a.status))) {
      table.here = 'none';
    } else {
      tableDown(answers.find((a) => !a.rows).why);
    }
    render();
  }

  // --- this browser's table (the stored Snurrbas.hi) ------------------------

  // Code page 865, the game's characters, from 80h up.
  const kCp865High =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜø£Ø₧ƒáíóúñÑªº¿⌐¬½¼¡«¤░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

  function cp865(bytes) {
    let text = '';
    for (const b of bytes)
      text += b >= 0x80 ? kCp865High[b - 0x80] : b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : ' ';
    return text;
  }

  // The file's whole entries (44 bytes: the name's length, 40 bytes of
  // name, the score little-endian, the difficulty); the tenth is cut off in
  // the file. null: there is no stored table, or it is not one.
  function localRows() {
    const bytes = hooks.storedHiScores();
    if (!bytes || bytes.length < kFileBytes) return null;
    const rows = [];
    for (let at = 0; at + kEntryBytes <= bytes.length && rows.length < 9; at += kEntryBytes) {
      const length = Math.min(bytes[at], kMaxName);
      const score = (bytes[at + 41] | (bytes[at + 42] << 8)) << 16 >> 16;
      rows.push({ name: cp865(bytes.subarray(at + 1, at + 1 + length)), result: score });
    }
    return rows;
  }

  // --- showing them --------------------------------------------------------

  function element(tag, text, className) {
    const e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    if (className) e.className = className;
    return e;
  }

  function link(text, href, title) {
    const a = element('a', text);
    a.href = href;
    a.title = title;
    return a;
  }

  function tableOf(title, rows, empty, links) {
    const box = element('table');
    box.appendChild(element('caption', title));
    if (!rows.length) {
      const tr = box.appendChild(element('tr'));
      tr.appendChild(element('td', empty, 'empty'));
      return box;
    }
    rows.slice(0, kShown).forEach((row, i) => {
      const tr = box.appendChild(element('tr'));
      tr.appendChild(element('td', String(i + 1), 'place'));
      // The player's name; a run posted without one goes by the name typed in the game.
      const name = tr.appendChild(element('td', row.player || row.name || '(no name)', 'name'));
      name.dir = 'auto';
      tr.appendChild(element('td', String(row.result), 'result'));
      if (!links) return;
      // The recording itself, and the page's own viewer of it.
      const recording = url('api/runs/' + row.run + '/recording');
      const cell = tr.appendChild(element('td', undefined, 'links'));
      cell.appendChild(link('rec', recording.href, 'The recording (plumpedal-headless --replay FILE --verify)'));
      cell.appendChild(document.createTextNode(' '));
      cell.appendChild(link('watch', '?run=' + recording.pathname, 'Watch it here'));
      if (row.run === table.run) tr.className = 'yours';
    });
    return box;
  }

  function render() {
    lists.textContent = '';
    const local = localRows();
    if (local) lists.appendChild(tableOf('This browser', local, ''));
    if (table.here === 'yes')
      for (const d of kDifficulties)
        lists.appendChild(tableOf('Online: ' + d, table.online[d] || [], 'No verified games yet.', true));
    // A note about this game stays; else what is known of the table, quietly.
    if (tableNote.dataset.kind !== 'game') {
      tableNote.textContent = table.here === 'down' ? 'The online table is unavailable (' + table.why + ').'
        : table.here === 'none' ? 'No online table on this server: the games are kept in this browser.' : '';
      tableNote.hidden = !tableNote.textContent;
    }
    section.hidden = !table.shown || (!lists.firstChild && tableNote.hidden);
    if (dailyLine) dailyLine.hidden = table.here !== 'yes' || table.daily;
    hooks.relayout();
  }

  // A note about this game and the table, quietly above the tables.
  function gameNote(text) {
    tableNote.textContent = text;
    tableNote.dataset.kind = 'game';
    tableNote.hidden = false;
    render();
  }

  // --- a game for the table --------------------------------------------------

  function clockSeconds(text) {
    const m = /^(\d\d):(\d\d):(\d\d)$/.exec(typeof text === 'string' ? text : '');
    if (!m || +m[1] > 23 || +m[2] > 59 || +m[3] > 59) return -1;
    return +m[1] * 3600 + +m[2] * 60 + +m[3];
  }

  // Before the game starts: the table's challenge, or the reason there is
  // none (the game then starts on this computer's clock). Never longer than
  // kChallengeMs.
  async function prepare() {
    if (table.challenge || table.here === 'none') return;
    let why;
    try {
      const answer = await ask(table.daily ? 'api/challenge?daily=1' : 'api/challenge', { method: 'POST' },
                               kChallengeMs);
      // A table of before draws an ordinary clock for daily=1: no day, no daily.
      const day = answer.data && typeof answer.data.daily === 'string' && kDay.test(answer.data.daily)
        ? answer.data.daily : '';
      if (answer.status === 200 && answer.data && typeof answer.data.token === 'string' &&
          kHex32.test(answer.data.token) && clockSeconds(answer.data.clock) >= 0 && (day || !table.daily)) {
        table.challenge = { token: answer.data.token, clock: answer.data.clock,
                            seconds: clockSeconds(answer.data.clock), day: day };
        if (table.here !== 'yes') refresh().catch(() => {});
        if (day) {
          gameNote('Today\'s challenge (' + day + ', UTC): everyone plays from the same start today.');
          fetchRace(day).catch((e) => console.warn('plumpedal: the day\'s ghost:', e));
        }
        return;
      }
      if (answer.status === 200 && table.daily) {
        tableDown('it has no challenge of the day');
        gameNote('The online table has no challenge of the day: this game plays on this computer\'s clock ' +
                 'and cannot be submitted.');
        return;
      }
      if (noTableHere(answer.status)) {
        table.here = 'none';
        render();
        return;
      }
      why = answer.status === 200 ? 'it answered something that is not a challenge' : reasonOf(answer);
    } catch (e) {
      if (!(e instanceof Unavailable)) throw e;
      why = e.message;
    }
    tableDown(why);
    gameNote('The online table is unavailable (' + why + '): this game plays on this computer\'s clock ' +
             'and cannot be submitted.');
  }

  // The day's best run and its ghost, beside the game (never before it):
  // handed to the page's drawing once it has come.
  async function fetchRace(day) {
    let why;
    try {
      const board = await ask('api/daily', {}, kAskMs);
      const best = board.status === 200 && board.data && board.data.date === day && Array.isArray(board.data.best)
        ? board.data.best[0] : undefined;
      if (board.status !== 200 || !board.data || !Array.isArray(board.data.best)) {
        why = board.status === 200 ? 'it answered something that is not the day\'s board' : reasonOf(board);
      } else if (!best) {
        why = 'no one has a verified run of today yet';
      } else if (typeof best !== 'object' || typeof best.run !== 'string' || !kHex32.test(best.run) ||
                 !Number.isInteger(best.result) || Math.abs(best.result) > 1e6) {
        why = 'it answered something that is not the day\'s best run';
      } else {
        const bytes = await ghostOf(best.run);
        const name = typeof best.player === 'string' && best.player ? clip(best.player, kMostPlayer)
          : typeof best.name === 'string' && best.name ? clip(best.name, kMaxName) : '(no name)';
        // The ghost's note names whose it is; its score is the ghost's own.
        const refused = hooks.ghost ? hooks.ghost(bytes, name) : 'the page draws no ghost';
        table.race = refused ? { why: refused } : { whose: name, run: best.run, bytes: bytes.length };
        return;
      }
    } catch (e) {
      if (!(e instanceof Unavailable)) throw e;
      why = e.message;
    }
    table.race = { why: why };
  }

  // A verified run's ghost, its bytes as the table serves them (the ghost's
  // reader checks them); Unavailable when there is none to have.
  async function ghostOf(run) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), kSendMs);
    try {
      let response;
      try {
        response = await fetch(url('api/runs/' + run + '/ghost'), { cache: 'no-store', signal: controller.signal });
      } catch (e) {
        throw new Unavailable(controller.signal.aborted ? 'it did not answer within ' + kSendMs / 1000 + ' s'
                                                        : 'there is no connection to it');
      }
      if (response.status === 404) throw new Unavailable('the online table keeps no ghost of that run');
      if (response.status !== 200) throw new Unavailable('it answered HTTP ' + response.status);
      let bytes;
      try {
        bytes = await readBytes(response, kMostGhost);
      } catch (e) {
        if (e instanceof Unavailable) throw e;
        throw new Unavailable('the connection broke off');
      }
      if (!bytes.length) throw new Unavailable('it answered an empty ghost');
      return bytes;
    } finally {
      clearTimeout(timer);
    }
  }

  // The game starts now; whether it plays for the table.
  function begin() {
    table.session = table.challenge !== null;
    table.shown = false;
    render();
    return table.session;
  }

  function startClock() {
    return table.session ? table.challenge.seconds : -1;
  }

  function show(between) {
    table.shown = between;
    render();
  }

  function ended() {
    table.shown = true;
    render();
    if (!table.session) return;
    if (!hooks.gamePlayed()) {
      gameNote('No game reached the hi-score screen: there is nothing to submit to the online table.');
      return;
    }
    submitLine.hidden = false;
    hooks.relayout();
  }

  function say(text) {
    submitStatus.textContent = text;
  }

  // --- the player's name -----------------------------------------------------

  // What the table keeps of a name: composed and trimmed. The server checks
  // the rest and says what it refuses.
  function playerName(text) {
    return String(text).normalize('NFC').trim();
  }

  function remember(name) {
    try {
      localStorage.setItem(kPlayerKey, name);
    } catch (e) {} // storage off or full: the name lasts the visit, in its field
  }

  try {
    playerField.value = localStorage.getItem(kPlayerKey) || '';
  } catch (e) {}
  playerField.addEventListener('change', () => remember(playerName(playerField.value)));
  playerField.addEventListener('keydown', (e) => {
    if (e.code !== 'Enter' && e.code !== 'NumpadEnter') return;
    e.preventDefault();
    submitButton.click();
  });

  // The name as it goes in the address, or null when it has none yet (the
  // field is then shown the player, with the question) or is not text.
  function playerParameter() {
    const name = playerName(playerField.value);
    if (!name) {
      say('Give the name to list this game under on the online table first (at most ' + kMostPlayer +
          ' characters).');
      playerField.focus();
      return null;
    }
    let encoded;
    try {
      encoded = encodeURIComponent(name);
    } catch (e) {
      say('That name cannot be sent: part of it is not text (a lone surrogate). Change it and submit again.');
      playerField.focus();
      return null;
    }
    remember(name);
    return encoded;
  }

  async function submit() {
    if (!table.session || table.sending) return;
    const text = hooks.recording();
    if (text === null) return say('There is no recording of this game to submit.');
    if (new TextEncoder().encode(text).length > kMostRecording)
      return say('This game\'s recording is longer than the online table takes (256 KB).');
    const again = table.run !== null;
    const player = again ? '' : playerParameter();
    if (player === null) return;
    table.sending = true;
    submitNote.textContent = '';
    if (!again) say('Sending the game to the online table…');
    try {
      const answer = await ask('api/runs?token=' + table.challenge.token + (player ? '&name=' + player : ''),
                               { method: 'POST', headers: { 'Content-Type': 'text/plain' }, body: text }, kSendMs);
      if (answer.status === 202 && answer.data && typeof answer.data.id === 'string' && kHex32.test(answer.data.id)) {
        table.run = answer.data.id;
        // The table takes each game once: nothing more to send.
        submitButton.disabled = true;
        // Followed on its own: a failure there is said, not left at "queued".
        follow(table.run).catch((e) => say('Submitted, but the page failed while asking how the run fares: ' +
                                           clip(String(e), kMostReason)));
      } else if (answer.status === 409) {
        // The game reached the table before (its answer was lost on the way).
        submitButton.disabled = true;
        const words = 'Submitted already: the online table takes each game once (' + reasonOf(answer) + ').';
        if (again) submitNote.textContent = words;
        else say(words);
      } else if (answer.status === 202) {
        say('The online table answered something that is not a run.');
      } else if (answer.status === 400 && /^the name\b/.test(reasonOf(answer))) {
        // The token is still this game's: another name may have it.
        say('The online table refused the name: ' + reasonOf(answer) + '. Change it and submit again.');
        playerField.focus();
      } else {
        say('The online table refused the game: ' + reasonOf(answer) + '.');
      }
    } catch (e) {
      if (!(e instanceof Unavailable)) throw e;
      const words = 'The online table could not be reached (' + e.message + '); try again.';
      if (again) submitNote.textContent = words;
      else say(words);
    } finally {
      table.sending = false;
    }
  }

  function pause(ms) {
    return new Promise((done) => setTimeout(done, ms));
  }

  // Asks how the run fares, less and less often, until it is verified or
  // rejected, or for kPollTotalMs at most.
  async function follow(id) {
    if (table.polling) return;
    table.polling = true;
    try {
      const started = performance.now();
      let delay = kPollFirstMs, trouble = '';
      say('Submitted: waiting for a verifier to replay it (queued).');
      while (performance.now() - started < kPollTotalMs) {
        await pause(delay);
        delay = Math.min(kPollMostMs, delay * 1.5);
        let answer;
        try {
          answer = await ask('api/runs/' + id, {}, kAskMs);
        } catch (e) {
          if (!(e instanceof Unavailable)) throw e;
          trouble = e.message;
          say('Submitted; the online table does not answer just now (' + trouble + '): asking again.');
          continue;
        }
        if (answer.status === 404) return say('The online table has no such run any more.');
        if (answer.status !== 200) {
          trouble = reasonOf(answer);
          say('Submitted; the online table does not answer just now (' + trouble + '): asking again.');
          continue;
        }
        const status = answer.data && answer.data.id === id ? answer.data.status : null;
        table.status = status;
        if (status === 'queued') {
          say('Submitted: waiting for a verifier to replay it (queued).');
        } else if (status === 'rejected') {
          const reason = typeof answer.data.reason === 'string' && answer.data.reason ? answer.data.reason
                                                                                       : 'no reason given';
          return say('Rejected by the online table: ' + clip(reason, kMostReason) + '.');
        } else if (status === 'verified') {
          return say(await verified(id, answer.data.result));
        } else {
          return say('The online table answered something that is not a run\'s status.');
        }
      }
      say('Submitted, not verified yet after ' + kPollTotalMs / 60000 + ' minutes (' +
          (trouble || 'still queued') + '): it shows on the online table once a verifier has replayed it.');
    } finally {
      table.polling = false;
    }
  }

  // The verified run's games, each with its place on the online table.
  async function verified(id, result) {
    const games = result && Array.isArray(result.games) ? result.games.slice(0, 10) : [];
    const shown = games.filter((g) => g && kDifficulties.includes(g.difficulty) && Number.isInteger(g.result));
    if (!shown.length) return 'Verified, but no game in it reached the hi-score screen.';
    await refresh().catch(() => {});
    const words = [];
    const day = table.challenge && table.challenge.day;
    for (const d of new Set(shown.map((g) => g.difficulty))) {
      let place = 0, dayPlace = 0;
      try {
        const best = await bestOf(d, kRanked);
        if (best.rows) place = best.rows.findIndex((row) => row.run === id) + 1;
        if (day) {
          const today = await bestOf(d, kRanked, day);
          if (today.rows) dayPlace = today.rows.findIndex((row) => row.run === id) + 1;
        }
      } catch (e) {
        if (!(e instanceof Unavailable)) throw e;
      }
      const results = shown.filter((g) => g.difficulty === d).map((g) => g.result).join(', ');
      words.push(d + ' ' + results + (place ? ', place ' + place + ' online' : ', not among the best ' + kRanked) +
                 (dayPlace ? ', ' + dayPlace + ' today' : ''));
    }
    return 'Verified: ' + words.join('; ') + '.';
  }

  submitButton.addEventListener('click', () => {
    submit().catch((e) => say('The page failed on the submission: ' + clip(String(e), kMostReason)));
  });

  return {
    refresh: () => refresh().catch((e) => console.warn('plumpedal: the online table:', e)),
    prepare: () => prepare().catch((e) => console.warn('plumpedal: the online table\'s challenge:', e)),
    begin: begin,
    startClock: startClock,
    show: show,
    ended: ended,
    // What tests (and the curious) can ask.
    state: table,
  };
};
