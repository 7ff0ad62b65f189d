// SPDX-License-Identifier: MIT
// The web page in a real browser (the system's chromium, headless): every
// sample decodes to the pixels of `duvoz convert`, or shows the tool's own
// message where the tool refuses the file; a broken file and one larger
// than a canvas show their messages while the others still open; a picture
// of several strips is stopped and resumed without a changed pixel; no
// request leaves the page, from a web server or from file://; dropping,
// saving as PNG (the tool's PNG, byte for byte), 1:1, the keyboard, 200 %
// and dark work. Also measures decode times against native code and can
// take the README's screenshot.
//
//   node page_test.mjs --page build-web/web/duvoz.html --tool build/duvoz
//        --samples DIR [--corpus DIR [--timing build/web/duvoz_decode_timing]
//        [--before OTHER.html] [--figures FILE.md]] [--screenshot FILE.png]
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

import { rendererPeakMiB } from './renderer_memory.mjs';

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const required of ['page', 'tool', 'samples']) {
  if (!options[required]) throw new Error(`page_test: --${required} is missing`);
}
const pagePath = path.resolve(options.page);
const tool = path.resolve(options.tool);
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'duvoz-web-'));
const failures = [];
const fail = (text) => { failures.push(text); console.log(`FAIL ${text}`); };

// --- the tool's answer for a file: its pixels as RGBA, or its message ---

function parsePnm(bytes) {
  let at = 0;
  const token = () => {
    for (;;) {
      while (/\s/.test(String.fromCharCode(bytes[at]))) at += 1;
      if (bytes[at] !== 0x23) break;  // a comment
      while (bytes[at] !== 0x0a) at += 1;
    }
    const start = at;
    while (!/\s/.test(String.fromCharCode(bytes[at]))) at += 1;
    return bytes.subarray(start, at).toString();
  };
  const magic = token();
  const width = Number(token()), height = Number(token());
  if (magic === 'P6') token();
  at += 1;
  const rgba = Buffer.alloc(4 * width * height);
  if (magic === 'P4') {  // a set bit is black
    const rowBytes = Math.ceil(width / 8);
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < width; x += 1) {
        const v = (bytes[at + y * rowBytes + (x >> 3)] >> (7 - (x & 7))) & 1 ? 0 : 255;
        rgba.fill(v, 4 * (y * width + x), 4 * (y * width + x) + 3);
        rgba[4 * (y * width + x) + 3] = 255;
      }
    }
  } else if (magic === 'P6') {
    for (let i = 0; i < width * height; i += 1) {
      bytes.copy(rgba, 4 * i, at + 3 * i, at + 3 * i + 3);
      rgba[4 * i + 3] = 255;
    }
  } else {
    throw new Error(`unexpected PNM type ${magic}`);
  }
  return { width, height, rgba };
}

function toolAnswer(file) {
  const run = spawnSync(tool, ['convert', file, '--format', 'pnm', '-o', '-'], { maxBuffer: 1 << 30, timeout: 60000 });
  if (run.status === 0) return { picture: parsePnm(run.stdout) };
  // Exit 2: the picture is written, with a warning (its data ended early).
  if (run.status === 2 && run.stdout.length && /: warning: /.test(run.stderr)) {
    return { picture: parsePnm(run.stdout), warning: run.stderr.toString().trim().split(': warning: ')[1] };
  }
  const line = run.stderr.toString().trim();
  const prefix = `duvoz: ${file}: `;
  if (!line.startsWith(prefix) || line.includes('\n')) throw new Error(`unexpected message from the tool: ${line}`);
  return { reason: line.slice(prefix.length) };
}

// The tool ends some reasons with how its own options get past them
// ("; --force converts it anyway", "(see --max-pixels)"); the page has none.
const sameReason = (page, toolReason) => toolReason === page ||
  (toolReason.startsWith(page) && /^(; | \()/.test(toolReason.slice(page.length)) && toolReason.slice(page.length).includes('--'));

// --- a static server that logs every request ---

const served = [];
const server = http.createServer((request, response) => {
  served.push(request.url);
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  const file = path.join(path.dirname(pagePath), path.basename(name));
  if (name !== `/${path.basename(pagePath)}` || !fs.existsSync(file)) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const pageUrl = `http://127.0.0.1:${server.address().port}/${path.basename(pagePath)}`;

const launch = () => puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions'],
  protocolTimeout: 120000,
});
// A fresh browser where a peak of memory is measured.
let browser = await launch();

// A fresh page at `url`; every request it makes and every error it reports
// are kept.
async function openPage(url, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage();
  page.setDefaultTimeout(60000);
  await page.setViewport(viewport);
  const seen = { requests: [], errors: [] };
  // A data: URL (the page's own WebAssembly, which emscripten reads with
  // fetch) never leaves the page.
  page.on('request', (r) => { if (!r.url().startsWith('data:')) seen.requests.push(r.url()); });
  page.on('pageerror', (e) => seen.errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') seen.errors.push(m.text()); });
  await page.goto(url, { waitUntil: 'load' });
  return { page, seen };
}

// Gives the files to the page's file picker and waits until each has been
// decoded or refused.
async function openFiles(page, files) {
  const before = await page.$$eval('#pictures figure', (f) => f.length);
  const input = await page.$('#files');
  await input.uploadFile(...files);
  await page.waitForFunction((count) => {
    const figures = [...document.querySelectorAll('#pictures figure')];
    return figures.length === count && figures.every((f) => f.dataset.state === 'done' || f.dataset.state === 'refused');
  }, { timeout: 90000 }, before + files.length);
  return page.$$eval('#pictures figure', (figures) => figures.map((f) => ({
    state: f.dataset.state,
    reason: f.querySelector('.message')?.dataset.reason,
    text: f.querySelector('.message')?.textContent,
    caption: f.querySelector('figcaption .name')?.textContent,
    facts: f.querySelector('figcaption .facts')?.textContent,
    note: f.querySelector('.note')?.textContent,
    wasmMs: Number(f.dataset.wasmMs),
    totalMs: Number(f.dataset.totalMs),
  })));
}

// The picture of figure `index` at full size, as RGBA bytes: what the page
// holds and paints from.
async function picturePixels(page, index) {
  const got = await page.evaluate((i) => {
    const figure = document.querySelectorAll('#pictures figure')[i];
    const data = figure.pixels();
    let text = '';
    for (let at = 0; at < data.length; at += 0x8000) text += String.fromCharCode(...data.subarray(at, at + 0x8000));
    return { width: figure.querySelector('canvas').getAttribute('aria-label').match(/(\d+) × (\d+)/).slice(1).map(Number), base64: btoa(text) };
  }, index);
  return { width: got.width[0], height: got.width[1], rgba: Buffer.from(got.base64, 'base64') };
}

// The PNG file that "Save as PNG" saves for figure `index`, written to the
// scratch folder; its path.
async function pagePng(page, index) {
  const saved = path.join(scratch, 'saved.png');
  fs.writeFileSync(saved, Buffer.from(await page.evaluate(async (at) => {
    const bytes = new Uint8Array(await (await document.querySelectorAll('#pictures figure')[at].png()).arrayBuffer());
    let text = '';
    for (let k = 0; k < bytes.length; k += 0x8000) text += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
    return btoa(text);
  }, index), 'base64'));
  return saved;
}

// What the canvas of figure `index` shows now, as RGBA bytes.
async function canvasPixels(page, index) {
  const got = await page.evaluate((i) => {
    const canvas = document.querySelectorAll('#pictures figure')[i].querySelector('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let at = 0; at < data.length; at += 0x8000) text += String.fromCharCode(...data.subarray(at, at + 0x8000));
    return { width: canvas.width, height: canvas.height, base64: btoa(text) };
  }, index);
  return { width: got.width, height: got.height, rgba: Buffer.from(got.base64, 'base64') };
}

// The top left width x height pixels of an RGBA picture.
function crop(picture, width, height) {
  const rgba = Buffer.alloc(4 * width * height);
  for (let y = 0; y < height; y += 1) picture.rgba.copy(rgba, 4 * width * y, 4 * picture.width * y, 4 * (picture.width * y + width));
  return { width, height, rgba };
}

function comparePixels(name, page, expected) {
  if (page.width !== expected.width || page.height !== expected.height) {
    fail(`${name}: the page shows ${page.width} x ${page.height}, the tool ${expected.width} x ${expected.height}`);
    return;
  }
  if (page.rgba.equals(expected.rgba)) return;
  for (let i = 0; i < expected.rgba.length; i += 1) {
    if (page.rgba[i] !== expected.rgba[i]) {
      const pixel = i >> 2;
      fail(`${name}: pixel (${pixel % expected.width}, ${Math.floor(pixel / expected.width)}) differs: ` +
        `page ${[...page.rgba.subarray(4 * pixel, 4 * pixel + 4)]}, tool ${[...expected.rgba.subarray(4 * pixel, 4 * pixel + 4)]}`);
      return;
    }
  }
}

function checkNoErrors(where, seen) {
  for (const e of seen.errors) fail(`${where}: the page reported: ${e}`);
}

try {
  // Every sample, and two files that are no picture, in one go.
  // The project's own sample always, the real ones when they are there.
  const samples = [fileURLToPath(new URL('../../examples/sample.img', import.meta.url))];
  if (fs.existsSync(options.samples)) {
    samples.push(...fs.readdirSync(options.samples).filter((n) => /\.img$/i.test(n)).sort()
      .map((n) => path.join(options.samples, n)));
  } else {
    console.log(`page_test: no samples in ${options.samples}: only the project's own sample`);
  }
  const broken = path.join(scratch, 'broken.img');
  fs.writeFileSync(broken, Buffer.from('not a picture'));
  // The 8- and 24-bit kinds, which no real sample has yet: pictures that
  // `duvoz encode` writes (8 bits takes only the sixteen CGA/EGA colours).
  const made = [];
  const ega = [[0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
    [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85], [255, 85, 255],
    [255, 255, 85], [255, 255, 255]];
  for (const [kind, colour] of [['palette8', (x, y) => ega[(x * 3 + y * 5 + (x * y) % 7) % 16]],
    ['rgb24', (x, y) => [(x * 7) % 256, (y * 11) % 256, ((x + y) * 5) % 256]]]) {
    const [w, h] = [37, 23];
    const pixels = Buffer.alloc(3 * w * h);
    for (let y = 0; y < h; y += 1) for (let x = 0; x < w; x += 1) pixels.set(colour(x, y), 3 * (y * w + x));
    const source = path.join(scratch, `${kind}.ppm`);
    fs.writeFileSync(source, Buffer.concat([Buffer.from(`P6\n${w} ${h}\n255\n`), pixels]));
    const img = path.join(scratch, `made_${kind}.img`);
    const encoded = spawnSync(tool, ['encode', source, '-o', img, '--kind', kind]);
    if (encoded.status !== 0) throw new Error(`duvoz encode --kind ${kind}: ${encoded.stderr}`);
    made.push(img);
  }
  const files = [broken, ...made, ...samples];
  const started = performance.now();
  const { page, seen } = await openPage(pageUrl);
  const shown = await openFiles(page, files);
  let converted = 0, refused = 0;
  for (const [i, file] of files.entries()) {
    const name = path.basename(file);
    const answer = toolAnswer(file);
    if (answer.picture) {
      if (shown[i].state !== 'done') { fail(`${name}: the tool converts it, the page says ${shown[i].text}`); continue; }
      comparePixels(name, await picturePixels(page, i), answer.picture);
      // The colours and the layout in the words of `duvoz info`.
      const brief = spawnSync(tool, ['info', '--brief', file]).stdout.toString().trim().slice(file.length + 2).split('; ');
      const infoWords = [brief[0].slice(brief[0].indexOf(', ') + 2), brief[1]];
      const pageWords = (shown[i].facts || '').split(' · ').slice(1, 3);
      if (pageWords.join() !== infoWords.join()) fail(`${name}: the page says "${pageWords.join(' · ')}", duvoz info "${infoWords.join('; ')}"`);
      const note = answer.warning && `${answer.warning[0].toUpperCase()}${answer.warning.slice(1)}.`;
      if (shown[i].note !== note) fail(`${name}: the page notes "${shown[i].note}", the tool warns "${answer.warning}"`);
      converted += 1;
    } else {
      if (shown[i].state !== 'refused') fail(`${name}: the tool refuses it (${answer.reason}), the page shows it`);
      else if (!sameReason(shown[i].reason, answer.reason)) fail(`${name}: the page says "${shown[i].reason}", the tool "${answer.reason}"`);
      else if (shown[i].text !== shown[i].reason || shown[i].caption !== name) fail(`${name}: the caption says "${shown[i].caption}", the message "${shown[i].text}": the name once, in the caption`);
      refused += 1;
    }
  }
  if (shown[0].state !== 'refused') fail('the broken file was not refused');
  // Every picture's PNG, as "Save as PNG" makes it, is the tool's, byte for
  // byte: palettes of few colours, the row coder and the pixel size
  // included. (The browser's own downloads are checked below, on a few.)
  let same = 0;
  for (const [i, file] of files.entries()) {
    if (shown[i].state !== 'done') continue;
    if (await checkSavedPng(file, await pagePng(page, i))) same += 1;
  }
  // Save all: a download for every picture, more than a browser takes in
  // one burst.
  {
    const downloads = path.join(scratch, 'saved-all');
    fs.mkdirSync(downloads);
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.click('#save-all');
    const wanted = files.filter((_, i) => shown[i].state === 'done').map((f) => path.basename(f).replace(/\.img$/i, '.png')).sort();
    const got = () => fs.readdirSync(downloads).filter((n) => n.endsWith('.png')).sort();
    await waitFor(() => got().join() === wanted.join(), `"Save all" to download ${wanted.length} files`, 60000);
    if (got().join() !== wanted.join()) fail(`"Save all" downloaded ${got().length} of ${wanted.length} files`);
  }
  console.log(`page_test: ${converted} files with the tool's pixels and PNG (${same} of them byte for byte), ${refused} with the tool's message ` +
    `(${((performance.now() - started) / 1000).toFixed(1)} s)`);
  checkNoErrors('server', seen);
  const strangers = seen.requests.filter((u) => u !== pageUrl);
  if (strangers.length) fail(`requests besides the page itself: ${strangers.join(', ')}`);
  if (served.some((u) => u !== `/${path.basename(pagePath)}`)) fail(`the server was asked for ${served.join(', ')}`);
  await page.close();

  // A picture of more rows than one strip holds: the host stops the
  // module at a break, the page paints, the module resumes; the rows must
  // still be the tool's. Compared by digest, as the picture is large.
  {
    const [width, height] = [4000, 3000];
    const rowBytes = width / 8;
    const pbm = Buffer.alloc(rowBytes * height);
    let seed = 12345;
    for (let y = 0; y < height; y += 1) {
      for (let x = 0; x < rowBytes; x += 1) {
        seed = (seed * 1103515245 + 12345) >>> 0;
        // Noise, runs and repeated rows, so that every kind of code occurs.
        pbm[y * rowBytes + x] = y % 7 < 3 ? seed >>> 24 : (y % 7 === 3 ? 0xff : (x % 9 < 4 ? 0xa5 : 0));
      }
    }
    const source = path.join(scratch, 'tall.pbm');
    fs.writeFileSync(source, Buffer.concat([Buffer.from(`P4\n${width} ${height}\n`), pbm]));
    const tall = path.join(scratch, 'tall.img');
    const encoded = spawnSync(tool, ['encode', source, '-o', tall]);
    if (encoded.status !== 0) throw new Error(`duvoz encode: ${encoded.stderr}`);
    const { page: tallPage } = await openPage(pageUrl);
    const [shown] = await openFiles(tallPage, [tall]);
    const got = await tallPage.evaluate(async () => {
      const figure = document.querySelector('#pictures figure');
      const data = figure.pixels();
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
      return { pieces: Number(figure.dataset.pieces), digest: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
    });
    const want = crypto.createHash('sha256').update(toolAnswer(tall).picture.rgba).digest('hex');
    if (shown.state !== 'done') fail(`tall.img: ${shown.text}`);
    else if (!(got.pieces > 1)) fail(`tall.img was decoded in ${got.pieces} piece(s), not in several`);
    else if (got.digest !== want) fail('tall.img: the rows painted after a resume differ from the tool\'s');
    else console.log(`page_test: ${width} x ${height} decoded in ${got.pieces} pieces, the tool's pixels`);
    // Its PNG is compressed in several bands, one after the other.
    await checkSavedPng(tall, await pagePng(tallPage, 0));
    // Fitted, it has nothing to scroll and is no stop for the keyboard; at
    // 1:1 its view is no taller than the window, its scroll bars in sight,
    // a named stop; the canvas has the view's size and shows the part
    // scrolled to.
    const viewFacts = () => tallPage.$eval('#pictures .view', (view) => {
      const r = view.getBoundingClientRect();
      const c = view.querySelector('canvas');
      return { bottom: r.bottom, height: r.height, tab: view.tabIndex, label: view.getAttribute('aria-label'),
        canvas: [c.width, c.height], client: [view.clientWidth, view.clientHeight], window: innerHeight };
    });
    const fitted = await viewFacts();
    if (fitted.tab === 0 || fitted.label) fail(`tall.img fitted: a stop for the keyboard (${fitted.label})`);
    await tallPage.click('input[name=zoom][value="1"]');
    await settle(tallPage);
    const actual = await viewFacts();
    if (actual.height > actual.window) fail(`tall.img at 1:1: a view ${actual.height} px tall in a window of ${actual.window}`);
    if (actual.tab !== 0 || !/tall\.img/.test(actual.label || '')) fail(`tall.img at 1:1: the view is no named stop (${actual.tab}, ${actual.label})`);
    if (actual.canvas.join() !== actual.client.join()) fail(`tall.img at 1:1: a canvas of ${actual.canvas.join(' x ')} in a view of ${actual.client.join(' x ')}`);
    await tallPage.$eval('#pictures .view', (view) => { view.scrollTo(1234, 1500); });
    await settle(tallPage);
    const [w, h] = actual.canvas;
    const scrolled = await canvasPixels(tallPage, 0);
    const full = toolAnswer(tall).picture;
    const part = { width: w, height: h, rgba: Buffer.alloc(4 * w * h) };
    for (let y = 0; y < h; y += 1) full.rgba.copy(part.rgba, 4 * w * y, 4 * (full.width * (1500 + y) + 1234), 4 * (full.width * (1500 + y) + 1234 + w));
    comparePixels('tall.img at 1:1, scrolled to (1234, 1500)', scrolled, part);
    await checkAccessible(tallPage, 'tall.img at 1:1');
    await tallPage.close();
  }

  // The same page from file://.
  const fileUrl = `file://${pagePath}`;
  const local = await openPage(fileUrl);
  const one = samples.find((f) => toolAnswer(f).picture);
  const localShown = await openFiles(local.page, [one]);
  if (localShown[0].state !== 'done') fail(`from file://, ${path.basename(one)}: ${localShown[0].text}`);
  else comparePixels(`from file://, ${path.basename(one)}`, await picturePixels(local.page, 0), toolAnswer(one).picture);
  checkNoErrors('file://', local.seen);
  const localStrangers = local.seen.requests.filter((u) => u !== fileUrl);
  if (localStrangers.length) fail(`from file://, requests besides the page itself: ${localStrangers.join(', ')}`);
  await local.page.close();
  console.log('page_test: from file:// and from a server, no request besides the page itself');

  await behaviour(samples, made, broken);
  await budget();
  if (options.corpus) await measure();
  if (options.screenshot) await screenshot(samples);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

// axe-core's rules on the page as it is now: no violation of any kind.
async function checkAccessible(page, where) {
  if (!(await page.evaluate(() => typeof axe !== 'undefined'))) {
    const source = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
    await page.addScriptTag({ content: source });
  }
  const violations = await page.evaluate(async () => (await axe.run(document)).violations.map((v) =>
    `${v.id} (${v.impact}) on ${v.nodes.length} element(s), the first ${v.nodes[0] && v.nodes[0].target.join(' ')}`));
  for (const v of violations) fail(`axe-core, ${where}: ${v}`);
}

// The chunks of a PNG file, by type.
function pngChunks(bytes) {
  const chunks = {};
  for (let at = 8; at + 12 <= bytes.length;) {
    const size = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8);
    (chunks[type] = chunks[type] || []).push(bytes.subarray(at + 8, at + 8 + size));
    at += 12 + size;
  }
  return chunks;
}

async function waitFor(check, what, ms = 20000) {
  for (let waited = 0; waited < ms; waited += 50) {
    if (await check()) return true;
    await new Promise((r) => setTimeout(r, 50));
  }
  fail(`gave up waiting for ${what}`);
  return false;
}
// Until the page has painted what it scheduled.
function settle(page) {
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// The PNG the page saved for `file`: byte for byte what `duvoz convert`
// writes. False when it differs or never came.
async function checkSavedPng(file, png) {
  const name = path.basename(file);
  if (!(await waitFor(() => fs.existsSync(png) && fs.statSync(png).size > 0, `${name} saved as PNG`))) return false;
  const toolPng = path.join(scratch, 'tool.png');
  const converted = spawnSync(tool, ['convert', file, '--format', 'png', '-o', toolPng]);
  if (converted.status !== 0 && converted.status !== 2) throw new Error(`duvoz convert ${name}: ${converted.stderr}`);
  const theirs = fs.readFileSync(toolPng);
  // A download is written under another name and renamed when whole.
  let mine = fs.readFileSync(png);
  for (let waited = 0; !mine.equals(theirs) && waited < 2000; waited += 100) {
    await new Promise((r) => setTimeout(r, 100));
    mine = fs.readFileSync(png);
  }
  if (mine.equals(theirs)) return true;
  const [m, t] = [pngChunks(mine), pngChunks(theirs)];
  const differing = [...new Set([...Object.keys(m), ...Object.keys(t)])]
    .filter((type) => (m[type] || []).map((c) => c.toString('hex')).join() !== (t[type] || []).map((c) => c.toString('hex')).join());
  fail(`${name}: the page's PNG (${mine.length} bytes) is not the tool's (${theirs.length} bytes): chunks ${differing.join(', ')} differ`);
  return false;
}

// What a person does with the page: drops a file (the page shows where it
// goes while a file is held over it, pictures shown or not), saves it as
// PNG (the tool's PNG: its pixels, its pixel size, no alpha), uses the
// keyboard, zooms (fit enlarges a small picture by a whole multiple; 1:1
// and 2:1 show the pixels themselves), hears what happened, opens a file
// twice, removes pictures, zooms the browser to 200 % and prefers dark;
// axe-core finds nothing on the way.
async function behaviour(samples, made, broken) {
  const file = samples.find((f) => path.basename(f) === 'pc_duck.img') || samples[0];
  const name = path.basename(file);
  const expected = toolAnswer(file).picture;
  const { page, seen } = await openPage(pageUrl);
  const drop = (files) => page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const { base64, name: fileName } of list) {
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], fileName, { lastModified: 1 }));
    }
    document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, files.map((f) => ({ base64: fs.readFileSync(f).toString('base64'), name: path.basename(f) })));
  const figures = () => page.$$eval('#pictures figure', (all) => all.map((f) => f.dataset.state));
  const said = () => page.$eval('#status', (s) => s.textContent);
  await drop([file]);
  await page.waitForFunction(() => document.querySelector('#pictures figure')?.dataset.state === 'done');
  comparePixels(`${name}, dropped`, await picturePixels(page, 0), expected);
  if ((await said()) !== 'Done. 1 picture shown.') fail(`after the drop the status says "${await said()}"`);

  const held = await page.evaluate(() => {
    const main = document.querySelector('main');
    main.dispatchEvent(new DragEvent('dragenter', { dataTransfer: new DataTransfer(), bubbles: true }));
    const during = getComputedStyle(main).outlineStyle;
    main.dispatchEvent(new DragEvent('dragleave', { bubbles: true }));
    return [during, getComputedStyle(main).outlineStyle];
  });
  if (held.join() !== 'dashed,none') fail(`a file held over the page with a picture shown: outline ${held.join(', then ')}`);

  // Every control in the order Tab reaches it, from the top of the page; a
  // fitted picture has nothing to scroll and is no stop.
  const reached = [];
  for (let i = 0; i < 6; i += 1) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => {
      const e = document.activeElement;
      return e.id || (e.name === 'zoom' ? `zoom ${e.value}` : e.getAttribute('aria-label') || e.className);
    }));
  }
  const order = ['open', 'zoom fit', 'save-all', 'clear-all', `Save as PNG: ${name}`, `Remove ${name}`];
  if (reached.join() !== order.join()) fail(`Tab reaches ${reached.join(', ')}; wanted ${order.join(', ')}`);
  await checkAccessible(page, 'a picture shown');

  const downloads = path.join(scratch, 'downloads');
  fs.mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const png = path.join(downloads, name.replace(/\.img$/i, '.png'));
  await page.click('#pictures figure button');
  await checkSavedPng(file, png);

  // A second picture, for the removals below.
  const own = samples[0];
  await openFiles(page, [own]);

  // The same file again adds no copy, and says so.
  await drop([file]);
  await waitFor(async () => (await said()) === `${name} is open already.`, `"${name} is open already."`);
  if ((await figures()).length !== 2) fail(`opening ${name} again: ${(await figures()).length} pictures, wanted 2`);

  // A small picture: fit enlarges it by a whole multiple; 1:1 and 2:1 show
  // its pixels themselves on the canvas (its pixels are square).
  const small = made[1];
  await openFiles(page, [small, broken]);
  const smallPicture = toolAnswer(small).picture;
  const shownWidth = () => page.$eval('#pictures li:nth-child(3) .extent', (e) => e.getBoundingClientRect().width);
  const fitWidth = await shownWidth();
  const factor = fitWidth / smallPicture.width;
  if (!(factor >= 2 && Number.isInteger(factor))) fail(`${path.basename(small)} at fit: ${fitWidth} px wide, not a whole multiple of ${smallPicture.width}`);
  for (const z of [1, 2]) {
    await page.click(`input[name=zoom][value="${z}"]`);
    await page.$eval('#pictures li:nth-child(3)', (e) => e.scrollIntoView());
    await waitFor(() => page.$eval('#pictures li:nth-child(3) canvas', (c) => c.width === c.parentNode.parentNode.clientWidth),
      `${path.basename(small)} painted at ${z}:1`);
    await settle(page);
    const got = await canvasPixels(page, 2);
    const want = { width: z * smallPicture.width, height: z * smallPicture.height, rgba: Buffer.alloc(4 * z * z * smallPicture.width * smallPicture.height) };
    for (let y = 0; y < want.height; y += 1) {
      for (let x = 0; x < want.width; x += 1) smallPicture.rgba.copy(want.rgba, 4 * (y * want.width + x), 4 * (Math.floor(y / z) * smallPicture.width + Math.floor(x / z)), 4 * (Math.floor(y / z) * smallPicture.width + Math.floor(x / z)) + 4);
    }
    comparePixels(`${path.basename(small)} on the canvas at ${z}:1`, got, want);
  }
  const smallPng = path.join(downloads, path.basename(small).replace(/\.img$/i, '.png'));
  await page.click('#pictures li:nth-child(3) figcaption button');
  await checkSavedPng(small, smallPng);
  const status = await said();
  if (!status.startsWith('Done. 1 picture shown. 1 not shown: broken.img: ')) fail(`after a picture and a broken file the status says "${status}"`);

  // 1:1: a pixel of the file is a pixel of the screen across, and as tall
  // as its shape asks.
  await page.click('input[name=zoom][value="1"]');
  await settle(page);
  const shown = await page.$eval('#pictures .extent', (c) => c.getBoundingClientRect().toJSON());
  const raw = fs.readFileSync(file);
  const [pixelW, pixelH] = [raw.readUInt16BE(8), raw.readUInt16BE(10)];
  const wantHeight = pixelW > 0 && pixelH > 0 ? (expected.height * pixelH) / pixelW : expected.height;
  if (shown.width !== expected.width || Math.abs(shown.height - wantHeight) > 1)
    fail(`${name} at 1:1: shown ${shown.width} x ${shown.height}, wanted ${expected.width} x ${wantHeight.toFixed(1)}`);
  await checkAccessible(page, 'at 1:1, with a file refused');

  // Removing: one picture, then all; the hint comes back.
  await page.click('#pictures li:nth-child(3) button.remove');
  if ((await figures()).length !== 3) fail(`after removing ${path.basename(small)}: ${(await figures()).length} pictures, wanted 3`);
  if ((await said()) !== `${path.basename(small)} removed.`) fail(`after a removal the status says "${await said()}"`);
  await page.click('#clear-all');
  if ((await figures()).length !== 0) fail(`after "Remove all": ${(await figures()).length} pictures`);
  if (await page.$eval('#drop-hint', (e) => e.hidden)) fail('after "Remove all" the hint to open or drop files is hidden');
  await openFiles(page, [file]);

  // 200 %: the window is half as wide in CSS pixels; nothing may stick out.
  await page.click('input[name=zoom][value=fit]');
  await page.setViewport({ width: 640, height: 450, deviceScaleFactor: 2 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  if (overflow > 0) fail(`at 200 %, the page is ${overflow} px wider than the window`);
  // The canvas has the display's pixels: twice the view's CSS pixels.
  await settle(page);
  const density = await page.$eval('#pictures .view', (v) => { const c = v.querySelector('canvas'); return [c.width / v.clientWidth, c.height / v.clientHeight]; });
  if (density.some((d) => Math.abs(d - 2) > 0.05)) fail(`at 200 %, the canvas has ${density.join(' x ')} pixels per CSS pixel, wanted 2`);

  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const dark = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await checkAccessible(page, 'dark');
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  const light = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const brightness = (rgb) => rgb.match(/\d+/g).slice(0, 3).reduce((a, v) => a + Number(v), 0);
  if (!(brightness(dark) < 150 && brightness(light) > 600)) fail(`background: dark ${dark}, light ${light}`);
  checkNoErrors('behaviour', seen);
  await page.close();
  console.log('page_test: drop, PNG, save all, zooms, removing, opening twice, status, keyboard, 200 %, dark and axe-core checked');
}

// The memory budget: headers alone that claim 12000 x 12000 pixels of 8
// planes (shown in 24 bits: 412 MiB each to hold): two are shown, the third
// is refused with the reason, and shown once one of the others is removed;
// a file larger than the budget is refused. Reports the peak memory of the
// page's renderer.
async function budget() {
  const files = [1, 2, 3].map((i) => {
    const big = path.join(scratch, `big${i}.img`);
    const header = Buffer.alloc(16);
    [1, 8, 8, 2, 85, 85, 12000, 12000].forEach((word, w) => header.writeUInt16BE(word, 2 * w));
    fs.writeFileSync(big, header);
    return big;
  });
  const { page, seen } = await openPage(pageUrl);
  const started = performance.now();
  const shown = await openFiles(page, files);
  const words = 'not enough room: this picture needs 412 MiB, and the page holds 1024 MiB at most, 824 MiB of it for the pictures open (remove some to make room)';
  if (shown[0].state !== 'done' || shown[1].state !== 'done') fail(`12000 x 12000 headers: ${shown.map((s) => s.state).join(', ')}`);
  if (shown[2].reason !== words) fail(`the third 12000 x 12000 header: "${shown[2].reason}", wanted "${words}"`);
  await page.click('#pictures li:nth-child(1) button.remove');
  await page.click('#pictures li:nth-child(2) button.remove');
  const again = await openFiles(page, [files[2]]);
  if (again.length !== 2 || again[1].state !== 'done') fail(`the third header after a removal: ${again.map((s) => s.state).join(', ')}`);
  // A file larger than the budget (sparse, 5 GiB: past what 32 bits count)
  // is refused before it is read.
  const huge = path.join(scratch, 'huge.img');
  fs.copyFileSync(files[0], huge);
  fs.truncateSync(huge, 5 * 2 ** 30);
  const hugeShown = await openFiles(page, [huge]);
  const hugeWords = 'too large for the page: the file needs 5120 MiB, and the page holds 1024 MiB at most';
  if (hugeShown[2].reason !== hugeWords) fail(`a 5 GiB file: "${hugeShown[2].reason}", wanted "${hugeWords}"`);
  const seconds = ((performance.now() - started) / 1000).toFixed(1);
  checkNoErrors('budget', seen);
  console.log(`page_test: memory budget held with three 12000 x 12000 headers (${seconds} s); renderer peak ${rendererPeakMiB(browser).toFixed(0)} MiB`);
  await page.close();

  // Three headers of 16384 x 16384 one-plane pixels, which once took a
  // renderer past 9 GB: 32 MiB each to hold, all three shown.
  const pages = [1, 2, 3].map((i) => {
    const page16k = path.join(scratch, `page16k${i}.img`);
    const header = Buffer.alloc(16);
    [1, 8, 1, 2, 85, 85, 16384, 16384].forEach((word, w) => header.writeUInt16BE(word, 2 * w));
    fs.writeFileSync(page16k, header);
    return page16k;
  });
  await browser.close();
  browser = await launch();
  const fresh = await openPage(pageUrl);
  const before = performance.now();
  const pageShown = await openFiles(fresh.page, pages);
  if (pageShown.some((s) => s.state !== 'done')) fail(`16384 x 16384 headers: ${pageShown.map((s) => s.text || s.state).join(', ')}`);
  console.log(`page_test: three 16384 x 16384 one-plane headers shown in ${((performance.now() - before) / 1000).toFixed(1)} s; ` +
    `renderer peak ${rendererPeakMiB(browser).toFixed(0)} MiB`);
  await fresh.page.close();
}


// Decode times, all in this one run of the test:
// - decode: the module decoding the file from memory through the host
//   library, its host touching each line (web/decode_timing.cpp); in the
//   browser through the page's WebAssembly, natively through
//   duvoz_decode_timing (--timing), the same code, each repeated until it
//   has run for 100 ms, the fastest of five;
// - the tool: `duvoz convert --format pnm` of the file, the whole process;
// - the page: from the file's bytes to every row painted on the canvas,
//   rows converted to canvas pixels and the browser's own work included.
// From the file picker's change to the frame after the picture is done:
// measured from outside the page's own code, the same for any version of
// the page, the browser's drawing of that frame included.
async function timeToPainted(page, file) {
  await page.evaluate(() => {
    window.paintedAfter = new Promise((resolve, reject) => {
      let start = 0;
      document.getElementById('files').addEventListener('change', () => { start = performance.now(); }, { capture: true, once: true });
      const observer = new MutationObserver(() => {
        const figure = document.querySelector('#pictures figure');
        if (!figure || (figure.dataset.state !== 'done' && figure.dataset.state !== 'refused')) return;
        observer.disconnect();
        if (figure.dataset.state === 'refused') reject(new Error(figure.textContent));
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
      });
      observer.observe(document.getElementById('pictures'), { subtree: true, childList: true, attributes: true });
    });
  });
  await (await page.$('#files')).uploadFile(file);
  return page.evaluate(() => window.paintedAfter);
}

async function measure() {
  // --before OTHER.html: the same figures for another build of the page.
  const measuredUrl = options.before ? `file://${path.resolve(options.before)}` : pageUrl;
  const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const files = fs.readdirSync(options.corpus).filter((n) => n.endsWith('.img')).sort();
  const nativeDecode = (file) => {
    const run = spawnSync(options.timing, [file, '100'], { timeout: 60000 });
    if (run.status !== 0) throw new Error(`${options.timing} ${file}: ${run.stderr}`);
    return Number(run.stdout.toString());
  };
  const rows = [];
  const runs = 5;
  const { page: bench } = await openPage(pageUrl);
  for (const name of files) {
    const file = path.join(options.corpus, name);
    const stem = name.replace(/\.img$/, '');
    const out = path.join(scratch, 'out.pnm');
    // Files the module does not read as stored yet are left out.
    if (!toolAnswer(file).picture) {
      rows.push({ name: stem, refused: true });
      continue;
    }
    const tool = [];
    for (let r = 0; r < runs; r += 1) {
      const t0 = performance.now();
      const run = spawnSync(options.tool, ['convert', file, '--format', 'pnm', '-o', out]);
      tool.push(performance.now() - t0);
      if (run.status !== 0) throw new Error(`duvoz convert ${name}: ${run.stderr}`);
    }
    // Native and browser runs take turns, and the fastest of each counts:
    // the machine's other work only ever adds time.
    const base64 = fs.readFileSync(file).toString('base64');
    let decode = options.before ? undefined : Infinity, native = options.timing && !options.before ? Infinity : undefined;
    for (let r = 0; r < (options.before ? 0 : runs); r += 1) {
      if (options.timing) native = Math.min(native, nativeDecode(file));
      decode = Math.min(decode, await bench.evaluate((data) => {
        const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
        const session = _duvoz_web_new();
        HEAPU8.set(bytes, _duvoz_web_reserve(session, bytes.length) >>> 0);
        const ms = _duvoz_web_time_decode(session, 100);
        _duvoz_web_free(session);
        return ms;
      }, base64));
    }
    const whole = [];
    for (let r = 0; r < runs; r += 1) {
      const { page } = await openPage(measuredUrl);
      whole.push(await timeToPainted(page, file));
      await page.close();
    }
    // Save as PNG: the page's writer on the picture it holds, against
    // `duvoz convert --format png`, and whether the bytes are the same.
    let pagePngMs, toolPngMs, samePng;
    if (!options.before) {
      const { page } = await openPage(pageUrl);
      await openFiles(page, [file]);
      pagePngMs = Infinity;
      for (let r = 0; r < runs; r += 1) {
        pagePngMs = Math.min(pagePngMs, await page.evaluate(async () => {
          const t0 = performance.now();
          await document.querySelector('#pictures figure').png();
          return performance.now() - t0;
        }));
      }
      const pngRuns = [];
      for (let r = 0; r < runs; r += 1) {
        const t0 = performance.now();
        spawnSync(options.tool, ['convert', file, '--format', 'png', '-o', path.join(scratch, 'tool.png')]);
        pngRuns.push(performance.now() - t0);
      }
      toolPngMs = median(pngRuns);
      samePng = await checkSavedPng(file, await pagePng(page, 0));
      await page.close();
    }
    rows.push({ name: stem, decode, native, tool: median(tool), whole: median(whole), pagePngMs, toolPngMs, samePng });
  }
  await bench.close();
  const measured = options.before ? path.resolve(options.before) : pagePath;
  const size = fs.statSync(measured).size;
  const gzipped = spawnSync('gzip', ['-9', '-c', measured], { maxBuffer: 1 << 26 }).stdout.length;
  const ms = (v) => (v === undefined ? '-' : v < 1 ? v.toFixed(3) : v.toFixed(1));
  const lines = [
    `The page (${path.basename(measured)}: html, script and WebAssembly in one file): ${size} bytes, ${gzipped} bytes gzipped (gzip -9).`,
    '',
    '| file | decode, browser ms | decode, native ms | browser / native | tool, whole process ms | page, file to painted canvas ms | PNG, page ms | PNG, tool ms | same PNG bytes |',
    '|---|---:|---:|---:|---:|---:|---:|---:|---|',
    ...rows.map((r) => (r.refused ? `| ${r.name} | refused by the tool | | | | | | | |`
      : `| ${r.name} | ${ms(r.decode)} | ${ms(r.native)} | ` +
        `${r.native ? (r.decode / r.native).toFixed(2) : '-'} | ${ms(r.tool)} | ${ms(r.whole)} | ` +
        `${ms(r.pagePngMs)} | ${ms(r.toolPngMs)} | ${r.samePng === undefined ? '-' : r.samePng ? 'yes' : 'no'} |`)),
  ];
  console.log(lines.join('\n'));
  if (options.figures) fs.writeFileSync(options.figures, lines.join('\n') + '\n');
}

async function screenshot(samples) {
  const chosen = ['stsorry.img', 'pc_duck.img', 'vision.img', 'pc_condo.img', 'jinnee4.img', 'donna.img']
    .map((n) => samples.find((f) => path.basename(f) === n)).filter(Boolean);
  const { page } = await openPage(pageUrl, { width: 1280, height: 1000 });
  await openFiles(page, chosen);
  // At 1:1, where several pictures share the window.
  await page.click('input[name=zoom][value="1"]');
  await settle(page);
  await page.screenshot({ path: options.screenshot, fullPage: false });
  await page.close();
  console.log(`page_test: screenshot in ${options.screenshot}`);
}

if (failures.length) {
  console.log(`page_test: ${failures.length} failure(s)`);
  process.exit(1);
}
console.log('page_test: passed');
