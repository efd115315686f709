// What the page costs the machine in headless Chromium: serves the built page, opens it at
// 540x960 in a new browser (the flags of the browser test), takes it to a scene, leaves it alone
// for a while, then reads the CPU ticks (utime + stime of /proc/PID/stat) of every process of
// that browser at the start and the end of a fixed window. Repeated for several runs; prints
// each scene's median and range (min - max) for every process of the browser together, the page
// and the GPU process together, and each kind of process: page (the renderers), gpu, browser,
// other (utilities: network, storage, audio). The peer, Debian's ltris (its menu, on a virtual X
// display of its own), runs beside the browser in each run and is measured over the same window:
// its figure and the ratio of the medians (every process of the browser / ltris) come last. Not
// part of the test run: tools/bench.sh page builds the page and runs this.
//
//   node web/bench.mjs [--site DIR[,DIR2...]] [--runs N] [--settle S] [--window S]
//                      [--scenes "home paused"] [--peer PROGRAM|none]
//
// With several builds of the page (a build before a change and one after), each run opens each
// of them in turn, the peer beside each, so that they are compared under the same load.
//
// Scenes: home (the selector, SETTLE seconds after the start: past the intro), construction
// (game "a" at level 9, playing), paused (the same, paused by S/P), blank (an empty page in the
// same browser: what the browser costs by itself). CPU is the share of one core over the window.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM_FLAGS, serve } from './page_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.dirname(here);

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
}
const sites = option('--site', path.join(root, 'build-web', 'site')).split(',').map((s) => path.resolve(s));
const RUNS = Number(option('--runs', 5));
const SETTLE = Number(option('--settle', 8));
const WINDOW = Number(option('--window', 10));
const SCENES = option('--scenes', 'blank home paused construction').split(/\s+/).filter(Boolean);
const PEER = option('--peer', '/usr/games/ltris');
const WIDTH = 540, HEIGHT = 960;
const HZ = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// ---- the processes of one browser, read from /proc

function readProc(pid, file) {
  try {
    return fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return null;
  }
}

function ticks(pid) {
  const stat = readProc(pid, 'stat');
  if (!stat) return null;
  const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');  // fields from the state on
  return Number(f[11]) + Number(f[12]);  // utime, stime
}

function parentOf(pid) {
  const stat = readProc(pid, 'stat');
  return stat ? Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) : 0;
}

// The browser process and all its descendants: pid -> kind (browser, page, gpu, other).
function processTree(browserPid) {
  const all = fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number);
  const parents = new Map(all.map((p) => [p, parentOf(p)]));
  const tree = new Map([[browserPid, 'browser']]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [p, parent] of parents)
      if (!tree.has(p) && tree.has(parent)) {
        // Forked children rewrite their command line into one string: split at spaces too.
        const cmd = (readProc(p, 'cmdline') || '').split(/[\0 ]/);
        const type = (cmd.find((a) => a.startsWith('--type=')) || '').slice(7);
        tree.set(p, type === 'renderer' ? 'page' : type === 'gpu-process' ? 'gpu' : 'other');
        grew = true;
      }
  }
  return tree;
}

// Ticks of each process now.
function sample(browserPid) {
  const out = new Map();
  for (const [pid, kind] of processTree(browserPid)) {
    const t = ticks(pid);
    if (t !== null) out.set(pid, { kind, t });
  }
  return out;
}

// Share of one core per kind over the window; a process that started within it counts from 0.
function shares(before, after, seconds) {
  const kinds = { page: 0, gpu: 0, browser: 0, other: 0 };
  for (const [pid, { kind, t }] of after) kinds[kind] += t - (before.get(pid)?.t ?? 0);
  for (const k in kinds) kinds[k] = (kinds[k] / HZ / seconds) * 100;
  kinds.pageGpu = kinds.page + kinds.gpu;
  kinds.all = kinds.pageGpu + kinds.browser + kinds.other;
  return kinds;
}

// ---- the peer: ltris's menu on a virtual X display of its own

async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
                     { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    xvfb.on('exit', () => reject(new Error('Xvfb ended')));
    setTimeout(() => reject(new Error('no display from Xvfb')), 10000);
  });
  return { xvfb, display };
}

function startPeer(display, home) {
  return spawn(PEER, [], { cwd: home, stdio: 'ignore',
                           env: { ...process.env, DISPLAY: display, SDL_AUDIODRIVER: 'dummy', HOME: home } });
}

// ---- one run

const sleep = (s) => new Promise((r) => setTimeout(r, s * 1000));

async function press(page, key, times = 1) {
  for (let i = 0; i < times; i++) {
    await page.keyboard.press(key);
    await page.waitForTimeout(120);
  }
}

// Takes the page to the scene; throws when it does not get there.
async function goTo(page, scene) {
  await page.waitForFunction(() => window.vexmo && window.vexmo.frame() >= 1, null, { timeout: 60000 });
  if (scene === 'home') return;
  await press(page, 'Enter');  // ends the intro
  const level = () => page.evaluate(() => Number(window.vexmo.state().labels.level));
  for (let i = 0; i < 12 && (await level()) !== 9; i++) await press(page, 'ArrowUp');
  if ((await level()) !== 9) throw new Error('cannot choose level 9');
  await press(page, 'Enter');  // launches game "a"
  await page.waitForFunction(() => window.vexmo.state().scene === 'construction', null, { timeout: 10000 });
  if (scene === 'paused') {
    await page.waitForTimeout(500);
    await press(page, 'Enter');
  }
}

// The browser process of a profile: the one started with it that is of no --type.
function browserProcess(profile) {
  for (const n of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    const cmd = (readProc(n, 'cmdline') || '').split(/[\0 ]/);
    if (cmd.includes(`--user-data-dir=${profile}`) && !cmd.some((a) => a.startsWith('--type='))) return Number(n);
  }
  throw new Error('cannot find the browser process');
}

async function oneRun(server, executablePath, scene, display) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmo-bench-'));
  const peer = display ? startPeer(display, profile) : null;
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args: CHROMIUM_FLAGS, viewport: { width: WIDTH, height: HEIGHT }, deviceScaleFactor: 1,
  });
  try {
    const page = browser.pages()[0] || (await browser.newPage());
    if (scene === 'blank') {
      await page.goto('about:blank');
    } else {
      await page.goto(`http://127.0.0.1:${server.address().port}/?size=${WIDTH}x${HEIGHT}`);
      await goTo(page, scene);
    }
    await sleep(scene === 'home' ? SETTLE : 2);  // home: past the intro
    const pid = browserProcess(profile);
    const peerBefore = peer ? ticks(peer.pid) : 0;
    const before = sample(pid), t0 = performance.now();
    await sleep(WINDOW);
    const after = sample(pid), t1 = performance.now();
    const peerAfter = peer ? ticks(peer.pid) : 0;
    if (peer && (peerBefore === null || peerAfter === null)) throw new Error('the peer ended early');
    if (scene !== 'blank') {
      const state = await page.evaluate(() => window.vexmo.state());
      const want = scene === 'home' ? 'home' : 'construction';
      if (state.scene !== want) throw new Error(`the page left the scene (${state.scene})`);
      if (scene !== 'home' && state.icons.pause !== (scene === 'paused'))
        throw new Error(`the game is ${state.icons.pause ? '' : 'not '}paused`);
    }
    const seconds = (t1 - t0) / 1000;
    return { ...shares(before, after, seconds), peer: ((peerAfter - peerBefore) / HZ / seconds) * 100 };
  } finally {
    if (peer) peer.kill();
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// ---- figures

const median = (v) => {
  const s = [...v].sort((a, b) => a - b), n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
const figure = (v) => `${median(v).toFixed(2)} (${Math.min(...v).toFixed(2)} - ${Math.max(...v).toFixed(2)})`;

async function main() {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  for (const site of sites)
    if (!fs.existsSync(path.join(site, 'vexmo.wasm'))) throw new Error(`no browser build in ${site}`);
  const version = execFileSync(executablePath, ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  const servers = await Promise.all(sites.map((site) => serve(site)));
  // Each build's rows are named by its folder when there are several.
  const names = sites.map((site, i) => (sites.length > 1 ? `${i + 1}:${path.basename(site)}` : ''));
  const peer = PEER !== 'none' && fs.existsSync(PEER) ? await startDisplay() : null;
  console.log(`== the page at ${WIDTH}x${HEIGHT} in headless ${version}${peer ? `, beside ${path.basename(PEER)}'s menu` : ''}`);
  console.log(`   flags: ${CHROMIUM_FLAGS.join(' ')}`);
  console.log(`   CPU over ${WINDOW} s (share of one core), home after ${SETTLE} s; median (range) of ${RUNS} runs`);
  const head = ['all', 'page + gpu', 'page', 'gpu', 'browser', 'other', ...(peer ? [path.basename(PEER)] : [])];
  console.log(`${'scene'.padEnd(13)} | ${head.map((h) => h.padEnd(22)).join(' | ')}${peer ? ' | ratio all / peer' : ''}`);
  try {
    for (const scene of SCENES) {
      const runs = sites.map(() => []);
      for (let i = 0; i < RUNS; i++) {
        for (let s = 0; s < sites.length; s++) {
          for (let attempt = 1; ; attempt++) {
            try {
              runs[s].push(await oneRun(servers[s], executablePath, scene, peer && peer.display));
              break;
            } catch (e) {
              console.error(`bench page: ${scene}: ${e.message.split('\n')[0]}${attempt < 3 ? '; the run starts again' : ''}`);
              if (attempt === 3) throw e;
            }
          }
        }
      }
      for (let s = 0; s < sites.length; s++) {
        const col = (k) => figure(runs[s].map((r) => r[k])).padEnd(22);
        const kinds = ['all', 'pageGpu', 'page', 'gpu', 'browser', 'other', ...(peer ? ['peer'] : [])];
        const ratio = peer ? ` | ${(median(runs[s].map((r) => r.all)) / median(runs[s].map((r) => r.peer))).toFixed(2)}` : '';
        console.log(`${`${scene} ${names[s]}`.trim().padEnd(13)} | ${kinds.map(col).join(' | ')}${ratio}`);
      }
    }
  } finally {
    for (const server of servers) server.close();
    if (peer) peer.xvfb.kill();
  }
}

main().catch((e) => {
  console.error(`bench page: ${e.stack || e}`);
  process.exitCode = 1;
});
