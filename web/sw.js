// The page's service worker: keeps every file of the game in one cache, so that the page
// starts and plays with the network gone. The build writes the list of files and names the
// cache after their contents; a new build is a new cache, and the old one goes when the new
// worker takes over.
const CACHE = 'vexmo-@VEXMO_SITE_VERSION@';
const FILES = [@VEXMO_SITE_FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Past the browser's own HTTP cache, so that the files are the build's.
    await cache.addAll(FILES.map((file) => new Request(file, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('vexmo-') && name !== CACHE) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The game's own files come from the cache (the page's address with any query, such as
// ?seed=N, is the page); anything else goes to the network as usual.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    return (await cache.match(request, { ignoreSearch: true })) || fetch(request);
  })());
});
