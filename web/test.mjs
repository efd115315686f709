// The browser build in Chromium: loads the page, holds it during the intro and checks the
// board against the headless runner at the same frame (the program's own readout and the
// screenshot's pixels), launches a game with the keys, and reloads to see the saves survive;
// checks that the page can be installed, then cuts the network, reloads and plays again.
//
//   node web/test.mjs [--site DIR] [--vexmo PROGRAM] [--screenshot FILE] [--offline-screenshot FILE2]
//
// DIR is the built page (build-web/site), PROGRAM the desktop build (build/vexmo) that runs the
// headless runner, FILE where the screenshot of the intro goes (docs/web.png), FILE2 where the
// screenshot of the selector started offline goes (none when not given).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM_FLAGS, serve } from './page_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(here);

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && process.argv[i + 1] ? path.resolve(process.argv[i + 1]) : fallback;
}
const site = option('--site', path.join(root, 'build-web', 'site'));
const vexmo = option('--vexmo', path.join(root, 'build', 'vexmo'));
const screenshotFile = option('--screenshot', path.join(root, 'docs', 'web.png'));
const offlineScreenshotFile = option('--offline-screenshot', null);

const SEED = 7;
const WIDTH = 540, HEIGHT = 960;
const HOLD_FRAME = 120; // in the intro: the board is part filled

let passed = 0, failed = 0;
function check(ok, what, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok - ${what}`);
  } else {
    failed++;
    console.log(`not ok - ${what}${detail ? '\n  ' + detail.replace(/\n/g, '\n  ') : ''}`);
  }
  return ok;
}

function onPath(program) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(dir, program);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {}
  }
  return null;
}

// ---- the headless runner's board at a frame

function headlessBoard(frame) {
  const run = spawnSync(vexmo, ['--headless', '--seed', String(SEED), '--size', `${WIDTH}x${HEIGHT}`,
                                '--dump-at', String(frame), '--frames', String(frame)], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`${vexmo} --headless failed: ${run.stderr}`);
  const dumps = run.stdout.trim().split('\n').map((l) => JSON.parse(l));
  const dump = dumps.find((d) => d.frame === frame);
  if (!dump) throw new Error(`no dump at frame ${frame}`);
  return dump.board;
}

// ---- the page

async function waitFor(page, what, fn, arg, timeout = 30000) {
  try {
    await page.waitForFunction(fn, arg, { timeout, polling: 20 });
    return true;
  } catch (e) {
    check(false, `waiting for ${what}`, e.message.split('\n')[0]);
    return false;
  }
}

async function state(page) {
  return page.evaluate(() => window.vexmo.state());
}

async function startPage(page, url) {
  await page.goto(url);
  return waitFor(page, 'the program to start', () => window.vexmo && window.vexmo.frame() >= 1, null, 60000);
}

// The lit cells of a screenshot at the cells' centres, read through the page's image decoder.
async function screenshotBoard(page, png, centres) {
  return page.evaluate(async ({ b64, centres }) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    const box = document.getElementById('canvas').getBoundingClientRect();
    const ratio = img.naturalWidth / window.innerWidth;
    // The scene fills the canvas by one uniform scale, centred; scene y goes up.
    const [sw, sh] = centres.scene;
    const s = Math.min(box.width / sw, box.height / sh);
    const ox = box.left + (box.width - sw * s) / 2, oy = box.top + (box.height - sh * s) / 2;
    const rows = [];
    for (let y = 0; y < 20; y++) {
      let row = '';
      for (let x = 0; x < 10; x++) {
        const [cx, cy] = centres.cells[y * 10 + x];
        const px = Math.floor((ox + cx * s) * ratio), py = Math.floor((oy + (sh - cy) * s) * ratio);
        const [r, g, b] = ctx.getImageData(px, py, 1, 1).data;
        row += (299 * r + 587 * g + 114 * b) / 1000 < 80 ? '#' : '.';
      }
      rows.push(row);
    }
    return rows;
  }, { b64: png.toString('base64'), centres });
}

// Touches a console button at its centre, through the page's touch screen.
async function tapButton(page, name) {
  const at = await page.evaluate((name) => {
    const b = window.vexmo.buttonCentres()[name];
    const [sw, sh] = window.vexmo.cellCentres().scene;
    const box = document.getElementById('canvas').getBoundingClientRect();
    const s = Math.min(box.width / sw, box.height / sh);
    const ox = box.left + (box.width - sw * s) / 2, oy = box.top + (box.height - sh * s) / 2;
    return b ? { x: ox + b[0] * s, y: oy + (sh - b[1]) * s } : null;
  }, name);
  if (!at) throw new Error(`no button "${name}"`);
  await page.touchscreen.tap(at.x, at.y);
}

function sameBoard(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

function showBoards(label1, a, label2, b) {
  return [label1.padEnd(12) + label2, ...a.map((r, i) => r.padEnd(12) + (b ? b[i] : ''))].join('\n');
}

async function main() {
  const executablePath = onPath('chromium');
  if (!executablePath) throw new Error('no chromium on PATH');
  if (!fs.existsSync(path.join(site, 'vexmo.wasm'))) throw new Error(`no browser build in ${site}`);
  const server = await serve(site, { 'Cache-Control': 'no-store' });
  const base = `http://127.0.0.1:${server.address().port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmo-chromium-'));
  const args = CHROMIUM_FLAGS;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args, viewport: { width: WIDTH, height: HEIGHT }, deviceScaleFactor: 1,
  });
  const page = context.pages()[0] || (await context.newPage());
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push('page error: ' + e.message));
  const questions = [];
  let answerYes = false;
  page.on('dialog', (d) => {
    questions.push(d.message());
    return answerYes ? d.accept() : d.dismiss();
  });
  const url = `${base}?seed=${SEED}&size=${WIDTH}x${HEIGHT}&verbose=1`;

  try {
    // ---- the intro, held at one frame
    if (!(await startPage(page, url))) return;
    check(await page.evaluate((f) => window.vexmo.holdAt(f), HOLD_FRAME), `the page is held before frame ${HOLD_FRAME}`);
    if (!(await waitFor(page, `frame ${HOLD_FRAME}`, (f) => window.vexmo.frame() === f, HOLD_FRAME))) return;
    await page.waitForTimeout(200); // a few more timer ticks: still held, picture presented
    const held = await state(page);
    check(held.frame === HOLD_FRAME && held.scene === 'home', 'the intro runs in the home scene and holds',
          JSON.stringify({ frame: held.frame, scene: held.scene }));
    const expected = headlessBoard(HOLD_FRAME);
    check(sameBoard(held.board, expected), `the page's board at frame ${HOLD_FRAME} is the headless runner's`,
          showBoards('page', held.board || [], 'headless', expected));
    check(held.board && held.board.join('').includes('#') && held.board.join('').includes('.'),
          'the intro board is partly lit');

    const png = await page.screenshot();
    fs.mkdirSync(path.dirname(screenshotFile), { recursive: true });
    fs.writeFileSync(screenshotFile, png);
    const centres = await page.evaluate(() => window.vexmo.cellCentres());
    const pixels = await screenshotBoard(page, png, centres);
    // A first start: the hint "F1: keys" stands over the middle of the board (rows 8 to 11), where
    // the cells it covers read unlit; every other row shows the same lit cells.
    const differing = pixels.map((row, y) => (row === expected[y] ? -1 : y)).filter((y) => y >= 0);
    check(differing.length > 0 && differing.every((y) => y >= 8 && y <= 11),
          'the screenshot shows the same lit cells, but for the first start\'s hint over the middle of the board',
          showBoards('screenshot', pixels, 'headless', expected));

    // ---- keys: the sound switch, then S/P ends the intro; right selects "b"; S/P launches it
    await page.evaluate(() => window.vexmo.resume());
    const soundBefore = (await state(page)).icons.sound;
    await page.keyboard.press('m');
    await waitFor(page, 'the sound switch', (s) => window.vexmo.state().icons.sound !== s, soundBefore);
    const soundAfter = (await state(page)).icons.sound;
    check(soundBefore === 'on' && soundAfter === 'off', 'M switches the sound off', `${soundBefore} -> ${soundAfter}`);
    const glowBefore = await page.evaluate(() => window.vexmo.afterglow());
    await page.keyboard.press('g');
    await waitFor(page, 'the afterglow switch', () => window.vexmo.afterglow());
    check(!glowBefore && (await page.evaluate(() => window.vexmo.afterglow())), 'G switches the LCD afterglow on');

    await page.keyboard.press('Enter');
    await page.waitForTimeout(300);
    await page.keyboard.press('ArrowRight');
    await page.waitForTimeout(300);
    await page.keyboard.press('Enter');
    await waitFor(page, 'a game', () => window.vexmo.state().scene !== 'home');
    check((await state(page)).scene === 'tank', 'Enter, Right, Enter launches game "b" (the tank battle)',
          (await state(page)).scene);
    await page.waitForTimeout(500);
    await waitFor(page, 'the saves to reach the browser storage', () => window.vexmo.saved());

    // ---- reload: the sound switch and the current game are still there
    await page.reload();
    if (!(await startPage(page, url))) return;
    const again = await state(page);
    check(again.scene === 'home', 'after the reload the home scene runs', again.scene);
    check(again.icons.sound === 'off', 'the sound switch survived the reload', again.icons.sound);
    check(await page.evaluate(() => window.vexmo.afterglow()), 'and so did the afterglow switch');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(300);
    await page.keyboard.press('Enter');
    await waitFor(page, 'a game', () => window.vexmo.state().scene !== 'home');
    check((await state(page)).scene === 'tank', 'the current game survived the reload: S/P launches "b" again',
          (await state(page)).scene);

    // ---- installable: a manifest the browser accepts, and a service worker holding the files
    const cdp = await context.newCDPSession(page);
    const manifest = await cdp.send('Page.getAppManifest');
    let fields = {};
    try { fields = JSON.parse(manifest.data || '{}'); } catch {}
    check(manifest.errors.length === 0 && fields.name === 'Vexmo' && fields.orientation === 'portrait' &&
          fields.display === 'standalone', 'the page has a manifest: the console\'s name, upright, standalone',
          JSON.stringify({ errors: manifest.errors, name: fields.name, orientation: fields.orientation }));
    const icons = await page.evaluate(async (list) => {
      const sizes = [];
      for (const icon of list) {
        const img = new Image();
        img.src = icon.src;
        await img.decode().catch(() => {});
        sizes.push(`${img.naturalWidth}x${img.naturalHeight}`);
      }
      return sizes;
    }, fields.icons || []);
    check(JSON.stringify(icons) === JSON.stringify((fields.icons || []).map((i) => i.sizes)) &&
          icons.includes('192x192') && icons.includes('512x512'), 'its icons load at the sizes it names',
          JSON.stringify(icons));
    const worker = await page.evaluate(async () => {
      const reg = await Promise.race([navigator.serviceWorker.ready,
                                      new Promise((resolve) => setTimeout(() => resolve({}), 10000))]);
      const names = await caches.keys();
      const cache = names.length === 1 ? await caches.open(names[0]) : null;
      const kept = cache ? (await cache.keys()).map((r) => new URL(r.url).pathname) : [];
      return { active: !!reg.active, caches: names, kept };
    });
    const needed = ['/', '/index.html', '/vexmo.js', '/vexmo.wasm', '/vexmo.data', '/manifest.webmanifest'];
    check(worker.active && needed.every((f) => worker.kept.includes(f)),
          'the service worker is active and keeps the game\'s files', JSON.stringify(worker));
    const installability = await cdp.send('Page.getInstallabilityErrors');
    check(installability.installabilityErrors.length === 0, 'Chromium finds the page installable',
          JSON.stringify(installability.installabilityErrors));
    await waitFor(page, 'the saves to reach the browser storage', () => window.vexmo.saved());

    // ---- offline: the network gone, the page starts from the worker's copy and plays; the
    // saves are still there
    await context.setOffline(true);
    await page.reload();
    if (!(await startPage(page, url))) return;
    const offline = await page.evaluate(async () => {
      let network = true;
      try { await fetch('/not-kept-' + Date.now()); } catch { network = false; }
      return { network, controlled: !!navigator.serviceWorker.controller };
    });
    check(!offline.network && offline.controlled, 'offline, the page is started by the service worker',
          JSON.stringify(offline));
    // Held after the intro: the selector shows the saved game's letter and the sound icon.
    const OFFLINE_HOLD = 300;
    check(await page.evaluate((f) => window.vexmo.holdAt(f), OFFLINE_HOLD), `offline, the page is held before frame ${OFFLINE_HOLD}`);
    if (!(await waitFor(page, `frame ${OFFLINE_HOLD}`, (f) => window.vexmo.frame() === f, OFFLINE_HOLD))) return;
    await page.waitForTimeout(200);
    if (offlineScreenshotFile) fs.writeFileSync(offlineScreenshotFile, await page.screenshot());
    const cold = await state(page);
    check(cold.scene === 'home' && cold.icons.sound === 'off', 'offline, the saved sound switch is still there',
          JSON.stringify({ scene: cold.scene, sound: cold.icons.sound }));
    await page.evaluate(() => window.vexmo.resume());
    await page.keyboard.press('Enter');
    await page.waitForTimeout(300);
    await page.keyboard.press('Enter');
    await waitFor(page, 'a game', () => window.vexmo.state().scene !== 'home');
    const firstBoard = (await state(page)).board;
    await page.waitForTimeout(1500);
    const laterBoard = (await state(page)).board;
    check((await state(page)).scene === 'tank' && !sameBoard(firstBoard, laterBoard),
          'offline, S/P launches the saved game "b" and it plays', showBoards('launched', firstBoard || [], 'later', laterBoard));

    // ---- the back key leaves the game; in the selector it asks "Quit?", and yes ends the program
    await page.waitForTimeout(300);
    await page.keyboard.press('Escape');
    await waitFor(page, 'the selector', () => window.vexmo.state().scene === 'home');
    await page.waitForTimeout(300);
    await page.keyboard.press('Escape');
    await page.waitForTimeout(400);
    const asking = await page.evaluate(() => window.vexmo.frame());
    await page.waitForTimeout(300);
    check(await page.evaluate((f) => window.vexmo.frame() === f, asking),
          'the back key in the selector asks "Quit?" on the console, which stands still behind it');
    await page.keyboard.press('y');
    await waitFor(page, 'the end of the program', () => !document.getElementById('off').hidden);
    check(questions.length === 0, 'the page asks no question of its own', JSON.stringify(questions));
    check(await page.evaluate(() => getComputedStyle(document.getElementById('canvas')).display === 'none' &&
                                     /switched off/.test(document.getElementById('off').textContent)),
          'after yes the page says plainly that the console is switched off, over no frozen picture');
    const frameAtEnd = await page.evaluate(() => window.vexmo.frame());
    await page.waitForTimeout(300);
    check(await page.evaluate((f) => window.vexmo.frame() === f, frameAtEnd),
          'answering yes ends the program: the page says so and nothing steps any more');
    check(await page.evaluate(() => Module.SDL2.audioContext.state) !== 'running', 'and its sound stops');
    await page.click('#switch-on');
    check(await waitFor(page, 'the console switched on again', () => window.vexmo && window.vexmo.frame() > 30),
          'its button switches the console on again');

    // ---- a phone held upright: the console fits the screen and answers touches
    const phoneProfile = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmo-chromium-'));
    const phone = await chromium.launchPersistentContext(phoneProfile, {
      executablePath, headless: true, args, viewport: { width: 390, height: 844 }, deviceScaleFactor: 2,
      isMobile: true, hasTouch: true,
    });
    try {
      const tab = phone.pages()[0] || (await phone.newPage());
      tab.on('console', (m) => lines.push('phone: ' + m.text()));
      tab.on('pageerror', (e) => lines.push('phone: page error: ' + e.message));
      if (!(await startPage(tab, base))) return;
      const fit = await tab.evaluate(() => {
        const r = document.getElementById('canvas').getBoundingClientRect();
        const c = document.getElementById('canvas');
        return { w: r.width, h: r.height, pixels: [c.width, c.height], scene: window.vexmo.cellCentres().scene };
      });
      check(fit.w === 390 && fit.h === 693 && fit.scene[0] === 390 && fit.scene[1] === 693,
            'on a phone the console is as wide as the upright screen', JSON.stringify(fit));
      check(fit.pixels[0] === 780 && fit.pixels[1] === 1386, 'and is drawn at the screen\'s pixel density',
            JSON.stringify(fit.pixels));
      // A browser keeps a page's sound suspended until a touch or a key (headless Chromium
      // starts it at once: suspended here by hand).
      const audio = () => tab.evaluate(() => Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state);
      await tab.evaluate(() => Module.SDL2.audioContext.suspend());
      const audioBefore = await audio();
      await tapButton(tab, 'sp');
      await tab.waitForTimeout(300);
      const audioAfter = await audio();
      check(audioBefore === 'suspended' && audioAfter === 'running', 'the sound starts with the first touch',
            `${audioBefore} -> ${audioAfter}`);
      await tapButton(tab, 'sp');
      await waitFor(tab, 'a game', () => window.vexmo.state().scene !== 'home');
      check((await state(tab)).scene === 'construction', 'touching S/P twice launches game "a"', (await state(tab)).scene);
      await tab.screenshot({ path: path.join(phoneProfile, 'phone.png') });
      if (process.env.VEXMO_PHONE_SCREENSHOT) fs.copyFileSync(path.join(phoneProfile, 'phone.png'), process.env.VEXMO_PHONE_SCREENSHOT);
    } finally {
      await phone.close();
      fs.rmSync(phoneProfile, { recursive: true, force: true });
    }
  } finally {
    // The store's lines are all about a fault (a database it cannot use or had to set aside).
    const errors = lines.filter((l) => /page error|abort|exception|store:/i.test(l));
    check(errors.length === 0, 'no errors in the page', errors.join('\n'));
    if (failed) console.log('page console:\n  ' + lines.join('\n  '));
    await context.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main()
  .catch((e) => check(false, 'the test ran to the end', e.stack || String(e)))
  .finally(() => {
    console.log(`${passed} passed, ${failed} failed`);
    process.exitCode = failed ? 1 : 0;
  });
