// SPDX-License-Identifier: MIT
// The page around the WebAssembly host: opens the files it is given, has
// the host decode each one in short slices into its store of rows, and
// paints on a canvas of the display's size only the part of each picture
// that is in view. Saves pictures as the tool's own PNG files.
// Appended to emscripten's script, so the host's functions (_duvoz_web_*)
// and the memory views (HEAPU8, HEAPU32) are in scope.
'use strict';

(() => {
  const ready = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });
  const $ = (id) => document.getElementById(id);
  const list = $('pictures');
  const saveAll = $('save-all');
  const clearAll = $('clear-all');
  const status = $('status');
  // Time the host decodes before the page paints and lets the browser work.
  const sliceMs = 12;
  // The largest whole multiple fit enlarges a small picture by.
  const maxFitZoom = 16;
  const pictures = [];  // every file open, decoded or refused, in the list's order
  let zoom = 'fit';     // 'fit' or a whole multiple, '1', '2', '4'
  let queue = Promise.resolve();
  let pending = 0;
  let finished = { shown: 0, refused: [] };  // since the status last said so

  // Pointers past 2 GiB come to JavaScript as negative numbers.
  const pointer = (p) => p >>> 0;

  // Lets the browser paint and handle input before the next slice. A
  // message to ourselves comes back without setTimeout's minimum delay.
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => waiting.shift()();
  const yieldToBrowser = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });

  const element = (tag, className, text) => {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const button = (text, label) => {
    const b = element('button', '', text);
    b.type = 'button';
    // The visible words first, so that the name a screen reader gives and
    // the one a voice user says agree.
    if (label) b.setAttribute('aria-label', label);
    return b;
  };

  function announce(text) { status.textContent = text; }
  function announceProgress() {
    if (pending) {
      announce(`Decoding ${pending} file${pending === 1 ? '' : 's'}…`);
      return;
    }
    const shown = finished.shown, refused = finished.refused;
    finished = { shown: 0, refused: [] };
    const parts = [];
    if (shown) parts.push(`${shown} picture${shown === 1 ? '' : 's'} shown`);
    if (refused.length) parts.push(`${refused.length} not shown: ${refused.join('; ')}`);
    announce(parts.length ? `Done. ${parts.join('. ')}.` : '');
  }

  function updateControls() {
    saveAll.disabled = !pictures.some((p) => p.state === 'done');
    clearAll.disabled = pictures.length === 0;
    $('drop-hint').hidden = pictures.length !== 0;
  }

  // --- reading the host's answers ---

  function readFacts(session) {
    const at = pointer(_duvoz_web_facts(session)) >>> 2;
    const word = (i) => HEAPU32[at + i];
    return {
      width: word(0), height: word(1), imageKind: word(2), planes: word(3),
      pixelWidthUm: word(4), pixelHeightUm: word(5), rowBytes: word(6), linesDone: word(7), dataEndLine: word(8),
    };
  }
  const messageOf = (session) => UTF8ToString(_duvoz_web_message(session));

  function describe(f, session) {
    const pixel = f.pixelWidthUm > 0 && f.pixelHeightUm > 0
      ? `pixel ${f.pixelWidthUm} × ${f.pixelHeightUm} µm` : 'pixel size not given';
    return [`${f.width} × ${f.height} pixels`, UTF8ToString(_duvoz_web_colours(session)),
      UTF8ToString(_duvoz_web_variant(session)), pixel].join(' · ');
  }

  // Shown rows are this many times as tall as a pixel is wide.
  const rowRatio = (f) => (f.pixelWidthUm > 0 && f.pixelHeightUm > 0 ? f.pixelHeightUm / f.pixelWidthUm : 1);

  // --- showing: a view no larger than the window, a canvas of its size ---

  const rem = () => parseFloat(getComputedStyle(document.documentElement).fontSize);

  // Fit shrinks a picture to the window, or enlarges it by the largest
  // whole multiple that fits, so that pixel art stays sharp; the other
  // zooms are whole multiples, their view limited to the window.
  function layoutOf(p) {
    const f = p.facts;
    const ratio = rowRatio(f);
    const roomWidth = Math.max(16, list.clientWidth - 1.5 * rem() - 2);
    const roomHeight = Math.max(16, window.innerHeight - 7 * rem());
    let scale = Number(zoom);
    if (zoom === 'fit') {
      const fit = Math.min(roomWidth / f.width, (0.7 * window.innerHeight) / (f.height * ratio));
      scale = fit >= 1 ? Math.min(maxFitZoom, Math.floor(fit)) : fit;
    }
    return { scale, ratio, width: f.width * scale, height: f.height * scale * ratio, roomWidth, roomHeight };
  }

  function placeView(p) {
    const l = layoutOf(p);
    p.layout = l;
    p.extent.style.width = `${l.width}px`;
    p.extent.style.height = `${l.height}px`;
    // The view as large as the picture, up to the room; a scroll bar takes
    // its own room, not the picture's.
    let width = Math.min(l.width, l.roomWidth), height = Math.min(l.height, l.roomHeight);
    p.view.style.width = `${Math.ceil(width)}px`;
    p.view.style.height = `${Math.ceil(height)}px`;
    const barX = p.view.offsetHeight - p.view.clientHeight, barY = p.view.offsetWidth - p.view.clientWidth;
    if (barX) height = Math.min(l.height + barX, l.roomHeight);
    if (barY) width = Math.min(l.width + barY, l.roomWidth);
    p.view.style.width = `${Math.ceil(width)}px`;
    p.view.style.height = `${Math.ceil(height)}px`;
    const scrolls = p.view.scrollWidth > p.view.clientWidth || p.view.scrollHeight > p.view.clientHeight;
    // Only a view that scrolls is a stop for the keyboard, and it says what it holds.
    if (scrolls) {
      p.view.tabIndex = 0;
      p.view.setAttribute('role', 'group');
      p.view.setAttribute('aria-label', `${p.name}, larger than its view: scroll to see the rest`);
    } else {
      p.view.removeAttribute('tabindex');
      p.view.removeAttribute('role');
      p.view.removeAttribute('aria-label');
    }
    schedulePaint(p);
  }
  const placeAll = () => { for (const p of pictures) if (p.view) placeView(p); };

  function paint(p) {
    p.paintQueued = false;
    if (!p.session || !p.view || !p.visible) return;
    const started = performance.now();
    const view = p.view, canvas = p.canvas, l = p.layout;
    const shownWidth = view.clientWidth, shownHeight = view.clientHeight;
    const dpr = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(shownWidth * dpr)), height = Math.max(1, Math.round(shownHeight * dpr));
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    canvas.style.width = `${shownWidth}px`;
    canvas.style.height = `${shownHeight}px`;
    canvas.style.left = `${view.scrollLeft}px`;
    canvas.style.top = `${view.scrollTop}px`;
    const at = pointer(_duvoz_web_paint(p.session, width, height, view.scrollLeft / l.scale,
      view.scrollTop / (l.scale * l.ratio), shownWidth / (l.scale * width), shownHeight / (l.scale * l.ratio * height)));
    if (!at) return;
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, at, 4 * width * height);
    canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
    p.paints += 1;
    p.figure.dataset.paintMs = (performance.now() - started).toFixed(2);  // for the page's test
  }
  function schedulePaint(p) {
    if (p.paintQueued) return;
    p.paintQueued = true;
    requestAnimationFrame(() => paint(p));
  }
  // A canvas out of sight holds no pixels.
  const sight = new IntersectionObserver((entries) => {
    for (const entry of entries) {
      const p = entry.target.picture;
      p.visible = entry.isIntersecting;
      if (p.visible) schedulePaint(p);
      else { p.canvas.width = 0; p.canvas.height = 0; }
    }
  }, { rootMargin: '25%' });

  // --- saving: the tool's own PNG writer, compiled for the page ---

  // The host writes a few MiB of lines at a time and hands over what came
  // out; the browser handles input in between.
  async function pngOf(p) {
    const f = p.facts, session = p.session;
    if (_duvoz_web_png_start(session) !== 0) throw new Error(messageOf(session));
    const parts = [];
    const rowsAtOnce = Math.max(1, Math.floor((4 << 20) / Math.max(1, f.rowBytes)));
    let y = 0;
    do {
      const count = Math.min(rowsAtOnce, f.height - y);
      const size = _duvoz_web_png_write(session, count);
      if (size < 0) throw new Error(messageOf(session));
      const from = pointer(_duvoz_web_png_bytes(session));
      if (size) parts.push(HEAPU8.slice(from, from + size));
      y += count;
      if (y < f.height) await yieldToBrowser();
    } while (y < f.height);
    return new Blob(parts, { type: 'image/png' });
  }

  const pngName = (name) => name.replace(/\.[^.]*$/, '') + '.png';
  // One save of a picture at a time: they share its writer.
  function savePng(p) {
    p.busy += 1;
    p.saving = (p.saving || Promise.resolve()).then(async () => {
      try {
        const link = element('a');
        link.href = URL.createObjectURL(await pngOf(p));
        link.download = pngName(p.name);
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      } catch (error) {
        announce(`${p.name} not saved: ${String(error && error.message || error)}`);
      } finally {
        p.busy -= 1;
        if (p.removed) release(p);
      }
    });
    return p.saving;
  }

  // --- the list of pictures ---

  function release(p) {
    if (p.busy || !p.session) return;
    _duvoz_web_free(p.session);
    p.session = 0;
  }

  function remove(p, focusNext) {
    const at = pictures.indexOf(p);
    if (at < 0) return;
    pictures.splice(at, 1);
    p.removed = true;
    if (p.view) sight.unobserve(p.view);
    if (p.state !== 'decoding') release(p);  // a decode lets go of its session itself
    p.item.remove();
    updateControls();
    if (!focusNext) return;
    const next = pictures[at] || pictures[at - 1];
    (next ? next.remove : $('open')).focus();
  }

  function addFigure(file) {
    const item = element('li');
    const figure = element('figure');
    const caption = element('figcaption');
    caption.append(element('span', 'name', file.name));
    const p = {
      name: file.name, key: `${file.name}\n${file.size}\n${file.lastModified}`, item, figure, caption,
      session: 0, state: 'waiting', busy: 0, paints: 0, visible: false, removed: false,
    };
    p.remove = button('Remove', `Remove ${file.name}`);
    p.remove.classList.add('remove');
    p.remove.addEventListener('click', () => { remove(p, true); announce(`${file.name} removed.`); });
    caption.append(p.remove);
    figure.append(caption);
    item.append(figure);
    list.append(item);
    setState(p, 'waiting');
    pictures.push(p);
    updateControls();
    return p;
  }

  function setState(p, state) {
    p.state = state;
    p.figure.dataset.state = state;
  }

  // The caption names the file; the message says only why.
  function refuse(p, reason) {
    if (p.view) { sight.unobserve(p.view); p.view.remove(); p.view = null; }
    if (p.progress) p.progress.remove();
    const message = element('p', 'message', reason);
    message.dataset.reason = reason;
    p.figure.append(message);
    setState(p, 'refused');
    release(p);
    finished.refused.push(`${p.name}: ${reason}`);
    updateControls();
  }

  // Files are read in pieces of this size.
  const readBytes = 16 << 20;

  async function decodeFile(file, p) {
    const session = pointer(_duvoz_web_new());
    if (!session) { refuse(p, 'out of memory (the browser gave the page no more)'); return; }
    p.session = session;
    // Room first, so that a file that would pass the page's budget is
    // refused unread; then the file in pieces, straight into that room.
    const at = pointer(_duvoz_web_reserve(session, file.size));
    if (!at) { refuse(p, messageOf(session)); return; }
    for (let done = 0; done < file.size;) {
      const piece = new Uint8Array(await file.slice(done, Math.min(file.size, done + readBytes)).arrayBuffer());
      if (p.removed) return;  // its session is let go already
      if (!piece.length) throw new Error('the file changed while it was read');
      HEAPU8.set(piece, at + done);
      done += piece.length;
    }
    if (_duvoz_web_open(session) !== 0) { refuse(p, messageOf(session)); return; }
    let f = readFacts(session);
    p.facts = f;
    p.caption.insertBefore(element('span', 'facts', describe(f, session)), p.remove);
    p.progress = element('span', 'progress');
    p.caption.insertBefore(p.progress, p.remove);
    p.view = element('div', 'view');
    p.extent = element('div', 'extent');
    p.canvas = element('canvas');
    p.canvas.setAttribute('role', 'img');
    p.canvas.setAttribute('aria-label', `${p.name}, ${f.width} × ${f.height} pixels`);
    p.extent.append(p.canvas);
    p.view.append(p.extent);
    p.view.picture = p;
    p.view.addEventListener('scroll', () => schedulePaint(p), { passive: true });
    p.figure.append(p.view);
    // The PNG that "Save as PNG" saves, for the page's test.
    p.figure.png = () => pngOf(p);
    // The picture at full size as canvas pixels, for the page's test.
    p.figure.pixels = () => {
      if (!p.session) return null;
      const out = new Uint8Array(4 * f.width * f.height);
      const rowsAtOnce = Math.max(1, Math.floor((1 << 22) / (4 * f.width)));
      for (let y = 0; y < f.height; y += rowsAtOnce) {
        const count = Math.min(rowsAtOnce, f.height - y);
        const from = pointer(_duvoz_web_rgba(p.session, y, count));
        out.set(HEAPU8.subarray(from, from + 4 * f.width * count), 4 * f.width * y);
      }
      return out;
    };
    setState(p, 'decoding');
    placeView(p);
    sight.observe(p.view);
    let wasmMs = 0, pieces = 0;
    const started = performance.now();
    // The host stops after a number of lines; the page goes on in the same
    // slice while time is left.
    let sliceStart = performance.now();
    for (;;) {
      const before = performance.now();
      const result = _duvoz_web_decode(session, Math.max(1, sliceMs - (before - sliceStart)));
      wasmMs += performance.now() - before;
      pieces += 1;
      if (result < 0) { refuse(p, messageOf(session)); return; }
      f = readFacts(session);
      p.facts = f;
      if (result === 1) break;
      if (performance.now() - sliceStart < sliceMs) continue;
      p.progress.textContent = `decoding: line ${f.linesDone} of ${f.height}`;
      paint(p);
      await yieldToBrowser();
      if (p.removed) { release(p); return; }
      sliceStart = performance.now();
    }
    p.figure.dataset.pieces = String(pieces);
    p.figure.dataset.wasmMs = wasmMs.toFixed(2);
    p.progress.textContent = '';
    const warning = UTF8ToString(_duvoz_web_warning(session));
    if (warning) p.figure.append(element('p', 'note', `${warning[0].toUpperCase()}${warning.slice(1)}.`));
    const save = button('Save as PNG', `Save as PNG: ${p.name}`);
    save.addEventListener('click', () => savePng(p));
    p.caption.insertBefore(save, p.remove);
    setState(p, 'done');
    finished.shown += 1;
    updateControls();
    // Painted at once if in sight: the time a person waits is until then.
    if (p.visible || p.view.getBoundingClientRect().top < window.innerHeight) {
      p.visible = true;
      paint(p);
    }
    p.figure.dataset.totalMs = (performance.now() - started).toFixed(2);
  }

  function openFiles(files) {
    for (const file of files) {
      const key = `${file.name}\n${file.size}\n${file.lastModified}`;
      const open = pictures.find((q) => q.key === key);
      if (open && open.state === 'refused') remove(open, false);  // tried again, perhaps with room now
      else if (open) {  // the same file again: shown once
        open.figure.scrollIntoView({ block: 'nearest' });
        announce(`${file.name} is open already.`);
        continue;
      }
      const p = addFigure(file);
      pending += 1;
      announceProgress();
      queue = queue.then(() => ready).then(() => (p.removed ? undefined : decodeFile(file, p))).catch((error) => {
        refuse(p, String(error && error.message || error));
      }).finally(() => {
        pending -= 1;
        announceProgress();
      });
    }
  }

  $('open').addEventListener('click', () => $('files').click());
  $('files').addEventListener('change', (event) => { openFiles([...event.target.files]); event.target.value = ''; });
  // Chromium drops downloads that come faster than about ten a second.
  const downloadGapMs = 250;
  saveAll.addEventListener('click', async () => {
    const saving = pictures.filter((q) => q.state === 'done');
    for (let i = 0; i < saving.length; i += 1) {
      if (i) await new Promise((resolve) => setTimeout(resolve, downloadGapMs));
      await savePng(saving[i]);
    }
  });
  clearAll.addEventListener('click', () => {
    const count = pictures.length;
    for (const p of [...pictures]) remove(p, false);
    $('open').focus();
    announce(`${count} file${count === 1 ? '' : 's'} removed.`);
  });
  for (const radio of document.querySelectorAll('input[name=zoom]')) {
    radio.addEventListener('change', () => {
      if (!radio.checked) return;
      zoom = radio.value;
      document.body.dataset.zoom = zoom;
      placeAll();
    });
  }
  window.addEventListener('resize', placeAll);

  // The whole page takes a drop, and says so while a file is held over it.
  let dragDepth = 0;
  const dragging = (on) => document.body.classList.toggle('dragging', on);
  document.addEventListener('dragenter', (event) => { event.preventDefault(); dragDepth += 1; dragging(true); });
  document.addEventListener('dragover', (event) => { event.preventDefault(); dragging(true); });
  document.addEventListener('dragleave', () => { dragDepth = Math.max(0, dragDepth - 1); if (!dragDepth) dragging(false); });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    dragging(false);
    openFiles([...event.dataTransfer.files]);
  });
  updateControls();
})();
