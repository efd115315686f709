import { chromium } from 'playwright-core';
import { serve, CHROMIUM_FLAGS } from './page_server.mjs';
const [site, w, h, dpr, out, games] = process.argv.slice(2);
const server = await serve(site);
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ headless: true, args: CHROMIUM_FLAGS, executablePath: '/usr/bin/chromium' });
for (const g of games.split(',')) {
  const ctx = await browser.newContext({ viewport: { width: +w, height: +h }, deviceScaleFactor: +dpr, isMobile: true, hasTouch: true });
  const page = await ctx.newPage();
  await page.goto(base + '?seed=7');
  await page.waitForTimeout(6500);
  await page.keyboard.press('ArrowRight'); await page.waitForTimeout(400); await page.keyboard.press('ArrowLeft'); console.log('after intro', JSON.stringify(await page.evaluate(() => window.vexmo.state().scene)));
  await page.waitForTimeout(500);
  for (let i = 0; i < +g; i++) { await page.keyboard.press('ArrowRight'); await page.waitForTimeout(300); }
  for (let i = 0; i < 9; i++) { await page.keyboard.press('ArrowUp'); await page.waitForTimeout(120); }
  await page.keyboard.press('Enter');
  await page.waitForTimeout(3000);
  for (let i = 0; i < 6; i++) { await page.keyboard.press(i % 2 ? 'ArrowLeft' : 'ArrowRight'); await page.waitForTimeout(250); await page.keyboard.press('Space'); }
  await page.waitForTimeout(1500);
  await page.screenshot({ path: `${out}-${g}.png` });
  console.log(g, JSON.stringify(await page.evaluate(() => window.vexmo.state().scene)));
  await ctx.close();
}
await browser.close(); server.close();
