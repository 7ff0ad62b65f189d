// SPDX-License-Identifier: MIT
// The attack run's path through the web page (bench/attack/run): opens the
// files listed in --list (one path a line) in the page in headless
// chromium, --batch of them held open together in one page (the page's
// memory budget covers all it holds), and prints one JSON line: files
// shown and refused, renderer crashes, errors the page reported, batches
// that did not finish in time, the renderers' peak resident memory and the
// slowest file.
//
//   node attack_page.mjs --page build-web/web/duvoz.html --list FILES [--batch 50]
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { rendererPeakMiB } from './renderer_memory.mjs';

const options = { batch: '50', timeout: '120' };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const required of ['page', 'list']) {
  if (!options[required]) throw new Error(`attack_page: --${required} is missing`);
}
const files = fs.readFileSync(options.list, 'utf8').split('\n').filter(Boolean);
const batch = Number(options.batch);
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions'],
  protocolTimeout: 300000,
});


const result = { files: files.length, shown: 0, refused: 0, crashes: [], errors: [], timeouts: [], peak_mb: 0, slowest: { file: '', seconds: 0 } };
try {
  for (let at = 0; at < files.length; at += batch) {
    const part = files.slice(at, at + batch);
    const page = await browser.newPage();
    let crashed = false;
    page.on('error', () => { crashed = true; });
    page.on('pageerror', (e) => result.errors.push(`${path.basename(part[0])}..: ${e}`));
    await page.goto(`file://${path.resolve(options.page)}`, { waitUntil: 'load' });
    const input = await page.$('#files');
    await input.uploadFile(...part);
    try {
      await page.waitForFunction((count) => {
        const figures = [...document.querySelectorAll('#pictures figure')];
        return figures.length === count && figures.every((f) => f.dataset.state === 'done' || f.dataset.state === 'refused');
      }, { timeout: Number(options.timeout) * 1000, polling: 200 }, part.length);
      const states = await page.$$eval('#pictures figure', (all) => all.map((f) => [f.dataset.state, Number(f.dataset.totalMs || 0)]));
      for (const [i, [state, ms]] of states.entries()) {
        if (state === 'done') result.shown += 1;
        else result.refused += 1;
        if (ms / 1000 > result.slowest.seconds) result.slowest = { file: part[i], seconds: ms / 1000 };
      }
    } catch (error) {
      if (crashed) result.crashes.push(...part);
      else result.timeouts.push(`${part[0]} and ${part.length - 1} more: ${error.message}`);
    }
    result.peak_mb = Math.max(result.peak_mb, rendererPeakMiB(browser));
    await page.close().catch(() => {});
  }
} finally {
  await browser.close();
}
console.log(JSON.stringify(result));
