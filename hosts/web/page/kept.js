// The page's kept sessions: the recording of every session played here,
// kept in the browser's storage (IndexedDB) as the window keeps them in its
// folder: the newest 50 and every one that entered the hi-score table,
// named by date and best result (the program names them:
// hosts/session/kept_name.h). Each is listed with its date and score, to
// download or to watch. A storage that is full (or turned off) is said on
// the page; the game itself is never lost for it ("Save the recording").
'use strict';

window.plumpedalKept = function (page) {
  const kNewest = 50; // hosts::session::kKeptRuns
  const kDatabase = 'plumpedal', kStore = 'sessions';
  // A kept name: 2025-06-01_14.30.12[_RESULT][_table][-N]
  const kName = /^(\d{4}-\d\d-\d\d)_(\d\d)\.(\d\d)\.(\d\d)(?:_(-?\d+))?(_table)?(?:-(\d+))?$/;

  const section = document.getElementById('kept');
  const list = document.getElementById('kept-list');
  let urls = []; // the download links' blobs, let go when listed anew
  let listed = []; // the names listed, newest first
  let keeping = Promise.resolve(); // the latest session on its way into the storage

  function open() {
    return new Promise((resolve, reject) => {
      if (!window.indexedDB) return reject(new Error('this browser keeps nothing'));
      const request = indexedDB.open(kDatabase, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(kStore, { keyPath: 'name' });
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
      request.onblocked = () => reject(new Error('another tab holds an older version of the storage'));
    });
  }

  // `work(store)` in one transaction; its result once the transaction is done.
  async function transaction(mode, work) {
    const db = await open();
    try {
      return await new Promise((resolve, reject) => {
        const t = db.transaction(kStore, mode);
        let result;
        Promise.resolve(work(t.objectStore(kStore))).then((r) => {
          result = r;
        }, reject);
        t.oncomplete = () => resolve(result);
        // The failed request's error: the transaction's is set only once it aborts.
        t.onerror = (e) => reject(e.target.error || t.error);
        t.onabort = () => reject(t.error || new Error('the storage refused'));
      });
    } finally {
      db.close();
    }
  }

  function request(r) {
    return new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
  }

  // Of the names kept, those not in the table, oldest first.
  function plainOf(names) {
    return names.filter((n) => kName.test(n) && !n.includes('_table')).sort();
  }

  // Of the names kept, those to let go: not in the table, beyond the newest 50.
  function toRemove(names) {
    const plain = plainOf(names);
    return plain.slice(0, Math.max(0, plain.length - kNewest));
  }

  function warn(what, e) {
    console.warn('plumpedal: ' + what + ': ' + e);
    page.storageWarning.textContent = 'This session\'s recording could not be kept in this browser (' +
      (e && e.name ? e.name : e) + '); "Save the recording" still gives it.';
    page.storageWarning.hidden = false;
  }

  function put(name, text) {
    return transaction('readwrite', async (store) => {
      const names = await request(store.getAllKeys());
      // A second session in the same second gets a number, as the window's does.
      let kept = name;
      for (let k = 2; names.includes(kept) && k < 100; ++k) kept = name + '-' + k;
      store.put({ name: kept, text: text });
      for (const old of toRemove(names.concat([kept]))) store.delete(old);
    });
  }

  // Room for one more in a full storage: those beyond the newest 50 with
  // it, or else the oldest; never one in the table. A transaction of its
  // own, so that the put failing again takes none of it back.
  function makeRoom() {
    return transaction('readwrite', async (store) => {
      const plain = plainOf(await request(store.getAllKeys()));
      for (const n of plain.slice(0, Math.max(1, plain.length - (kNewest - 1)))) store.delete(n);
    });
  }

  async function keep(name, text) {
    if (text === null || !kName.test(name)) return;
    try {
      try {
        await put(name, text);
      } catch (e) {
        if (!e || e.name !== 'QuotaExceededError') throw e;
        await makeRoom();
        await put(name, text);
      }
    } catch (e) {
      warn('the session could not be kept', e);
    }
    show();
  }

  async function names() {
    return transaction('readonly', (store) => request(store.getAllKeys()));
  }

  async function text(name) {
    const entry = await transaction('readonly', (store) => request(store.get(name)));
    return entry ? entry.text : null;
  }

  // A kept session's text for a click on its entry; a storage that fails
  // is said there, as nothing else would say it.
  async function textFor(name) {
    try {
      return await text(name);
    } catch (e) {
      console.warn('plumpedal: the kept session ' + name + ' could not be read: ' + e);
      page.showNote('The kept session could not be read from this browser\'s storage (' + (e && e.name ? e.name : e) +
                    ')', 4000);
      return null;
    }
  }

  function describe(name) {
    const m = kName.exec(name);
    if (!m) return { date: name, score: '' };
    return {
      date: m[1] + ' ' + m[2] + ':' + m[3] + ':' + m[4] + (m[7] ? ' (' + m[7] + ')' : ''),
      score: m[5] === undefined ? 'no game' : m[5] + ' Kr' + (m[6] ? ', in the table' : ''),
    };
  }

  let showing = Promise.resolve();

  // The list, when no game or recording plays.
  function show() {
    showing = showing.then(async () => {
      const phase = page.state.phase;
      if (phase === 'running' || phase === 'starting') {
        if (!section.hidden) {
          section.hidden = true;
          page.layout(); // the picture takes the room back
        }
        return;
      }
      let all = [];
      try {
        all = (await names()).sort().reverse();
      } catch (e) {
        console.warn('plumpedal: no kept sessions: ' + e);
      }
      for (const url of urls) URL.revokeObjectURL(url);
      urls = [];
      listed = all;
      list.textContent = '';
      for (const name of all) {
        const item = document.createElement('li');
        const { date, score } = describe(name);
        const label = document.createElement('span');
        label.textContent = date + ' · ' + score;
        const link = document.createElement('a');
        link.textContent = 'Download';
        link.download = name + '.rec';
        link.href = '#';
        // The bytes are fetched from the storage when asked for.
        link.addEventListener('click', async (e) => {
          if (link.dataset.ready) return;
          e.preventDefault();
          const t = await textFor(name);
          if (t === null) return;
          const url = URL.createObjectURL(new Blob([t], { type: 'text/plain' }));
          urls.push(url);
          link.href = url;
          link.dataset.ready = '1';
          link.click();
        });
        const watch = document.createElement('button');
        watch.type = 'button';
        watch.textContent = 'Watch';
        watch.addEventListener('click', async () => {
          const t = await textFor(name);
          if (t !== null) page.watch(name + '.rec', new TextEncoder().encode(t));
        });
        item.append(label, ' ', link, ' ', watch);
        list.appendChild(item);
      }
      const hidden = all.length === 0 || page.state.phase === 'running';
      if (hidden !== section.hidden) {
        section.hidden = hidden;
        page.layout();
      }
    });
    return showing;
  }

  return {
    keep: (name, recordingText) => {
      keeping = keep(name, recordingText);
    },
    show: show,
    // What tests (and the curious) can ask.
    api: {
      names: async () => {
        await keeping;
        await showing;
        return listed;
      },
      text: text,
    },
  };
};
