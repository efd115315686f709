// The page's game pads in Chromium, with a pad of the test's own standing in for the browser's:
// with no pad the page listens for pads only in short spells (a page that listens has the browser
// poll its pads all the time); a pad connected later is seen while a button of it is held, and
// then acts; while it is connected the page listens all the time; gone, the page rests again;
// hidden, it does not listen. A pad there from the start keeps the page listening, and its going
// is heard.
//
//   node web/pads_test.mjs [--site DIR]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, closeTheBrowser, openTheBrowser, option, runChecks, visibilityStub, waitFor } from './page_checks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = option('--site', path.join(path.dirname(here), 'build-web', 'site'));
const WIDTH = 540, HEIGHT = 960;
const DPAD_UP = 12;  // in the browser's standard layout of a pad

// Before the page: the browser's pads as the test makes them. As in the browser, a pad is shown to the page only once a button of it is held
// while the page listens for pads (has a `gamepadconnected` listener); its going is told to a
// page that listens.
function padStub(there) {
  const listeners = new Set();
  const addListener = EventTarget.prototype.addEventListener, removeListener = EventTarget.prototype.removeEventListener;
  const key = (type, fn, options) => `${type}|${typeof options === 'boolean' ? options : !!(options && options.capture)}|${fn && (fn.padKey ??= Math.random())}`;
  EventTarget.prototype.addEventListener = function (type, fn, options) {
    if (this === window && type === 'gamepadconnected') listeners.add(key(type, fn, options));
    return addListener.call(this, type, fn, options);
  };
  EventTarget.prototype.removeEventListener = function (type, fn, options) {
    if (this === window && type === 'gamepadconnected') listeners.delete(key(type, fn, options));
    return removeListener.call(this, type, fn, options);
  };
  const slots = [null, null, null, null];
  let waiting = null;  // connected, not shown to the page yet
  const tell = (type, pad) => {
    const e = new Event(type);
    e.gamepad = pad;
    window.dispatchEvent(e);
  };
  Object.defineProperty(Navigator.prototype, 'getGamepads', { value: () => slots.slice(), configurable: true });
  window.pads = {
    listening: () => listeners.size > 0,
    connect: () => {
      waiting = { id: 'Test Pad', index: 0, connected: true, mapping: 'standard', timestamp: performance.now(),
                  axes: [0, 0, 0, 0], buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
    },
    button: (b, down) => {
      const pad = slots[0] || waiting;
      pad.buttons[b] = { pressed: down, value: down ? 1 : 0 };
      pad.timestamp = performance.now();
    },
    disconnect: () => {
      const pad = slots[0];
      slots[0] = null;
      pad.connected = false;
      if (listeners.size) tell('gamepaddisconnected', pad);
    },
  };
  if (there) {
    window.pads.connect();
    slots[0] = waiting;
    waiting = null;
  }
  setInterval(() => {
    if (waiting && listeners.size && waiting.buttons.some((b) => b.pressed)) {
      slots[0] = waiting;
      waiting = null;
      tell('gamepadconnected', slots[0]);
    }
  }, 20);
}

// Whether the page listens for pads, read every 20 ms for `ms`: the share of the readings, and
// how many spells of listening began.
async function listeningOver(page, ms) {
  return page.evaluate(async (ms) => {
    let on = 0, all = 0, spells = 0, was = window.pads.listening();
    for (const end = performance.now() + ms; performance.now() < end;) {
      await new Promise((r) => setTimeout(r, 20));
      const now = window.pads.listening();
      all++;
      if (now) on++;
      if (now && !was) spells++;
      was = now;
    }
    return { share: on / all, spells, readings: all };
  }, ms);
}

async function main() {
  const { server, profile, context, page, lines, url } =
    await openTheBrowser(site, { width: WIDTH, height: HEIGHT, query: '&seed=7&verbose=1', initScripts: [padStub, visibilityStub] });
  const said = async (text, seconds) => {
    const end = Date.now() + seconds * 1000;
    while (!lines.some((l) => l.includes(text)) && Date.now() < end) await page.waitForTimeout(20);
    return lines.some((l) => l.includes(text));
  };
  const level = () => page.evaluate(() => window.vexmo.state().labels.level);
  try {
    await page.goto(url);
    if (!(await waitFor(page, 'the program to start', () => window.vexmo && window.vexmo.frame() >= 1, null, 120000))) return;
    await page.keyboard.press('Enter');  // ends the intro

    // ---- no pad: after its first seconds the page listens only in short spells
    if (!(await waitFor(page, 'the page to stop listening for pads', () => !window.pads.listening(), null, 15000))) return;
    const rest = await listeningOver(page, 4500);
    check(rest.spells >= 1 && rest.share < 0.3,
          'with no pad, after its first seconds the page listens for pads only in short spells', JSON.stringify(rest));

    // ---- a pad connected now: seen while one of its buttons is held, then it acts
    await page.evaluate(() => { window.pads.connect(); window.pads.button(12, true); });
    const seen = await said('game pad connected: ', 6);
    check(seen, 'a pad connected later is seen while one of its buttons is held', lines.filter((l) => /pad/.test(l)).join('\n'));
    if (!seen) return;
    await page.evaluate(() => window.pads.button(12, false));
    await page.waitForTimeout(300);
    const before = await level();
    await page.evaluate((b) => window.pads.button(b, true), DPAD_UP);
    await page.waitForTimeout(200);
    await page.evaluate((b) => window.pads.button(b, false), DPAD_UP);
    await waitFor(page, 'the level to change', (l) => window.vexmo.state().labels.level !== l, before, 5000);
    const after = await level();
    check(Number(after) === Number(before) + 1, 'a press of its d-pad up raises the level in the selector', `${before} -> ${after}`);
    const connected = await listeningOver(page, 2500);
    check(connected.share === 1, 'while the pad is connected the page listens all the time', JSON.stringify(connected));

    // ---- the pad gone: the page rests again; hidden, it does not listen
    await page.evaluate(() => window.pads.disconnect());
    check(await said('game pad disconnected', 5), 'the pad\'s going is seen');
    await waitFor(page, 'the page to rest again', () => !window.pads.listening(), null, 5000);
    const again = await listeningOver(page, 4500);
    check(again.spells >= 1 && again.share < 0.3, 'with the pad gone, the page listens only in short spells again',
          JSON.stringify(again));
    await page.evaluate(() => window.setPageHidden(true));
    const hidden = await listeningOver(page, 2500);
    await page.evaluate(() => window.setPageHidden(false));
    const shown = await page.evaluate(() => window.pads.listening());
    check(hidden.share === 0 && shown, 'hidden, the page does not listen for pads; shown again, it listens at once',
          JSON.stringify({ hidden, shown }));
  } finally {
    await closeTheBrowser({ lines, context, server, profile });
  }
  await padThereFromTheStart();
}

// A pad the browser shows the page from its start (pressed before it opened) is taken by SDL
// without an event: the page listens on all the time, and hears it go.
async function padThereFromTheStart() {
  const { server, profile, context, page, lines, url } =
    await openTheBrowser(site, { width: WIDTH, height: HEIGHT, query: '&seed=7&verbose=1', initScripts: [[padStub, true]] });
  try {
    await page.goto(url);
    if (!(await waitFor(page, 'the program to start', () => window.vexmo && window.vexmo.frame() >= 1, null, 120000))) return;
    await page.waitForTimeout(4000);  // past the first spell
    const on = await listeningOver(page, 2500);
    check(lines.some((l) => l.includes('game pad connected: ')) && on.share === 1,
          'a pad there from the start is taken, and the page listens all the time while it is there', JSON.stringify(on));
    await page.evaluate(() => window.pads.disconnect());
    const end = Date.now() + 5000;
    while (!lines.some((l) => l.includes('game pad disconnected')) && Date.now() < end) await page.waitForTimeout(20);
    check(lines.some((l) => l.includes('game pad disconnected')), 'and its going is heard');
  } finally {
    await closeTheBrowser({ lines, context, server, profile });
  }
}

runChecks(main);
