// The page's service worker: it keeps a copy of every file the page needs, so
// that the page opens and plays with the server gone (and can be installed as
// an app). Answers come from the network while there is one, each kept as it
// passes (so the copy is never older than the last visit), and from the copy
// when the network fails. At install it keeps the page's own files and both
// engines (the worker loads only one of them, and the other is needed when
// the page is opened under other headers); the page then hands it the list of
// the other files it loaded (the packages' modules), since only the page
// knows its module graph. Only this origin's GET requests are handled.
'use strict';

const CACHE = 'moorvantle-page';
const OWN_FILES = [
  './', 'index.html', 'app.js', 'settings.js', 'controller.js', 'view.js', 'board-input.js', 'engine.js',
  'engine-worker.js', 'game.js', 'graph.js', 'clock.js', 'review.js',
  'style.css', 'manifest.json', 'icons/icon.svg', 'icons/icon-192.png', 'icons/icon-512.png',
  'engine/moorvantle.js', 'engine/moorvantle.wasm', 'engine/moorvantle.worker.js',
  'engine/moorvantle-single.js', 'engine/moorvantle-single.wasm',
  'node_modules/cm-chessboard/assets/pieces/standard.svg',
  'node_modules/cm-chessboard/assets/extensions/markers/markers.svg',
  'node_modules/cm-chessboard/assets/extensions/arrows/arrows.svg',
];

// Keeps each of `urls`; resolves with those that could not be fetched.
async function keep(urls) {
  const cache = await caches.open(CACHE);
  const missing = [];
  await Promise.all(urls.map(async (url) => {
    try {
      const response = await fetch(url, { cache: 'no-cache' });
      if (!response.ok) throw new Error(String(response.status));
      await cache.put(url, response);
    } catch {
      missing.push(url);
    }
  }));
  return missing;
}

self.addEventListener('install', (event) => {
  event.waitUntil(keep(OWN_FILES.map((path) => new URL(path, self.registration.scope).href)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('message', (event) => {
  const urls = (event.data && Array.isArray(event.data.keep) ? event.data.keep : [])
    .filter((url) => typeof url === 'string' && new URL(url, self.location.href).origin === self.location.origin);
  const reply = event.ports[0];
  event.waitUntil(keep(urls).then((missing) => reply && reply.postMessage({ missing })));
});

async function answer(event) {
  const request = event.request;
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    if (response.ok && response.type === 'basic') event.waitUntil(cache.put(request, response.clone()));
    return response;
  } catch (error) {
    const kept = await cache.match(request, { ignoreSearch: true }) ||
      (request.mode === 'navigate' ? await cache.match(new URL('./', self.registration.scope).href) : undefined);
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(answer(event));
});
