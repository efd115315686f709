// What the browser test and the page benchmark share: a static server for the built page, on the
// loopback address only, and the flags of the headless Chromium they start.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export const CHROMIUM_FLAGS = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
                               '--disable-sync', '--no-first-run', '--disable-quic',
                               '--autoplay-policy=no-user-gesture-required'];
if (process.getuid && process.getuid() === 0) CHROMIUM_FLAGS.push('--no-sandbox');

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.data': 'application/octet-stream', '.webmanifest': 'application/manifest+json',
                '.png': 'image/png' };

// Serves the files under dir (nothing outside it) on a free port; `headers` go with every file.
export function serve(dir, headers = {}) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', ...headers });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}
