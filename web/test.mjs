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
import { check, closeTheBrowser, onPath, option, runChecks, visibilityStub, waitFor } from './page_checks.mjs';
import { CHROMIUM_FLAGS, serve } from './page_server.mjs';
import { desktopScreenshot, differingPixels, farthestFrom, meanDifference, scaledPicture, sharpness, withPngPixels } from './pictures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(here);

const site = option('--site', path.join(root, 'build-web', 'site'));
const vexmo = option('--vexmo', path.join(root, 'build', 'vexmo'));
const screenshotFile = option('--screenshot', path.join(root, 'docs', 'web.png'));
const offlineScreenshotFile = option('--offline-screenshot', null);

const SEED = 7;
const WIDTH = 540, HEIGHT = 960;
const HOLD_FRAME = 120; // in the intro: the board is part filled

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

async function state(page) {
  return page.evaluate(() => window.vexmo.state());
}

async function startPage(page, url) {
  await page.goto(url);
  return waitFor(page, 'the program to start', () => window.vexmo && window.vexmo.frame() >= 1, null, 120000);
}

// The lit cells of a screenshot at the cells' centres, read through the page's image decoder.
async function screenshotBoard(page, png, centres) {
  await withPngPixels(page);
  return page.evaluate(async ({ b64, centres }) => {
    const shot = await window.pngPixels(b64);
    const box = document.getElementById('canvas').getBoundingClientRect();
    const ratio = shot.width / window.innerWidth;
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
        const i = (py * shot.width + px) * 4;
        const [r, g, b] = [shot.data[i], shot.data[i + 1], shot.data[i + 2]];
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

// ---- the picture on every screen, and touches on it

// Phones upright and held sideways at every current pixel density, phones whose notch, rounded
// corners and home bar cover part of the screen (the safe-area insets), desktop browsers, and a
// window resized while the game plays. touches: the touch tests run there too.
const SCREENS = [
  { name: 'a phone upright at 1 pixel a point', width: 390, height: 844, ratio: 1, phone: true, touches: true },
  { name: 'a phone upright at 1.5', width: 390, height: 844, ratio: 1.5, phone: true },
  { name: 'a phone upright at 2', width: 390, height: 844, ratio: 2, phone: true },
  { name: 'a phone upright at 2.625', width: 412, height: 915, ratio: 2.625, phone: true },
  { name: 'a phone upright at 3', width: 390, height: 844, ratio: 3, phone: true, touches: true },
  { name: 'a phone held sideways at 3', width: 844, height: 390, ratio: 3, phone: true },
  { name: 'a phone with a notch, upright at 3', width: 390, height: 844, ratio: 3, phone: true,
    insets: { top: 47, bottom: 34, left: 0, right: 0 } },
  { name: 'a phone with a notch, sideways at 2.625', width: 915, height: 412, ratio: 2.625, phone: true,
    insets: { top: 0, bottom: 21, left: 47, right: 47 } },
  { name: 'a desktop browser at 1', width: 1280, height: 800, ratio: 1 },
  { name: 'a desktop browser at 2', width: 1280, height: 800, ratio: 2 },
  { name: 'a desktop window resized while playing, at 2', width: 1280, height: 800, ratio: 2, resizeTo: [700, 1000] },
];
const RENDERERS = ['software', 'accelerated'];
const PICTURE_FRAME = 120;
// Mean difference per channel, out of 255. A console drawn at a half of its size or 10 points
// off its place differs from the desktop's picture by 24 to 55; drawn right, by 3 to 10, and by
// up to 16 for the smallest console (219 points sideways at 3 pixels a point, whose fine edges
// come out differently drawn at 657 pixels and at 219).
const LIKE_THE_DESKTOP = 18;
// Drawn at the screen's own pixels the picture is about as sharp as the desktop's drawn at that
// many pixels; drawn at page points and scaled up, it is as blurred as the desktop's picture at
// page points scaled up. Sharper than halfway between the two counts as the first.
const SHARPER_THAN = 0.5;

function cdpTouch(cdp, type, points) {
  return cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map(([x, y, id]) => ({ x, y, id, radiusX: 4, radiusY: 4, force: 1 })),
  });
}

// Page points of the console buttons' centres, through the canvas the page shows.
async function buttonPoints(page) {
  return page.evaluate(() => {
    const [sw, sh] = window.vexmo.cellCentres().scene;
    const box = document.getElementById('canvas').getBoundingClientRect();
    const s = Math.min(box.width / sw, box.height / sh);
    const ox = box.left + (box.width - sw * s) / 2, oy = box.top + (box.height - sh * s) / 2;
    const points = {};
    for (const [name, [x, y]] of Object.entries(window.vexmo.buttonCentres())) points[name] = [ox + x * s, oy + (sh - y) * s];
    return points;
  });
}

async function heldButtons(page) {
  return page.evaluate(() => window.vexmo.heldButtons().sort().join(','));
}

// A page started afresh on this screen, with the program's hint of the first start gone (it
// has been started once before: the hint is not in the desktop's batch pictures).
async function openScreen(browser, base, screen, renderer) {
  const context = await browser.newContext({
    viewport: { width: screen.width, height: screen.height }, deviceScaleFactor: screen.ratio,
    isMobile: !!screen.phone, hasTouch: !!screen.phone,
  });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  if (screen.insets) await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets: screen.insets });
  const url = `${base}?seed=${SEED}&renderer=${renderer}`;
  if (!(await startPage(page, url))) return null;
  await waitFor(page, 'the first start\'s saves', () => window.vexmo.saved());
  await page.reload();
  if (!(await startPage(page, url))) return null;
  return { context, page, cdp };
}

async function checkPicture(page, scratch, screen, renderer, label) {
  const shown = await page.evaluate(() => {
    const c = document.getElementById('canvas');
    const r = c.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height, pixels: [c.width, c.height] };
  });
  const inset = screen.insets || { top: 0, bottom: 0, left: 0, right: 0 };
  const [width, height] = screen.resizeTo || [screen.width, screen.height];
  shown.area = [inset.left, inset.top, width - inset.left - inset.right, height - inset.top - inset.bottom];
  const png = await page.screenshot();
  const ratio = screen.ratio;
  const box = [shown.x * ratio, shown.y * ratio, shown.w * ratio, shown.h * ratio].map(Math.round);
  const frames = await page.evaluate(() => window.vexmo.frame());
  const desktop = desktopScreenshot(vexmo, { width: shown.w, height: shown.h, frames, seed: SEED });
  const sharp = desktopScreenshot(vexmo, { width: box[2], height: box[3], frames, seed: SEED });
  const inPoints = await meanDifference(scratch, { png, box }, { png: desktop }, [shown.w, shown.h]);
  const edges = { page: await sharpness(scratch, png, box), sharp: await sharpness(scratch, sharp),
                  scaledUp: await sharpness(scratch, await scaledPicture(scratch, desktop, box[2], box[3])) };
  const [ax, ay, aw, ah] = shown.area;
  // The largest 9:16 box in the part nothing covers, centred: the page may give up less than a
  // step of whole pixels (8 points at 2.625) of it.
  const fits = Math.min(aw / 9, ah / 16);
  const inside = shown.x >= ax - 0.5 && shown.y >= ay - 0.5 && shown.x + shown.w <= ax + aw + 0.5 &&
                 shown.y + shown.h <= ay + ah + 0.5;
  const large = Math.max(9 * fits - shown.w, 16 * fits - shown.h) < 8 + 1;
  const centred = Math.abs(shown.x + shown.w / 2 - (ax + aw / 2)) <= 1 && Math.abs(shown.y + shown.h / 2 - (ay + ah / 2)) <= 1;
  const detail = JSON.stringify({ ...shown, inPoints: +inPoints.toFixed(2),
                                  sharpness: Object.fromEntries(Object.entries(edges).map(([k, v]) => [k, +v.toFixed(2)])) });
  check(inside && large && centred, `${label}: the console is the largest 9:16 box in the part of the screen nothing covers, centred`, detail);
  check(inPoints < LIKE_THE_DESKTOP, `${label}: scaled to page points it looks like the desktop window's picture of that size`, detail);
  check(shown.pixels[0] === box[2] && shown.pixels[1] === box[3] &&
        (ratio === 1 || edges.page > edges.scaledUp + SHARPER_THAN * (edges.sharp - edges.scaledUp)),
        `${label}: it is drawn at the screen's own pixels (as sharp as the desktop's picture of that many pixels)`, detail);
  if (screen.insets) {
    // Under the insets only the page's own dark background (#111): nothing of the console.
    const px = (v) => Math.round(v * ratio);
    const strips = { top: [0, 0, width, inset.top], bottom: [0, height - inset.bottom, width, inset.bottom],
                     left: [0, 0, inset.left, height], right: [width - inset.right, 0, inset.right, height] };
    const under = {};
    for (const [side, [x, y, w, h]] of Object.entries(strips))
      if (w > 0 && h > 0) under[side] = await farthestFrom(scratch, png, [px(x), px(y), px(w), px(h)], [17, 17, 17]);
    check(Object.values(under).every((d) => d <= 2), `${label}: nothing of the console under the insets`, JSON.stringify(under));
  }
}

// The picture the page has drawn frame by frame, only the parts that changed each time, is the
// one it draws whole: while the page is held, its canvas is made anew (the page smaller for a
// moment), which draws the whole frame again. A part drawn wrong and kept shows as a
// difference (lines where a picture kept smaller left its last row undrawn).
async function checkDrawnWhole(page, scratch, screen, label) {
  const [width, height] = screen.resizeTo || [screen.width, screen.height];
  const inParts = await page.screenshot();
  const canvasPixels = () => page.evaluate(() => {
    const c = document.getElementById('canvas');
    return `${c.width}x${c.height}`;
  });
  const before = await canvasPixels();
  await page.setViewportSize({ width: width - 40, height: height - 40 });
  await waitFor(page, 'a smaller canvas', (was) => {
    const c = document.getElementById('canvas');
    return `${c.width}x${c.height}` !== was;
  }, before);
  await page.setViewportSize({ width, height });
  await waitFor(page, 'the canvas as it was', (was) => {
    const c = document.getElementById('canvas');
    return `${c.width}x${c.height}` === was;
  }, before);
  await page.waitForTimeout(300);
  const whole = await page.screenshot();
  const { count, first } = await differingPixels(scratch, inParts, whole);
  check(count === 0, `${label}: what it drew in changed parts is the frame drawn whole`,
        `${count} pixels differ, the first at ${JSON.stringify(first)} (canvas ${before}, ${await canvasPixels()} again)`);
}

async function checkTouches(page, cdp, scratch, label) {
  const tap = async (p) => {
    await cdpTouch(cdp, 'touchStart', [[...p, 1]]);
    await cdpTouch(cdp, 'touchEnd', [[...p, 1]]);
  };
  // The first touch of S/P ends the intro.
  let points = await buttonPoints(page);
  await tap(points.sp);
  await page.waitForTimeout(400);

  // In the selector a finger that slides off the action button (the next game) does nothing:
  // S/P then launches the first game, "a".
  const box = await page.evaluate(() => document.getElementById('canvas').getBoundingClientRect().toJSON());
  const away = [box.left + box.width * 0.5, box.top + box.height * 0.06];
  await cdpTouch(cdp, 'touchStart', [[...points.action, 1]]);
  const held = await waitFor(page, 'the action button held', () => window.vexmo.heldButtons().includes('action'));
  for (let t = 1; t <= 8; t++) {
    const at = [0, 1].map((k) => points.action[k] + (away[k] - points.action[k]) * t / 8);
    await cdpTouch(cdp, 'touchMove', [[...at, 1]]);
  }
  await cdpTouch(cdp, 'touchEnd', [[...away, 1]]);
  await page.waitForTimeout(300);
  await tap(points.sp);
  await waitFor(page, 'a game', () => window.vexmo.state().scene !== 'home');
  check(held && (await state(page)).scene === 'construction',
        `${label}: a finger sliding off the action button does nothing; a touch of S/P launches game "a"`,
        (await state(page)).scene);
  points = await buttonPoints(page);

  // Two fingers: one holds a direction, the other presses the action button; both show pressed.
  const before = await page.screenshot();
  await cdpTouch(cdp, 'touchStart', [[...points.left, 1]]);
  await cdpTouch(cdp, 'touchStart', [[...points.left, 1], [...points.action, 2]]);
  await waitFor(page, 'two buttons held', () => window.vexmo.heldButtons().length === 2);
  const both = await heldButtons(page);
  await page.waitForTimeout(200);
  const pressed = await page.screenshot();
  const ratio = await page.evaluate(() => devicePixelRatio);
  const around = (p) => [Math.round((p[0] - 14) * ratio), Math.round((p[1] - 14) * ratio), Math.round(28 * ratio), Math.round(28 * ratio)];
  const looks = {};
  for (const name of ['left', 'action', 'right'])
    looks[name] = +(await meanDifference(scratch, { png: before, box: around(points[name]) },
                                         { png: pressed, box: around(points[name]) }, [28, 28])).toFixed(2);
  await cdpTouch(cdp, 'touchEnd', [[...points.action, 2]]);
  await waitFor(page, 'the action button let go', () => window.vexmo.heldButtons().length === 1);
  const one = await heldButtons(page);
  await cdpTouch(cdp, 'touchEnd', [[...points.left, 1]]);
  await waitFor(page, 'both let go', () => window.vexmo.heldButtons().length === 0);
  check(both === 'action,left' && one === 'left', `${label}: two fingers hold a direction and the action button at once, each let go on its own`,
        JSON.stringify({ both, one }));
  check(looks.left > 3 && looks.action > 3 && looks.right < 1,
        `${label}: the buttons under the two fingers are drawn pressed, the others are not`, JSON.stringify(looks));

  // The page itself stays put under the fingers: a drag down (scroll, pull to refresh) and a
  // pinch on the console neither move nor zoom it.
  await page.evaluate(() => { window.notReloaded = true; });
  const mid = [box.left + box.width / 2, box.top + box.height * 0.45];
  await cdpTouch(cdp, 'touchStart', [[...mid, 1]]);
  for (let dy = 0; dy <= 300; dy += 20) await cdpTouch(cdp, 'touchMove', [[mid[0], mid[1] - 150 + dy, 1]]);
  await cdpTouch(cdp, 'touchEnd', []);
  await cdpTouch(cdp, 'touchStart', [[mid[0] - 10, mid[1], 1], [mid[0] + 10, mid[1], 2]]);
  for (let d = 0; d <= 120; d += 10) await cdpTouch(cdp, 'touchMove', [[mid[0] - 10 - d, mid[1], 1], [mid[0] + 10 + d, mid[1], 2]]);
  await cdpTouch(cdp, 'touchEnd', []);
  await page.waitForTimeout(500);
  const still = await page.evaluate(() => ({ x: scrollX, y: scrollY, scale: visualViewport.scale, left: visualViewport.offsetLeft,
                                             top: visualViewport.offsetTop, notReloaded: window.notReloaded === true,
                                             selected: String(getSelection()) }));
  check(still.x === 0 && still.y === 0 && still.scale === 1 && still.left === 0 && still.top === 0 && still.notReloaded &&
        still.selected === '', `${label}: dragging and pinching on the console neither scroll, zoom, refresh nor select`, JSON.stringify(still));
}

// ---- the phone's feel: the screen kept awake while a game is played, a short vibration for
// each press of a console button; and nothing amiss where the browser has neither

// Stands in for the browser's wake lock and vibration (counted), or takes them away (the test
// hides the page as another tab or the phone's home screen would through visibilityStub).
function feelStubs(present) {
  const hidden = () => document.visibilityState === 'hidden';  // in the test's hands (visibilityStub)
  const feel = (window.feel = { vibrations: [], requests: 0, held: 0 });
  if (!present) {
    Object.defineProperty(Navigator.prototype, 'vibrate', { value: undefined, configurable: true });
    Object.defineProperty(Navigator.prototype, 'wakeLock', { get: () => undefined, configurable: true });
    return;
  }
  Object.defineProperty(Navigator.prototype, 'vibrate', { value: (ms) => { feel.vibrations.push(ms); return true; }, configurable: true });
  const wakeLock = {
    request: async (type) => {
      if (type !== 'screen' || hidden()) throw new DOMException('not allowed', 'NotAllowedError');
      feel.requests++;
      feel.held++;
      const lock = new EventTarget();
      lock.released = false;
      lock.release = async () => {
        if (lock.released) return;
        lock.released = true;
        feel.held--;
        lock.dispatchEvent(new Event('release'));
      };
      return lock;
    },
  };
  Object.defineProperty(Navigator.prototype, 'wakeLock', { get: () => wakeLock, configurable: true });
}

async function checkFeel(browser, base) {
  for (const present of [true, false]) {
    const label = present ? 'on a phone' : 'in a browser without wake lock or vibration';
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3,
                                               isMobile: true, hasTouch: true });
    await context.addInitScript(visibilityStub);
    await context.addInitScript(feelStubs, present);
    const page = await context.newPage();
    const lines = [];
    page.on('console', (m) => lines.push(m.text()));
    page.on('pageerror', (e) => lines.push('page error: ' + e.message));
    const cdp = await context.newCDPSession(page);
    try {
      if (!(await startPage(page, `${base}?seed=${SEED}`))) continue;
      const feel = () => page.evaluate(() => ({ vibrations: window.feel.vibrations.length, held: window.feel.held,
                                                 scene: window.vexmo.state().scene, pause: window.vexmo.state().icons.pause }));
      const points = await buttonPoints(page);
      const seen = [];
      const tapSp = async (what, until) => {
        await cdpTouch(cdp, 'touchStart', [[...points.sp, 1]]);
        await cdpTouch(cdp, 'touchEnd', [[...points.sp, 1]]);
        if (until) await waitFor(page, what, until);
        else await page.waitForTimeout(400);
        await page.waitForTimeout(300);  // a wake lock asked for or let go late would show by now
        seen.push({ what, ...(await feel()) });
      };
      await tapSp('the intro ended');
      await tapSp('a game', () => window.vexmo.state().scene !== 'home');
      await tapSp('the pause', () => window.vexmo.state().icons.pause);
      await tapSp('the game going on', () => !window.vexmo.state().icons.pause);
      await page.evaluate(() => window.setPageHidden(true));
      await waitFor(page, 'the game paused in the background', () => window.vexmo.state().icons.pause);
      await page.waitForTimeout(300);
      seen.push({ what: 'hidden', ...(await feel()) });
      await page.evaluate(() => window.setPageHidden(false));
      await page.waitForTimeout(500);
      seen.push({ what: 'shown again', ...(await feel()) });
      const detail = JSON.stringify(seen, null, 1);
      if (present) {
        check(seen.map((s) => s.held).join('') === '010100' && seen[1].scene === 'construction',
              `${label}: the screen is kept awake while the game is played, not in the selector, paused or hidden`, detail);
        check(seen.map((s) => s.vibrations).join(',') === '1,2,3,4,4,4' &&
              (await page.evaluate(() => window.feel.vibrations.every((ms) => ms > 0 && ms <= 50))),
              `${label}: each press of a console button gives one short vibration`, detail);
      } else {
        check(seen[1].scene === 'construction' && seen[3].pause === false && seen[4].pause === true,
              `${label}: the game plays, pauses and goes on all the same`, detail);
      }
      const said = lines.filter((l) => /page error|wake|vibrat/i.test(l));
      check(said.length === 0, `${label}: nothing goes wrong and nothing is said about them`, said.join('\n'));
    } finally {
      await context.close();
    }
  }
}

// ---- nothing lost: a new best and the sound switch survive the page hidden, or frozen by the
// browser, and then the browser killed without any other way out

// Every process of the browser started with this profile.
function browserProcesses(profile) {
  const all = fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);
  const read = (pid, file) => { try { return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8'); } catch { return ''; } };
  const parent = (pid) => Number(read(pid, 'stat').slice(read(pid, 'stat').lastIndexOf(')') + 2).split(' ')[1] || 0);
  const roots = all.filter((pid) => read(pid, 'cmdline').split('\0').includes(`--user-data-dir=${profile}`));
  const tree = new Set(roots);
  for (let grew = true; grew;) {
    grew = false;
    for (const pid of all) if (!tree.has(pid) && tree.has(parent(pid))) { tree.add(pid); grew = true; }
  }
  return [...tree];
}

async function checkNothingLost(base) {
  for (const way of ['hidden', 'frozen']) {
    const label = way === 'hidden' ? 'the page hidden, then the browser killed' : 'the page frozen by the browser, then the browser killed';
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmo-chromium-'));
    const launch = async () => {
      const context = await chromium.launchPersistentContext(profile, {
        executablePath: onPath('chromium'), headless: true, args: CHROMIUM_FLAGS, viewport: { width: WIDTH, height: HEIGHT },
      });
      await context.addInitScript(visibilityStub);
      await context.addInitScript(feelStubs, true);
      return { context, page: context.pages()[0] || (await context.newPage()) };
    };
    let { context, page } = await launch();
    try {
      if (!(await startPage(page, `${base}?seed=${SEED}`))) continue;
      await page.keyboard.press('m');
      await waitFor(page, 'the sound off', () => window.vexmo.state().icons.sound === 'off');
      await page.keyboard.press('Enter');
      await page.waitForTimeout(300);
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press('ArrowRight');
        await page.waitForTimeout(200);
      }
      await page.keyboard.press('Enter');
      await waitFor(page, 'the breaker', () => window.vexmo.state().scene === 'breaker');
      await waitFor(page, 'a new best', () => Number(window.vexmo.state().labels.hiscore) > 0, null, 60000);
      const best = (await state(page)).labels.hiscore;
      if (way === 'hidden') {
        await page.evaluate(() => window.setPageHidden(true));
        await waitFor(page, 'the saves copied to the browser\'s storage', () => window.vexmo.saved(), null, 10000);
      } else {
        const cdp = await context.newCDPSession(page);
        await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
        await new Promise((r) => setTimeout(r, 1000));
      }
      for (const pid of browserProcesses(profile)) try { process.kill(pid, 'SIGKILL'); } catch {}
      await context.close().catch(() => {});
      ({ context, page } = await launch());
      if (!(await startPage(page, `${base}?seed=${SEED}`))) continue;
      const HOLD = 420;  // after the intro: the selector shows the game kept, its best and the sound icon
      await page.evaluate((f) => window.vexmo.holdAt(f), HOLD);
      await waitFor(page, `frame ${HOLD}`, (f) => window.vexmo.frame() === f, HOLD);
      const again = await state(page);
      check(again.labels.hiscore === best && again.icons.sound === 'off',
            `${label}: the new best and the sound switch are there when the page is opened again`,
            JSON.stringify({ best, again: { hiscore: again.labels.hiscore, sound: again.icons.sound } }));
    } finally {
      await context.close().catch(() => {});
      fs.rmSync(profile, { recursive: true, force: true });
    }
  }
}

// A second tab of the page waits while the first has the console, saying so: with a copy of
// the saves of its own it would write them over the first one's. Once the first is closed it
// starts, from what the first saved while it waited (the sound switched off there).
async function checkOneConsoleABrowser(browser, base) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 } });
  try {
    const url = `${base}?seed=${SEED}`;
    const first = await context.newPage();
    if (!(await startPage(first, url))) return;
    const second = await context.newPage();
    await second.goto(url);
    await second.waitForTimeout(1500);
    const waiting = await second.evaluate(() => {
      const m = document.getElementById('message');
      return { started: !!window.vexmo, message: m.hidden ? '' : m.textContent };
    });
    check(!waiting.started && /another tab/.test(waiting.message),
          'a second tab of the page waits while the first has the console, and says so', JSON.stringify(waiting));
    await first.bringToFront();
    await first.keyboard.press('m');
    const switched = await waitFor(first, 'the sound switched off in the first tab',
                                   () => window.vexmo.state().icons.sound === 'off' && window.vexmo.saved());
    await first.close({ runBeforeUnload: true });
    if (!(await waitFor(second, 'the second tab to start once the first is closed',
                        () => window.vexmo && window.vexmo.frame() >= 1, null, 120000))) return;
    const sound = await second.evaluate(() => window.vexmo.state().icons.sound);
    check(switched && sound === 'off', 'it starts once the first is closed, with the sound the first switched off', sound);
  } finally {
    await context.close();
  }
}

async function checkScreens(base) {
  const browser = await chromium.launch({ executablePath: onPath('chromium'), headless: true, args: CHROMIUM_FLAGS });
  try {
    await checkFeel(browser, base);
    await checkOneConsoleABrowser(browser, base);
    const scratch = await (await browser.newContext()).newPage();
    for (const screen of SCREENS)
      for (const renderer of RENDERERS) {
        const label = `${screen.name} (${renderer === 'software' ? 'software renderer' : 'WebGL'})`;
        const opened = await openScreen(browser, base, screen, renderer);
        if (!opened) continue;
        const { context, page, cdp } = opened;
        const errors = [];
        page.on('pageerror', (e) => errors.push(e.message));
        try {
          let frame = PICTURE_FRAME;
          if (screen.resizeTo) {
            // Played for a while, then the window changes its size and shape.
            await waitFor(page, 'the intro to go on', () => window.vexmo.frame() > 30);
            await page.setViewportSize({ width: screen.resizeTo[0], height: screen.resizeTo[1] });
            frame += 60;
          }
          await page.evaluate((f) => window.vexmo.holdAt(f), frame);
          if (!(await waitFor(page, `frame ${frame}`, (f) => window.vexmo.frame() === f, frame))) continue;
          await page.waitForTimeout(200);
          await checkPicture(page, scratch, screen, renderer, label);
          if (renderer === 'software') await checkDrawnWhole(page, scratch, screen, label);
          if (screen.touches) {
            await page.evaluate(() => window.vexmo.resume());
            await checkTouches(page, cdp, scratch, label);
          }
          check(errors.length === 0, `${label}: no errors in the page`, errors.join('\n'));
        } finally {
          await context.close();
        }
      }
  } finally {
    await browser.close();
  }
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
      // starts it at once: suspended here by hand). The page lets it sleep again once nothing
      // plays: every state it takes is logged.
      await tab.evaluate(async () => {
        const ctx = Module.SDL2.audioContext;
        await ctx.suspend();
        window.soundStates = [ctx.state];
        ctx.addEventListener('statechange', () => window.soundStates.push(ctx.state));
      });
      await tapButton(tab, 'sp');
      await waitFor(tab, 'the sound to start', () => window.soundStates.includes('running'), null, 5000);
      const audioStates = await tab.evaluate(() => window.soundStates);
      check(audioStates[0] === 'suspended' && audioStates.includes('running'), 'the sound starts with the first touch',
            audioStates.join(' -> '));
      await tapButton(tab, 'sp');
      await waitFor(tab, 'a game', () => window.vexmo.state().scene !== 'home');
      check((await state(tab)).scene === 'construction', 'touching S/P twice launches game "a"', (await state(tab)).scene);
      await tab.screenshot({ path: path.join(phoneProfile, 'phone.png') });
      if (process.env.VEXMO_PHONE_SCREENSHOT) fs.copyFileSync(path.join(phoneProfile, 'phone.png'), process.env.VEXMO_PHONE_SCREENSHOT);
    } finally {
      await phone.close();
      fs.rmSync(phoneProfile, { recursive: true, force: true });
    }

    // ---- every screen: the picture as the desktop draws it, touches where it shows the buttons
    await checkScreens(base);

    // ---- nothing lost when the page is hidden or frozen and the browser then killed
    await checkNothingLost(base);
  } finally {
    await closeTheBrowser({ lines, context, server, profile });
  }
}

runChecks(main);
