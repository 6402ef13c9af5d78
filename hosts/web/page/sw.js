// The page's service worker: the game plays with no connection, and no
// visit mixes two versions of it. Every file but the page itself carries
// its content's hash in its name, so any copy of such a name is the right
// one; the page (index.html) names the files of its own version. The page
// comes from the server whenever it answers (a new version takes effect
// on the next visit), else from the copy of the version this worker
// cached whole, with the files that page names.
'use strict';

// The version and its files, written in by hosts/web/site.py.
const build = { id: 'unbuilt', files: [] };
const cacheName = 'plumpedal-' + build.id;

function hex(buffer) {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');
}

// Whether a response is the version's own copy of the file: its bytes
// (for a file with a hash), or a page naming this version.
async function ofThisVersion(file, response) {
  if (!response.ok) return false;
  const bytes = await response.clone().arrayBuffer();
  if (file.sha256) return hex(await crypto.subtle.digest('SHA-256', bytes)) === file.sha256;
  return new TextDecoder().decode(bytes).includes('"build": "' + build.id + '"');
}

// All of the version or none: a file that does not come, or comes with
// other bytes than the version's, fails the install (the old one stays).
// The page registers this worker once it has fetched the game, so most of
// the files are in the browser's HTTP cache by now, and their names carry
// their content's hash: that copy is the right one, and is taken rather
// than downloaded again (the page as well, once it names this version). A
// copy that is not the version's is asked for again past the cache.
async function cacheBuild() {
  const cache = await caches.open(cacheName);
  for (const file of build.files) {
    let response = await fetch(new Request(file.url, { cache: 'force-cache' }));
    if (!(await ofThisVersion(file, response))) {
      response = await fetch(new Request(file.url, { cache: 'reload' }));
      if (!response.ok) throw new Error(file.url + ': ' + response.status);
      if (!(await ofThisVersion(file, response))) throw new Error(file.url + ' is not the file of this version');
    }
    await cache.put(file.url, response);
  }
}

self.addEventListener('install', (e) => {
  e.waitUntil(cacheBuild().then(() => self.skipWaiting()));
});

self.addEventListener('activate', (e) => {
  e.waitUntil((async () => {
    for (const key of await caches.keys())
      if (key.startsWith('plumpedal-') && key !== cacheName) await caches.delete(key);
    await self.clients.claim();
  })());
});

// The online table's answers (and its recordings, opened as pages) are
// never the worker's: they always go to the server, and are never kept.
const apiPath = new URL('api/', self.registration.scope).pathname;

self.addEventListener('fetch', (e) => {
  const request = e.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== location.origin || url.pathname.startsWith(apiPath)) return;
  if (request.mode === 'navigate') {
    e.respondWith((async () => {
      try {
        const response = await fetch(request, { cache: 'no-cache' });
        if (response.ok) return response;
      } catch (err) {}
      const cache = await caches.open(cacheName);
      return (await cache.match('./')) || fetch(request);
    })());
    return;
  }
  // Asked for again past the caches (the page's retry after a damaged
  // copy): from the server, and kept.
  if (request.cache === 'reload' || request.cache === 'no-cache') return;
  e.respondWith(caches.match(request).then((hit) => hit || fetch(request)));
});
