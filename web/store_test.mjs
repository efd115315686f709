// The page's copies of its saved games to IndexedDB in Chromium: each copy writes only the files
// changed since the last one, so what IndexedDB holds must stay the page's /data file for file,
// byte for byte: through a game whose store is written every second, a file added and one
// removed between two copies, and a reload, which reads IndexedDB back.
//
//   node web/store_test.mjs [--site DIR]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, closeTheBrowser, openTheBrowser, option, runChecks, waitFor } from './page_checks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = option('--site', path.join(path.dirname(here), 'build-web', 'site'));
const WIDTH = 540, HEIGHT = 960;

// /data's files as the page has them and as IndexedDB holds them (read straight from the
// database): { path: [timestamp, FNV-1a hash of the contents] }; directories with no hash.
function storeNow() {
  const hash = (bytes) => {
    let h = 0x811c9dc5;
    for (const b of bytes) h = Math.imul(h ^ b, 0x01000193) >>> 0;
    return h;
  };
  const local = {};
  const walk = (dir) => {
    for (const name of FS.readdir(dir)) {
      if (name === '.' || name === '..') continue;
      const file = `${dir}/${name}`, st = FS.stat(file);
      local[file] = [st.mtime.getTime(), FS.isDir(st.mode) ? null : hash(FS.readFile(file))];
      if (FS.isDir(st.mode)) walk(file);
    }
  };
  walk('/data');
  return new Promise((resolve, reject) => {
    const open = indexedDB.open('/data');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const remote = {};
      const files = open.result.transaction('FILE_DATA').objectStore('FILE_DATA');
      files.openCursor().onsuccess = (e) => {
        const cursor = e.target.result;
        if (!cursor) {
          open.result.close();
          resolve({ local, remote, copies: vexmoStoreSync.copies });
          return;
        }
        const entry = cursor.value;
        remote[cursor.key] = [entry.timestamp.getTime(), entry.contents ? hash(entry.contents) : null];
        cursor.continue();
      };
    };
  });
}

const same = (a, b) => JSON.stringify(Object.entries(a).sort()) === JSON.stringify(Object.entries(b).sort());
const saved = () => window.vexmo.saved();

async function main() {
  const { server, profile, context, page, lines, url } = await openTheBrowser(site, { width: WIDTH, height: HEIGHT, query: '&seed=5' });
  try {
    await page.goto(url);
    if (!(await waitFor(page, 'the program to start', () => window.vexmo && window.vexmo.frame() >= 1, null, 120000))) return;

    // ---- a game in play: its time played is kept every second, each time one copy
    await page.keyboard.press('Enter');  // past the intro
    await page.waitForTimeout(300);
    await page.keyboard.press('Enter');  // the game
    await waitFor(page, 'a game', () => window.vexmo.state().scene !== 'home');
    const first = await page.evaluate(storeNow);
    await page.waitForTimeout(3500);
    await waitFor(page, 'the saves to reach the browser storage', saved);
    const played = await page.evaluate(storeNow);
    check(played.copies >= first.copies + 3 && same(played.local, played.remote),
          'a game in play: after each second\'s copy IndexedDB holds the page\'s files as they are',
          JSON.stringify({ first, played }));

    // ---- a file added and one removed between two copies
    await page.evaluate(() => {
      FS.writeFile('/data/replays/extra.script', 'made by the test\n');
      Module.vexmoSyncStore();
    });
    await waitFor(page, 'the added file to reach the browser storage', saved);
    await page.evaluate(() => {
      FS.unlink('/data/replays/extra.script');
      FS.writeFile('/data/other.txt', 'made by the test too\n');
      Module.vexmoSyncStore();
    });
    await waitFor(page, 'the change to reach the browser storage', saved);
    const changed = await page.evaluate(storeNow);
    check(same(changed.local, changed.remote) && !('/data/replays/extra.script' in changed.remote) &&
          '/data/other.txt' in changed.remote,
          'a file added and one removed: IndexedDB holds the one and not the other',
          JSON.stringify(changed));

    // ---- a reload reads back what was copied
    await page.evaluate(() => FS.unlink('/data/other.txt'));
    await page.evaluate(() => Module.vexmoSyncStore());
    await waitFor(page, 'the removal to reach the browser storage', saved);
    const before = await page.evaluate(storeNow);
    await page.reload();
    if (!(await waitFor(page, 'the program to start again', () => window.vexmo && window.vexmo.frame() >= 1, null, 120000))) return;
    const after = await page.evaluate(storeNow);
    // The lock file is made anew, and the store written, as the program starts.
    const kept = (files) => Object.fromEntries(Object.entries(files).filter(([f]) => f.startsWith('/data/replays/')));
    check(!('/data/other.txt' in after.local) && same(kept(after.local), kept(before.local)) &&
          Object.keys(kept(before.local)).length > 0,
          'after a reload the page has the files IndexedDB was given', JSON.stringify({ before, after }));
  } finally {
    await closeTheBrowser({ lines, context, server, profile });
  }
}

runChecks(main);
