// What the browser tests share: their options, Chromium on the PATH, a browser opened on the
// built page, the page's visibility in a test's hands, the "ok - " and "not ok - " lines of their
// checks, waits on the page that fail as a check, the page's console read for faults, and the end
// of a run (its counts and exit status).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM_FLAGS, serve } from './page_server.mjs';

export function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && process.argv[i + 1] ? path.resolve(process.argv[i + 1]) : fallback;
}

export function onPath(program) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const file = path.join(dir, program);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {}
  }
  return null;
}

// A new headless Chromium (a profile of its own) with the built page in `site` served: its
// server, profile, context, first page, the page's address with `query`, and the lines of its
// console (page errors too). `initScripts` run in the page before its own.
export async function openTheBrowser(site, { width, height, query = '', initScripts = [], contextOptions = {} }) {
  const executablePath = onPath('chromium');
  if (!executablePath) throw new Error('no chromium on PATH');
  if (!fs.existsSync(path.join(site, 'vexmo.wasm'))) throw new Error(`no browser build in ${site}`);
  const server = await serve(site, { 'Cache-Control': 'no-store' });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmo-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args: CHROMIUM_FLAGS, viewport: { width, height }, deviceScaleFactor: 1,
    ...contextOptions,
  });
  // A script, or a script and its argument.
  for (const script of initScripts) await context.addInitScript(...(Array.isArray(script) ? script : [script]));
  const page = context.pages()[0] || (await context.newPage());
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push('page error: ' + e.message));
  const url = `http://127.0.0.1:${server.address().port}/?size=${width}x${height}${query}`;
  return { server, profile, context, page, lines, url };
}

// An init script: the page's visibility in the test's hands (window.setPageHidden).
export function visibilityStub() {
  let hidden = false;
  Object.defineProperty(document, 'visibilityState', { get: () => (hidden ? 'hidden' : 'visible'), configurable: true });
  Object.defineProperty(document, 'hidden', { get: () => hidden, configurable: true });
  window.setPageHidden = (h) => {
    hidden = h;
    document.dispatchEvent(new Event('visibilitychange'));
  };
}

let passed = 0, failed = 0;
export function check(ok, what, detail = '') {
  if (ok) {
    passed++;
    console.log(`ok - ${what}`);
  } else {
    failed++;
    console.log(`not ok - ${what}${detail ? '\n  ' + String(detail).replace(/\n/g, '\n  ') : ''}`);
  }
  return ok;
}

export async function waitFor(page, what, fn, arg, timeout = 30000) {
  try {
    await page.waitForFunction(fn, arg, { timeout, polling: 20 });
    return true;
  } catch (e) {
    check(false, `waiting for ${what}`, e.message.split('\n')[0]);
    return false;
  }
}

// No line of the page's console tells of a fault (the store's are all about one: a database it
// cannot use or had to set aside); after a failed check, the whole console.
export function checkThePagesConsole(lines) {
  const errors = lines.filter((l) => /page error|abort|exception|store:/i.test(l));
  check(errors.length === 0, 'no errors in the page', errors.join('\n'));
  if (failed) console.log('page console:\n  ' + lines.join('\n  '));
}

// The end of a test's browser: its console checked, the browser closed, the page's server
// stopped and the browser's profile removed.
export async function closeTheBrowser({ lines, context, server, profile }) {
  checkThePagesConsole(lines);
  await context.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}

// Runs the test to its end: a throw is a failed check; the counts, and the exit status.
export function runChecks(main) {
  main()
    .catch((e) => check(false, 'the test ran to the end', e.stack || String(e)))
    .finally(() => {
      console.log(`${passed} passed, ${failed} failed`);
      process.exitCode = failed ? 1 : 0;
    });
}
