// The page's sound context in Chromium runs only while something can be heard: asleep at rest in
// the selector after the intro, woken by a click (and the click heard once it runs), asleep again
// once it has played out; with the sound switched off a key that would click leaves it asleep,
// switched on again the click wakes it; a hidden page's sound sleeps.
//
//   node web/sound_test.mjs [--site DIR]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { check, closeTheBrowser, openTheBrowser, option, runChecks, visibilityStub, waitFor } from './page_checks.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = option('--site', path.join(path.dirname(here), 'build-web', 'site'));
const WIDTH = 540, HEIGHT = 960;

// Once the program runs: each state the context takes is logged (window.sound.states), and the
// buffers the context asks for are counted, those with samples other than silence apart. Each
// time the context goes to sleep, how long after the last buffer that was heard (seconds of
// buffers mixed since, window.sound.sleeps) and whether the program had anything left to be heard.
function listenToTheSound() {
  const ctx = Module.SDL2.audioContext, node = Module.SDL2.audio.scriptProcessorNode;
  const sound = (window.sound = { states: [ctx.state], buffers: 0, heard: 0, sleeps: [] });
  let quietFrames = 0;
  ctx.addEventListener('statechange', () => {
    sound.states.push(ctx.state);
    if (ctx.state === 'suspended')
      sound.sleeps.push({ afterHeard: quietFrames / ctx.sampleRate, audible: !!Module._vx_sound_audible() });
  });
  const mix = node.onaudioprocess;
  node.onaudioprocess = (e) => {
    mix(e);
    sound.buffers++;
    if (e.outputBuffer.getChannelData(0).some((v) => v !== 0)) {
      sound.heard++;
      quietFrames = 0;
    } else {
      quietFrames += e.outputBuffer.length;
    }
  };
}

// The sleeps since the nth: each came once the sound had played out (the program had nothing
// left to be heard and a tenth of a second of silence had been mixed after it, so the end of the
// sound reached the speaker), and soon after (within a quarter of a second of silence).
function sleptOnceHeard(sound, n) {
  const sleeps = sound.sleeps.slice(n);
  return sleeps.length > 0 && sleeps.every((s) => !s.audible && s.afterHeard >= 0.1 && s.afterHeard <= 0.25);
}

const soundNow = (page) => page.evaluate(() => ({ ...window.sound, states: [...window.sound.states], sleeps: [...window.sound.sleeps],
                                                  now: Module.SDL2.audioContext.state }));
const asleep = () => Module.SDL2.audioContext.state === 'suspended';
const awake = (n) => window.sound.states.slice(n).includes('running');

async function main() {
  const { server, profile, context, page, lines, url } =
    await openTheBrowser(site, { width: WIDTH, height: HEIGHT, query: '&seed=7', initScripts: [visibilityStub] });
  try {
    await page.goto(url);
    if (!(await waitFor(page, 'the program to start', () => window.vexmo && window.vexmo.frame() >= 1 &&
                        Module.SDL2 && Module.SDL2.audio && Module.SDL2.audio.scriptProcessorNode, null, 120000))) return;
    await page.evaluate(listenToTheSound);

    // ---- at rest: the intro's tune ends, and the context sleeps while the selector animates
    await waitFor(page, 'the intro', () => window.vexmo.frame() >= 420, null, 60000);  // 7 s: past the intro
    await waitFor(page, 'the sound to sleep', asleep, null, 10000);
    const rest = await soundNow(page);
    const frameAtRest = await page.evaluate(() => window.vexmo.frame());
    await page.waitForTimeout(1500);
    const later = await soundNow(page);
    const frameLater = await page.evaluate(() => window.vexmo.frame());
    check(rest.now === 'suspended' && later.now === 'suspended' && later.states.length === rest.states.length &&
          later.buffers === rest.buffers && (await page.evaluate(() => window.vexmo.state().scene)) === 'home' &&
          frameLater > frameAtRest,
          'at rest in the selector after the intro the sound context sleeps and nothing is mixed, while the selector animates',
          JSON.stringify({ rest, later, frameAtRest, frameLater }));

    // ---- a click wakes it, is heard, and it sleeps again once the click has played out
    let before = await soundNow(page);
    await page.keyboard.press('ArrowLeft');
    await waitFor(page, 'the sound to wake', awake, before.states.length, 5000);
    await waitFor(page, 'the sound to sleep again', (n) => window.sound.states.length > n + 1 &&
                  Module.SDL2.audioContext.state === 'suspended', before.states.length, 10000);
    let after = await soundNow(page);
    check(after.states.slice(before.states.length).join(' ') === 'running suspended' && after.heard > before.heard &&
          sleptOnceHeard(after, before.sleeps.length),
          'a click wakes the sound, is heard, and the sound sleeps again soon after it has played out',
          JSON.stringify({ before, after }));

    // ---- the sound switched off: a key that would click leaves it asleep; on again, it clicks
    await page.keyboard.press('m');
    await waitFor(page, 'the sound off', () => window.vexmo.state().icons.sound === 'off');
    await waitFor(page, 'the sound to sleep', asleep, null, 10000);
    before = await soundNow(page);
    for (const key of ['ArrowRight', 'ArrowLeft', 'ArrowRight']) {
      await page.keyboard.press(key);
      await page.waitForTimeout(300);
    }
    await page.waitForTimeout(700);
    after = await soundNow(page);
    check(after.now === 'suspended' && after.states.length === before.states.length && after.heard === before.heard,
          'with the sound switched off, keys that would click leave the sound asleep', JSON.stringify({ before, after }));
    before = after;
    await page.keyboard.press('m');
    await waitFor(page, 'the sound on', () => window.vexmo.state().icons.sound === 'on');
    await waitFor(page, 'the sound to wake', awake, before.states.length, 5000);
    await waitFor(page, 'the sound to sleep again', asleep, null, 10000);
    after = await soundNow(page);
    check(after.states.slice(before.states.length).join(' ') === 'running suspended' && after.heard > before.heard &&
          sleptOnceHeard(after, before.sleeps.length),
          'switched on again, its click wakes the sound, is heard and sleeps soon after', JSON.stringify({ before, after }));

    // ---- a game's tune wakes it; the page hidden, it sleeps though the tune has not ended
    before = after;
    await page.keyboard.press('Enter');
    await page.waitForTimeout(300);
    await page.keyboard.press('Enter');
    await waitFor(page, 'a game', () => window.vexmo.state().scene !== 'home');
    await waitFor(page, 'the sound to wake', awake, before.states.length, 5000);
    await page.evaluate(() => window.setPageHidden(true));
    await waitFor(page, 'the hidden page\'s sound to sleep', asleep, null, 10000);
    const hidden = await soundNow(page);
    await page.waitForTimeout(1000);
    after = await soundNow(page);
    check(hidden.now === 'suspended' && after.now === 'suspended' && after.buffers === hidden.buffers,
          'the page hidden, its sound sleeps', JSON.stringify({ hidden, after }));
    await page.evaluate(() => window.setPageHidden(false));
  } finally {
    await closeTheBrowser({ lines, context, server, profile });
  }
}

runChecks(main);
