// The page around the WebAssembly host: opens the files it is given, has
// the host decode each one in short slices, paints every slice's rows as
// they come, and saves pictures as PNG with the browser's own encoder.
// Appended to emscripten's script, so the host's functions (_duvoz_web_*)
// and the memory views (HEAPU8, HEAPU32) are in scope.
'use strict';

(() => {
  const ready = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });
  const $ = (id) => document.getElementById(id);
  const list = $('pictures');
  const saveAll = $('save-all');
  const status = $('status');
  // Time the host decodes before the page paints and lets the browser work.
  const sliceMs = 12;
  const colours = { 4: '2 colours', 8: '16 colours', 2: '256 colours', 32: 'true colour' };
  const pictures = [];  // {name, canvas} of every picture decoded
  let queue = Promise.resolve();
  let pending = 0;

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

  const pngName = (name) => name.replace(/\.[^.]*$/, '') + '.png';

  function savePng(picture) {
    return new Promise((resolve) => picture.canvas.toBlob((blob) => {
      const link = element('a');
      link.href = URL.createObjectURL(blob);
      link.download = pngName(picture.name);
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      resolve();
    }, 'image/png'));
  }

  // A picture with pixels of width w and height h µm is shown w:h wide.
  function aspectOf(f) {
    const w = f.pixelWidthUm, h = f.pixelHeightUm;
    return w > 0 && h > 0 ? (f.width * w) / (f.height * h) : f.width / f.height;
  }

  // 1:1 shows a pixel of the file as a pixel of the screen across (and as
  // tall as its shape asks); fit makes the whole picture fit the window.
  function showSize(canvas) {
    const aspect = Number(canvas.dataset.aspect);
    canvas.style.aspectRatio = String(aspect);
    const room = list.clientWidth - 2 * parseFloat(getComputedStyle(document.documentElement).fontSize);
    const width = document.body.classList.contains('zoom-actual')
      ? canvas.width : Math.max(1, Math.min(canvas.width, room, 0.7 * window.innerHeight * aspect));
    canvas.style.width = `${Math.round(width)}px`;
  }
  const showAllSizes = () => { for (const canvas of list.querySelectorAll('canvas')) showSize(canvas); };
  window.addEventListener('resize', showAllSizes);

  function readFacts(session) {
    const at = _duvoz_web_facts(session) >> 2;
    const word = (i) => HEAPU32[at + i];
    return {
      width: word(0), height: word(1), imageKind: word(2), planes: word(3),
      pixelWidthUm: word(4), pixelHeightUm: word(5), stripFirst: word(6), stripRows: word(7),
      linesDone: word(8), dataEndLine: word(9),
    };
  }

  function describe(f, session) {
    const pixel = f.pixelWidthUm > 0 && f.pixelHeightUm > 0
      ? `pixel ${f.pixelWidthUm} × ${f.pixelHeightUm} µm` : 'pixel size not given';
    return [`${f.width} × ${f.height} pixels`, UTF8ToString(_duvoz_web_variant(session)),
      `${colours[f.imageKind] || 'colours unknown'}: ${UTF8ToString(_duvoz_web_colours(session))}`, pixel].join(' · ');
  }

  function addFigure(name) {
    const item = element('li');
    const figure = element('figure');
    const caption = element('figcaption');
    caption.append(element('span', 'name', name));
    figure.append(caption);
    item.append(figure);
    list.append(item);
    figure.dataset.state = 'waiting';
    return { figure, caption };
  }

  function refuse(figure, name, reason) {
    const message = element('p', 'message', `${name}: ${reason}`);
    message.dataset.reason = reason;
    figure.append(message);
    figure.dataset.state = 'refused';
  }

  async function decodeFile(file, figure, caption) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const session = _duvoz_web_new(bytes.length);
    if (!session) { refuse(figure, file.name, 'out of memory (no room for the file)'); return; }
    try {
      HEAPU8.set(bytes, _duvoz_web_bytes(session));
      if (_duvoz_web_open(session) !== 0) {
        refuse(figure, file.name, UTF8ToString(_duvoz_web_message(session)));
        return;
      }
      let f = readFacts(session);
      caption.append(element('span', 'facts', describe(f, session)));
      const progress = element('span', 'progress');
      caption.append(progress);
      const canvas = element('canvas');
      canvas.width = f.width;
      canvas.height = f.height;
      canvas.dataset.aspect = String(aspectOf(f));
      canvas.setAttribute('role', 'img');
      canvas.setAttribute('aria-label', `${file.name}, ${f.width} × ${f.height} pixels`);
      showSize(canvas);
      const view = element('div', 'view');
      view.tabIndex = 0;  // scrollable from the keyboard at 1:1
      view.append(canvas);
      figure.append(view);
      const context = canvas.getContext('2d');
      if (!context) {
        figure.removeChild(view);
        progress.remove();
        refuse(figure, file.name, `the browser cannot make a canvas of ${f.width} x ${f.height} pixels`);
        return;
      }
      figure.dataset.state = 'decoding';
      let wasmMs = 0;
      const started = performance.now();
      // A strip can fill before the slice is over; the page then paints it
      // and goes on in the same slice.
      let sliceStart = performance.now();
      for (;;) {
        const before = performance.now();
        const result = _duvoz_web_decode(session, Math.max(1, sliceMs - (before - sliceStart)));
        wasmMs += performance.now() - before;
        if (result < 0) {
          figure.removeChild(view);
          progress.remove();
          refuse(figure, file.name, UTF8ToString(_duvoz_web_message(session)));
          return;
        }
        f = readFacts(session);
        if (f.stripRows > 0) {
          figure.dataset.strips = String(Number(figure.dataset.strips || 0) + 1);
          const pixels = new Uint8ClampedArray(HEAPU8.buffer, _duvoz_web_strip(session), 4 * f.width * f.stripRows);
          context.putImageData(new ImageData(pixels, f.width, f.stripRows), 0, f.stripFirst);
        }
        if (result === 1) break;
        if (performance.now() - sliceStart < sliceMs) continue;
        progress.textContent = `decoding: line ${f.linesDone} of ${f.height}`;
        await yieldToBrowser();
        sliceStart = performance.now();
      }
      figure.dataset.wasmMs = wasmMs.toFixed(2);
      figure.dataset.totalMs = (performance.now() - started).toFixed(2);
      progress.textContent = '';
      if (f.dataEndLine) figure.append(element('p', 'note', `The data ends in line ${f.dataEndLine} of ${f.height}.`));
      const picture = { name: file.name, canvas };
      const save = element('button', '', 'Save as PNG');
      save.type = 'button';
      save.setAttribute('aria-label', `Save ${file.name} as PNG`);
      save.addEventListener('click', () => savePng(picture));
      caption.append(save);
      pictures.push(picture);
      saveAll.disabled = false;
      figure.dataset.state = 'done';
    } finally {
      _duvoz_web_free(session);
    }
  }

  function openFiles(files) {
    if (files.length) $('drop-hint').hidden = true;
    for (const file of files) {
      const { figure, caption } = addFigure(file.name);
      pending += 1;
      status.textContent = `Decoding ${pending} file${pending === 1 ? '' : 's'}…`;
      queue = queue.then(() => ready).then(() => decodeFile(file, figure, caption)).catch((error) => {
        refuse(figure, file.name, String(error && error.message || error));
      }).finally(() => {
        pending -= 1;
        status.textContent = pending ? `Decoding ${pending} file${pending === 1 ? '' : 's'}…` : '';
      });
    }
  }

  $('open').addEventListener('click', () => $('files').click());
  $('files').addEventListener('change', (event) => { openFiles([...event.target.files]); event.target.value = ''; });
  saveAll.addEventListener('click', async () => { for (const p of pictures) await savePng(p); });
  for (const radio of document.querySelectorAll('input[name=zoom]')) {
    radio.addEventListener('change', () => {
      document.body.classList.toggle('zoom-actual', radio.value === 'actual' && radio.checked);
      document.body.classList.toggle('zoom-fit', radio.value === 'fit' && radio.checked);
      showAllSizes();
    });
  }
  document.addEventListener('dragover', (event) => { event.preventDefault(); document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    openFiles([...event.dataTransfer.files]);
  });
})();
