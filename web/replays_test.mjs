// The page's replays in Chromium: a game played in the page is recorded and kept in the
// browser's storage through a reload; the replays page lists it, downloads it and plays it under
// the REPLAY bar, and its boards are the desktop headless runner's replay of the downloaded file;
// the same file opened from the player's files plays the same boards again, and so does a
// recording of the desktop window; leaving it brings the player's run back.
//
//   node web/replays_test.mjs [--site DIR] [--vexmo PROGRAM] [--screenshot FILE]
//
// DIR is the built page (build-web/site), PROGRAM the desktop build (build/vexmo) whose headless
// runner gives the expected boards, FILE where a picture of the replay playing goes (none when
// not given).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, closeTheBrowser, openTheBrowser, option, runChecks, waitFor } from './page_checks.mjs';
import { farthestFrom } from './pictures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(here);
const site = option('--site', path.join(root, 'build-web', 'site'));
const vexmo = option('--vexmo', path.join(root, 'build', 'vexmo'));
const screenshotFile = option('--screenshot', null);
const WIDTH = 540, HEIGHT = 960;

// The headless runner's boards of a recording at the given frames.
function headlessBoards(script, frames) {
  const run = spawnSync(vexmo, ['--headless', '--script', script, '--dump-at', frames.join(',')], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`${vexmo} --headless failed: ${run.stderr}`);
  const boards = {};
  for (const line of run.stdout.trim().split('\n')) {
    const d = JSON.parse(line);
    if (frames.includes(d.frame)) boards[d.frame] = JSON.stringify([d.scene, d.board]);
  }
  return boards;
}

const state = (page) => page.evaluate(() => window.vexmo.state());
const replays = (page) => page.evaluate(() => window.vexmo.replays());

// The page's boards of the replay playing now, each at its frame: held there, read, and on.
async function replayBoards(page, frames) {
  const boards = {};
  for (const f of frames) {
    await page.evaluate((f) => window.vexmo.holdAt(f), f);
    if (!(await waitFor(page, `replay frame ${f}`, (f) => window.vexmo.frame() === f, f))) break;
    const s = await state(page);
    boards[f] = JSON.stringify([s.scene, s.board]);
    await page.evaluate(() => window.vexmo.resume());
  }
  return boards;
}

function compare(what, got, want) {
  const differing = Object.keys(want).filter((f) => got[f] !== want[f]);
  check(differing.length === 0, what, differing.map((f) => `frame ${f}: page ${got[f]}\n  runner ${want[f]}`).join('\n'));
}

// Where the replay bar's red light is in a screenshot of the page: a few pixels round its
// middle ([x, y, width, height]), at 0.135 of the console's width from its left and 0.155 of its
// width from its top.
async function replayLightBox(page) {
  return page.evaluate(() => {
    const box = document.getElementById('canvas').getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    const x = (box.left + 0.135 * box.width) * ratio, y = (box.top + 0.155 * box.width) * ratio;
    return [Math.floor(x) - 2, Math.floor(y) - 2, 5, 5];
  });
}

// The replays page's row "OPEN A RECORDING FILE" chosen, and this file given to the picker.
async function openFromFile(page, file) {
  await page.keyboard.press('F4');
  await waitFor(page, 'the replays page', () => window.vexmo.state().page && window.vexmo.state().page.name === 'replays');
  const rows = (await state(page)).page.lines;
  const choosing = page.waitForEvent('filechooser');
  const downs = rows.indexOf('OPEN A RECORDING FILE') - rows.findIndex((l) => l.startsWith('['));
  for (let i = 0; i < downs; i++) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await (await choosing).setFiles(file);
}

async function main() {
  const { server, profile, context, page, lines, url } =
    await openTheBrowser(site, { width: WIDTH, height: HEIGHT, contextOptions: { acceptDownloads: true } });
  const start = async () => {
    await page.goto(url);
    return waitFor(page, 'the program to start', () => window.vexmo && window.vexmo.frame() >= 1, null, 60000);
  };
  try {
    // ---- a game played in the page: the intro cut short, the construction game, a few moves
    if (!(await start())) return;
    check((await replays(page)).kept === 0, 'a new page keeps no recordings');
    for (const key of ['Enter', 'Enter', 'ArrowLeft', 'ArrowLeft', 'Space', 'ArrowRight', 'ArrowDown']) {
      await page.keyboard.press(key);
      await page.waitForTimeout(key === 'Enter' ? 400 : 250);
    }
    check((await state(page)).scene === 'construction', 'the game was played', (await state(page)).scene);
    check((await replays(page)).kept === 1, 'its recording is kept from its first press');
    await page.waitForTimeout(300);
    await waitFor(page, 'the recording to reach the browser storage', () => window.vexmo.saved());

    // ---- reloaded: the recording is still there; the replays page lists it, saves it to a file
    if (!(await start())) return;
    check((await replays(page)).kept === 1, 'after a reload the recording is still kept', JSON.stringify(await replays(page)));
    await page.keyboard.press('F4');
    await waitFor(page, 'the replays page', () => window.vexmo.state().page && window.vexmo.state().page.name === 'replays');
    const lines0 = (await state(page)).page.lines;
    check(lines0[0] === 'REPLAYS' && /^\[LAST RUN  \d+:\d\d/.test(lines0[1]) && lines0.includes('SAVE LAST RUN TO A FILE') &&
          lines0.includes('OPEN A RECORDING FILE'), 'the replays page lists the last run, to play or save, and opening a file',
          JSON.stringify(lines0));
    const downloading = page.waitForEvent('download');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    const download = await downloading;
    const file = path.join(profile, download.suggestedFilename());
    await download.saveAs(file);
    const text = fs.readFileSync(file, 'utf8');
    check(download.suggestedFilename() === 'vexmo-replay-1.script' && text.startsWith('# vexmo recording\n') &&
          /\n\d+ press left\n/.test(text), 'SAVE downloads the recording', download.suggestedFilename() + '\n' + text);
    const presses = [...text.matchAll(/^(\d+) press /gm)].map((m) => Number(m[1]));
    const last = Math.max(...presses);
    const frames = [Math.floor(last / 3), Math.floor((2 * last) / 3), last + 2, last + 40];

    // ---- played from the page: the REPLAY bar, and the headless runner's boards
    const expected = headlessBoards(file, frames);
    await page.keyboard.press('ArrowUp');
    await page.evaluate(() => window.vexmo.holdAt(1)); // (the frames start again at the switch)
    await page.keyboard.press('Enter');
    await waitFor(page, 'the replay', () => window.vexmo.replays().playing);
    const bar = (await replays(page)).bar;
    check(bar === 'REPLAY 1x', 'the replay plays under the REPLAY bar', bar);
    compare('the replay in the page gives the headless runner\'s boards of the downloaded file',
            await replayBoards(page, frames), expected);
    const png = await page.screenshot();
    if (screenshotFile) fs.writeFileSync(screenshotFile, png);
    const off = await farthestFrom(page, png, await replayLightBox(page), [220, 40, 36]);
    check(off <= 8, 'the bar\'s red light is drawn over the console\'s name', `${off} off its colour`);

    // ---- the same file opened from the player's files plays the same boards
    await openFromFile(page, file);  // (over the replay)
    await waitFor(page, 'the opened file to play from its start', () => window.vexmo.replays().playing && window.vexmo.frame() < 30);
    compare('a recording opened from a file plays the same boards', await replayBoards(page, frames.slice(0, 2)),
            Object.fromEntries(frames.slice(0, 2).map((f) => [f, expected[f]])));

    // ---- a recording made by the desktop window, opened in the page, plays the runner's boards
    const windowFile = path.join(profile, 'window.script');
    const keysFile = path.join(profile, 'keys.script');
    fs.writeFileSync(keysFile, '30 tap left\n60 press right\n75 release right\n90 tap action\n120 tap down\n');
    const made = spawnSync(vexmo, ['--game', '4', '--level', '3', '--size', `${WIDTH}x${HEIGHT}`, '--script', keysFile,
                                   '--record', windowFile, '--frames', '200', '--screenshot', path.join(profile, 'w.png'),
                                   '--data-dir', path.join(profile, 'window-store')],
                           { encoding: 'utf8', env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', SDL_AUDIODRIVER: 'dummy' } });
    check(made.status === 0, 'the desktop window records a shooter game', made.stderr);
    const windowFrames = [40, 100, 150];
    const fromTheWindow = headlessBoards(windowFile, windowFrames);
    await openFromFile(page, windowFile);
    await waitFor(page, 'the window\'s recording to play', () => window.vexmo.replays().playing && window.vexmo.frame() < 30 &&
                                                               window.vexmo.state().scene !== 'construction');
    compare('a recording of the desktop window plays in the page with the runner\'s boards',
            await replayBoards(page, windowFrames), fromTheWindow);

    // ---- at 4x, then left: back to the player's run at the selector, the recording as it was
    // (Held short of its end, which would say END.)
    await page.evaluate(() => window.vexmo.holdAt(170));
    await waitFor(page, 'frame 170', () => window.vexmo.frame() === 170);
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await waitFor(page, '4x', () => window.vexmo.replays().bar === 'REPLAY 4x');
    check((await replays(page)).bar === 'REPLAY 4x', 'Right twice runs it at 4x');
    await page.evaluate(() => window.vexmo.resume());
    await page.keyboard.press('Escape');
    await waitFor(page, 'the player\'s run', () => !window.vexmo.replays().playing);
    await waitFor(page, 'the selector', () => window.vexmo.state().scene === 'home');
    check((await state(page)).scene === 'home' && (await replays(page)).kept === 1,
          'leaving brings the selector back, the kept recording as it was', JSON.stringify(await replays(page)));
  } finally {
    await closeTheBrowser({ lines, context, server, profile });
  }
}

runChecks(main);
