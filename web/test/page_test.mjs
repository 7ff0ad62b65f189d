// The web page in a real browser (the system's chromium, headless): every
// sample decodes to the pixels of `duvoz convert`, or shows the tool's own
// message where the tool refuses the file; a broken file and one larger
// than a canvas show their messages while the others still open; a picture
// of several strips is stopped and resumed without a changed pixel; no
// request leaves the page, from a web server or from file://; dropping,
// saving as PNG, 1:1, the keyboard, 200 % and dark work. Also measures
// decode times against native code and can take the README's screenshot.
//
//   node page_test.mjs --page build-web/web/duvoz.html --tool build/duvoz
//        --samples DIR [--corpus DIR [--timing build/web/duvoz_decode_timing]
//        [--figures FILE.md]] [--screenshot FILE.png]
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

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
  const line = run.stderr.toString().trim();
  const prefix = `duvoz: ${file}: `;
  if (!line.startsWith(prefix) || line.includes('\n')) throw new Error(`unexpected message from the tool: ${line}`);
  return { reason: line.slice(prefix.length) };
}

// The tool ends some reasons with how its own options get past them
// ("(--force converts it anyway)", "(see --max-pixels)"); the page has none.
const sameReason = (page, toolReason) => toolReason === page ||
  (toolReason.startsWith(`${page} (`) && toolReason.endsWith(')') && toolReason.slice(page.length).includes('--'));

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

const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions'],
  protocolTimeout: 120000,
});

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
    wasmMs: Number(f.dataset.wasmMs),
    totalMs: Number(f.dataset.totalMs),
  })));
}

// The canvas of figure `index`, as RGBA bytes.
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
  // More pixels than a browser's canvas holds, which the tool would convert.
  const huge = path.join(scratch, 'huge.img');
  const header = Buffer.alloc(16);
  [1, 8, 1, 2, 85, 85, 20000, 15000].forEach((word, i) => header.writeUInt16BE(word, 2 * i));
  fs.writeFileSync(huge, header);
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
  const files = [broken, huge, ...made, ...samples];
  const started = performance.now();
  const { page, seen } = await openPage(pageUrl);
  const shown = await openFiles(page, files);
  let converted = 0, refused = 0;
  const hugeWords = 'image too large (20000 x 15000 = 300000000 pixels; the limit is 268435456)';
  if (shown[1].reason !== hugeWords) fail(`huge.img: the page says "${shown[1].reason}", wanted "${hugeWords}"`);
  for (const [i, file] of files.entries()) {
    if (file === huge) continue;
    const name = path.basename(file);
    const answer = toolAnswer(file);
    if (answer.picture) {
      if (shown[i].state !== 'done') { fail(`${name}: the tool converts it, the page says ${shown[i].text}`); continue; }
      comparePixels(name, await canvasPixels(page, i), answer.picture);
      converted += 1;
    } else {
      if (shown[i].state !== 'refused') fail(`${name}: the tool refuses it (${answer.reason}), the page shows it`);
      else if (!sameReason(shown[i].reason, answer.reason)) fail(`${name}: the page says "${shown[i].reason}", the tool "${answer.reason}"`);
      else if (shown[i].text !== `${name}: ${shown[i].reason}`) fail(`${name}: the message does not name the file: ${shown[i].text}`);
      refused += 1;
    }
  }
  if (shown[0].state !== 'refused') fail('the broken file was not refused');
  console.log(`page_test: ${converted} files with the tool's pixels, ${refused} with the tool's message ` +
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
      const canvas = figure.querySelector('canvas');
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
      return { strips: Number(figure.dataset.strips), digest: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
    });
    const want = crypto.createHash('sha256').update(toolAnswer(tall).picture.rgba).digest('hex');
    if (shown.state !== 'done') fail(`tall.img: ${shown.text}`);
    else if (!(got.strips > 1)) fail(`tall.img came in ${got.strips} strip(s), not in several`);
    else if (got.digest !== want) fail('tall.img: the rows painted after a resume differ from the tool\'s');
    else console.log(`page_test: ${width} x ${height} in ${got.strips} strips, the tool's pixels`);
    await tallPage.close();
  }

  // The same page from file://.
  const fileUrl = `file://${pagePath}`;
  const local = await openPage(fileUrl);
  const one = samples.find((f) => toolAnswer(f).picture);
  const localShown = await openFiles(local.page, [one]);
  if (localShown[0].state !== 'done') fail(`from file://, ${path.basename(one)}: ${localShown[0].text}`);
  else comparePixels(`from file://, ${path.basename(one)}`, await canvasPixels(local.page, 0), toolAnswer(one).picture);
  checkNoErrors('file://', local.seen);
  const localStrangers = local.seen.requests.filter((u) => u !== fileUrl);
  if (localStrangers.length) fail(`from file://, requests besides the page itself: ${localStrangers.join(', ')}`);
  await local.page.close();
  console.log('page_test: from file:// and from a server, no request besides the page itself');

  await behaviour(samples);
  if (options.corpus) await measure();
  if (options.screenshot) await screenshot(samples);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(scratch, { recursive: true, force: true });
}

// What a person does with the page: drops a file, saves it as PNG (the
// browser's encoder must keep the tool's pixels), switches to 1:1 (a pixel
// of the file takes the shape its size in µm gives it), uses the keyboard,
// zooms to 200% and prefers dark.
async function behaviour(samples) {
  const file = samples.find((f) => path.basename(f) === 'pc_duck.img') || samples[0];
  const name = path.basename(file);
  const expected = toolAnswer(file).picture;
  const { page, seen } = await openPage(pageUrl);
  await page.evaluate((base64, fileName) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], fileName));
    document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, fs.readFileSync(file).toString('base64'), name);
  await page.waitForFunction(() => document.querySelector('#pictures figure')?.dataset.state === 'done');
  comparePixels(`${name}, dropped`, await canvasPixels(page, 0), expected);

  // Every control in the order Tab reaches it, from the top of the page.
  const reached = [];
  for (let i = 0; i < 5; i += 1) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => {
      const e = document.activeElement;
      return e.id || (e.name === 'zoom' ? `zoom ${e.value}` : e.getAttribute('aria-label') || e.className);
    }));
  }
  const order = ['open', 'zoom fit', 'save-all', `Save ${name} as PNG`, 'view'];
  if (reached.join() !== order.join()) fail(`Tab reaches ${reached.join(', ')}; wanted ${order.join(', ')}`);

  const downloads = path.join(scratch, 'downloads');
  fs.mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#pictures figure button');
  const png = path.join(downloads, name.replace(/\.img$/i, '.png'));
  for (let waited = 0; !fs.existsSync(png) && waited < 20000; waited += 100) await new Promise((r) => setTimeout(r, 100));
  if (!fs.existsSync(png)) fail(`${name}: no PNG was saved`);
  else {
    const pnm = spawnSync('pngtopnm', [png], { maxBuffer: 1 << 28 });
    if (pnm.status !== 0) fail(`${name}: the saved PNG does not read back: ${pnm.stderr}`);
    else comparePixels(`${name}, saved as PNG`, parsePnm(pnm.stdout), expected);
  }

  // Save all: a PNG for each picture open, the first one written again.
  const own = samples[0];
  await openFiles(page, [own]);
  const firstSaved = fs.statSync(png).mtimeMs;
  await page.click('#save-all');
  const ownPng = path.join(downloads, path.basename(own).replace(/\.img$/i, '.png'));
  const saved = () => fs.existsSync(ownPng) && fs.statSync(png).mtimeMs !== firstSaved;
  for (let waited = 0; !saved() && waited < 20000; waited += 100) await new Promise((r) => setTimeout(r, 100));
  if (!saved()) fail(`save all: ${fs.readdirSync(downloads).join(', ')} in the download folder, ${name} not written again`);
  else comparePixels(`${path.basename(own)}, saved with the others`, parsePnm(spawnSync('pngtopnm', [ownPng]).stdout), toolAnswer(own).picture);

  await page.click('input[name=zoom][value=actual]');
  const shown = await page.$eval('#pictures canvas', (c) => c.getBoundingClientRect().toJSON());
  const raw = fs.readFileSync(file);
  const [pixelW, pixelH] = [raw.readUInt16BE(8), raw.readUInt16BE(10)];
  const wantHeight = pixelW > 0 && pixelH > 0 ? (expected.height * pixelH) / pixelW : expected.height;
  if (shown.width !== expected.width || Math.abs(shown.height - wantHeight) > 1)
    fail(`${name} at 1:1: shown ${shown.width} x ${shown.height}, wanted ${expected.width} x ${wantHeight.toFixed(1)}`);

  // 200 %: the window is half as wide in CSS pixels; nothing may stick out.
  await page.click('input[name=zoom][value=fit]');
  await page.setViewport({ width: 640, height: 450, deviceScaleFactor: 2 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  if (overflow > 0) fail(`at 200 %, the page is ${overflow} px wider than the window`);

  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  const dark = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  const light = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  const brightness = (rgb) => rgb.match(/\d+/g).slice(0, 3).reduce((a, v) => a + Number(v), 0);
  if (!(brightness(dark) < 150 && brightness(light) > 600)) fail(`background: dark ${dark}, light ${light}`);
  checkNoErrors('behaviour', seen);
  await page.close();
  console.log('page_test: drop, PNG, save all, 1:1, keyboard, 200 % and dark checked');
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
async function measure() {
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
    let decode = Infinity, native = options.timing ? Infinity : undefined;
    for (let r = 0; r < runs; r += 1) {
      if (options.timing) native = Math.min(native, nativeDecode(file));
      decode = Math.min(decode, await bench.evaluate((data) => {
        const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
        const session = _duvoz_web_new(bytes.length);
        HEAPU8.set(bytes, _duvoz_web_bytes(session));
        const ms = _duvoz_web_time_decode(session, 100);
        _duvoz_web_free(session);
        return ms;
      }, base64));
    }
    const whole = [];
    for (let r = 0; r < runs; r += 1) {
      const { page } = await openPage(pageUrl);
      const [shown] = await openFiles(page, [file]);
      if (shown.state !== 'done') throw new Error(`${name}: ${shown.text}`);
      whole.push(shown.totalMs);
      await page.close();
    }
    rows.push({ name: stem, decode, native, tool: median(tool), whole: median(whole) });
  }
  await bench.close();
  const size = fs.statSync(pagePath).size;
  const gzipped = spawnSync('gzip', ['-9', '-c', pagePath], { maxBuffer: 1 << 26 }).stdout.length;
  const ms = (v) => (v === undefined ? '-' : v < 1 ? v.toFixed(3) : v.toFixed(1));
  const lines = [
    `The page (${path.basename(pagePath)}: html, script and WebAssembly in one file): ${size} bytes, ${gzipped} bytes gzipped (gzip -9).`,
    '',
    '| file | decode, browser ms | decode, native ms | browser / native | tool, whole process ms | page, file to painted canvas ms |',
    '|---|---:|---:|---:|---:|---:|',
    ...rows.map((r) => (r.refused ? `| ${r.name} | refused by the tool | | | | |`
      : `| ${r.name} | ${ms(r.decode)} | ${ms(r.native)} | ` +
        `${r.native ? (r.decode / r.native).toFixed(2) : '-'} | ${ms(r.tool)} | ${ms(r.whole)} |`)),
  ];
  console.log(lines.join('\n'));
  if (options.figures) fs.writeFileSync(options.figures, lines.join('\n') + '\n');
}

async function screenshot(samples) {
  const chosen = ['stsorry.img', 'pc_duck.img', 'vision.img', 'pc_condo.img', 'jinnee4.img', 'donna.img']
    .map((n) => samples.find((f) => path.basename(f) === n)).filter(Boolean);
  const { page } = await openPage(pageUrl, { width: 1280, height: 1000 });
  await openFiles(page, chosen);
  await page.screenshot({ path: options.screenshot, fullPage: false });
  await page.close();
  console.log(`page_test: screenshot in ${options.screenshot}`);
}

if (failures.length) {
  console.log(`page_test: ${failures.length} failure(s)`);
  process.exit(1);
}
console.log('page_test: passed');
