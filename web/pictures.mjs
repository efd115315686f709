// Pictures for the browser test: the desktop program's screenshot at a size, and the mean
// difference of two pictures (or parts of them) brought to one size, measured in a page of the
// browser itself (its image decoder and its scaling), so that no image library is needed.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const shots = new Map();

// A PNG of the desktop program's window of width x height points after `frames` frames of a run
// with this seed and a fresh store: its batch screenshot (software renderer, no display needed).
export function desktopScreenshot(vexmo, { width, height, frames, seed }) {
  const key = `${width}x${height}@${frames}/${seed}`;
  if (shots.has(key)) return shots.get(key);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vexmo-shot-'));
  try {
    const file = path.join(dir, 'shot.png');
    const run = spawnSync(vexmo, ['--screenshot', file, '--size', `${width}x${height}`, '--frames', String(frames),
                                  '--seed', String(seed), '--data-dir', path.join(dir, 'data')],
                          { encoding: 'utf8', env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', SDL_AUDIODRIVER: 'dummy' } });
    if (run.status !== 0) throw new Error(`${vexmo} --screenshot failed: ${run.stderr}`);
    const png = fs.readFileSync(file);
    shots.set(key, png);
    return png;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The mean difference per colour channel (0 to 255) between part `a.box` of PNG `a.png` and part
// `b.box` of `b.png` ([x, y, width, height] in their pixels; the whole picture when left out),
// both scaled to `size` ([width, height]) first. `page` is any page of the browser.
export async function meanDifference(page, a, b, size) {
  return page.evaluate(async ({ a, b, size }) => {
    async function pixels({ b64, box }) {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const [x, y, w, h] = box || [0, 0, img.naturalWidth, img.naturalHeight];
      const c = document.createElement('canvas');
      c.width = size[0];
      c.height = size[1];
      const ctx = c.getContext('2d');
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(img, x, y, w, h, 0, 0, size[0], size[1]);
      return ctx.getImageData(0, 0, size[0], size[1]).data;
    }
    const [pa, pb] = [await pixels(a), await pixels(b)];
    let sum = 0;
    for (let i = 0; i < pa.length; i += 4)
      sum += Math.abs(pa[i] - pb[i]) + Math.abs(pa[i + 1] - pb[i + 1]) + Math.abs(pa[i + 2] - pb[i + 2]);
    return sum / (3 * size[0] * size[1]);
  }, { a: { b64: a.png.toString('base64'), box: a.box }, b: { b64: b.png.toString('base64'), box: b.box }, size });
}

// Gives `page` window.pngPixels(b64): the pixels of a PNG (base64) as { width, height, data },
// RGBA rows, through the page's own image decoder. Called before each use: a page loaded anew
// has lost it.
export async function withPngPixels(page) {
  await page.evaluate(() => {
    if (window.pngPixels) return;
    window.pngPixels = async (b64) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return { width: c.width, height: c.height, data: ctx.getImageData(0, 0, c.width, c.height).data };
    };
  });
}

// How many pixels of two PNGs of one size differ at all, and the first of them ([x, y]; null
// when none does).
export async function differingPixels(page, a, b) {
  await withPngPixels(page);
  return page.evaluate(async ({ a, b }) => {
    const [pa, pb] = [await window.pngPixels(a), await window.pngPixels(b)];
    if (pa.data.length !== pb.data.length) return { count: Infinity, first: null };
    let count = 0, first = null;
    for (let i = 0; i < pa.data.length; i += 4)
      if (pa.data[i] !== pb.data[i] || pa.data[i + 1] !== pb.data[i + 1] || pa.data[i + 2] !== pb.data[i + 2]) {
        if (!count) first = [(i / 4) % pa.width, Math.floor(i / 4 / pa.width)];
        count++;
      }
    return { count, first };
  }, { a: a.toString('base64'), b: b.toString('base64') });
}

// The largest difference per colour channel of any pixel in part `box` of a PNG from `colour`.
export async function farthestFrom(page, png, box, colour) {
  return page.evaluate(async ({ b64, box, colour }) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const [x, y, w, h] = box;
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, x, y, w, h, 0, 0, w, h);
    const d = ctx.getImageData(0, 0, w, h).data;
    let most = 0;
    for (let i = 0; i < d.length; i += 4)
      for (let k = 0; k < 3; k++) most = Math.max(most, Math.abs(d[i + k] - colour[k]));
    return most;
  }, { b64: png.toString('base64'), box, colour });
}

// How sharp part `box` of a PNG is at its own pixels: the mean difference between neighbouring
// pixels, across and down, per colour channel. A picture scaled up is blurred: less sharp.
export async function sharpness(page, png, box) {
  return page.evaluate(async ({ b64, box }) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const [x, y, w, h] = box || [0, 0, img.naturalWidth, img.naturalHeight];
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, x, y, w, h, 0, 0, w, h);
    const d = ctx.getImageData(0, 0, w, h).data;
    let sum = 0;
    for (let row = 0; row < h - 1; row++)
      for (let col = 0; col < w - 1; col++) {
        const i = (row * w + col) * 4, right = i + 4, below = i + 4 * w;
        for (let k = 0; k < 3; k++) sum += Math.abs(d[i + k] - d[right + k]) + Math.abs(d[i + k] - d[below + k]);
      }
    return sum / (6 * (w - 1) * (h - 1));
  }, { b64: png.toString('base64'), box });
}

// A PNG scaled to width x height by the browser.
export async function scaledPicture(page, png, width, height) {
  const b64 = await page.evaluate(async ({ b64, width, height }) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = width;
    c.height = height;
    const ctx = c.getContext('2d');
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(img, 0, 0, width, height);
    return c.toDataURL('image/png').split(',')[1];
  }, { b64: png.toString('base64'), width, height });
  return Buffer.from(b64, 'base64');
}
