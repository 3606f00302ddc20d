// The page: picks two files, has the worker compare them, shows the report, plot and 3D view.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  // ---------------------------------------------------------------------------------------
  // Bytes and text

  // The tool's texts are bytes. They are shown and handed out as UTF-8 text when they are
  // valid UTF-8 (file names may be), else byte for byte as Latin-1, so nothing is lost.
  const utf8 = new TextDecoder('utf-8', { fatal: true });
  function bytesToText(bytes) {
    try {
      return utf8.decode(bytes);
    } catch (e) {
      let s = '';
      for (let i = 0; i < bytes.length; i += 8192) {
        s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      }
      return s;
    }
  }

  function toBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (typeof data === 'string') return new TextEncoder().encode(data);
    throw new TypeError('file contents must be bytes (Uint8Array, ArrayBuffer) or a string');
  }

  // ---------------------------------------------------------------------------------------
  // The worker: one comparison at a time, in order; a worker that breaks is replaced

  const engine = {
    worker: null,
    ready: null,
    pending: new Map(),
    nextId: 1,
    chain: Promise.resolve(),
  };

  function startWorker() {
    const worker = new Worker('worker.js');
    engine.worker = worker;
    let started = false;
    engine.ready = new Promise((resolve, reject) => {
      worker.onmessage = (event) => {
        const m = event.data;
        if (m.ready) {
          started = true;
          resolve();
          return;
        }
        if (m.fatal && m.id === undefined) {
          reject(new Error(m.fatal));
          return;
        }
        const job = engine.pending.get(m.id);
        if (!job) return;
        engine.pending.delete(m.id);
        if (m.fatal) {
          restartWorker('the comparison engine failed: ' + m.fatal);
          job.resolve(brokenResult(m.fatal));
        } else {
          keepSpare(m.inputs);
          job.resolve(m);
        }
      };
      worker.onerror = (event) => {
        event.preventDefault();
        const why = event.message || 'the comparison engine failed';
        reject(new Error(why));
        // A worker that never started would fail again: only a running one is replaced.
        if (started) restartWorker(why);
      };
    });
  }

  function brokenResult(why) {
    const empty = new Uint8Array(0);
    return {
      report: empty, displacement: empty, moved: empty, target: empty, residues: empty,
      error: new TextEncoder().encode('cafit: ' + why + '\n'),
    };
  }

  function restartWorker(why) {
    const old = engine.worker;
    const jobs = [...engine.pending.values()];
    engine.pending.clear();
    if (old) old.terminate();
    startWorker();
    for (const job of jobs) job.resolve(brokenResult(why));
  }

  // Buffers that went to the worker with files and came back: copying into memory already in
  // use costs far less than into fresh memory, which a large file makes the larger part.
  const spareBuffers = [];

  function copyInto(bytes) {
    const k = spareBuffers.findIndex((b) => b.byteLength >= bytes.length);
    const buffer = k >= 0 ? spareBuffers.splice(k, 1)[0] : new ArrayBuffer(Math.max(bytes.length, 1));
    const view = new Uint8Array(buffer, 0, bytes.length);
    view.set(bytes);
    return view;
  }

  function keepSpare(buffers) {
    for (const b of buffers || []) if (b && b.byteLength) spareBuffers.push(b);
    spareBuffers.sort((a, b) => a.byteLength - b.byteLength);
    while (spareBuffers.length > 4) spareBuffers.shift();
  }

  // Raw comparison: the parts as bytes, plus the time the library took; with `views`, also
  // the traces and residue table that the plot and the 3D view draw.
  function compareBytes(name1, bytes1, name2, bytes2, views) {
    const run = engine.chain.then(async () => {
      await engine.ready;
      return new Promise((resolve) => {
        const id = engine.nextId++;
        engine.pending.set(id, { resolve });
        // Copies, moved to the worker rather than cloned: the caller keeps its own bytes.
        const copy1 = copyInto(bytes1);
        const copy2 = copyInto(bytes2);
        engine.worker.postMessage({ id, name1, bytes1: copy1, name2, bytes2: copy2, views }, [copy1.buffer, copy2.buffer]);
      });
    });
    engine.chain = run.catch(() => {});
    return run;
  }

  // For automation and tests: the tool's standard output, the -o file's bytes and the tool's
  // standard error, as text ("" where there is none).
  window.cafitCompare = async (name1, data1, name2, data2) => {
    const r = await compareBytes(String(name1), toBytes(data1), String(name2), toBytes(data2), false);
    return {
      report: bytesToText(r.report),
      displacement: bytesToText(r.displacement),
      error: bytesToText(r.error),
    };
  };

  // For measurements: the time the library took in the worker, for the comparison as
  // cafitCompare makes it, or with `views` as the page's controls make it (with the plot and
  // 3D data).
  window.cafitCompareTimed = async (name1, data1, name2, data2, views) => {
    const r = await compareBytes(String(name1), toBytes(data1), String(name2), toBytes(data2), Boolean(views));
    return { computeMs: r.computeMs };
  };

  // ---------------------------------------------------------------------------------------
  // Choosing files

  const slots = [null, null];  // {name, bytes}
  const slotIds = [
    { input: 'file1', chosen: 'chosen1', drop: 'drop1' },
    { input: 'file2', chosen: 'chosen2', drop: 'drop2' },
  ];

  async function takeFile(k, file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    setSlot(k, file.name, bytes);
  }

  function setSlot(k, name, bytes) {
    slots[k] = { name, bytes };
    $(slotIds[k].chosen).textContent = `${name} (${formatSize(bytes.length)})`;
    if (slots[0] && slots[1]) runComparison();
  }

  function formatSize(n) {
    if (n < 1024) return `${n} bytes`;
    if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
    return `${(n / 1024 / 1024).toFixed(1)} MiB`;
  }

  slotIds.forEach((ids, k) => {
    const input = $(ids.input);
    input.addEventListener('change', () => {
      if (input.files.length) takeFile(k, input.files[0]);
    });
    const zone = $(ids.drop);
    zone.addEventListener('dragover', (event) => {
      event.preventDefault();
      zone.classList.add('over');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      const files = event.dataTransfer.files;
      if (!files.length) return;
      // Two files dropped at once fill both places, in the order given.
      clearPickers();
      if (files.length >= 2) {
        Promise.all([files[0].arrayBuffer(), files[1].arrayBuffer()]).then(([a, b]) => {
          slots[0] = null;
          setSlot(1, files[1].name, new Uint8Array(b));
          setSlot(0, files[0].name, new Uint8Array(a));
        });
      } else {
        takeFile(k, files[0]);
      }
    });
  });
  // A file dropped beside the zones must not replace the page.
  window.addEventListener('dragover', (event) => event.preventDefault());
  window.addEventListener('drop', (event) => event.preventDefault());

  // Files that did not come through a picker leave the pickers empty, not showing older files.
  const clearPickers = () => slotIds.forEach((ids) => { $(ids.input).value = ''; });

  $('example').addEventListener('click', () => {
    timings.click = performance.now();
    clearPickers();
    const ex = window.cafitExamples;
    slots[0] = null;
    setSlot(1, ex.name2, base64ToBytes(ex.bytes2));
    setSlot(0, ex.name1, base64ToBytes(ex.bytes1));
  });

  function base64ToBytes(text) {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
    return out;
  }

  // ---------------------------------------------------------------------------------------
  // Showing a comparison

  // Times of the last run (ms since page load), for the speed checks.
  const timings = { click: null, report: null, computeMs: null };
  window.cafitTimings = timings;

  let shown = null;  // the parts of the comparison on screen
  let generation = 0;

  async function runComparison() {
    const mine = ++generation;
    const [a, b] = slots;
    $('status').textContent = `Comparing ${a.name} with ${b.name}…`;
    const r = await compareBytes(a.name, a.bytes, b.name, b.bytes, true);
    if (mine !== generation) return;  // files changed meanwhile
    show(r, a.name, b.name);
  }

  function show(r, name1, name2) {
    shown = { ...r, name1, name2 };
    document.body.dataset.shown = `${name1}\n${name2}`;
    const failed = r.error.length > 0;
    $('failure').hidden = !failed;
    $('results').hidden = failed;
    if (failed) {
      $('failure-text').textContent = bytesToText(r.error);
      $('status').textContent = `The comparison of ${name1} with ${name2} stopped.`;
      timings.report = performance.now();
      return;
    }
    const report = bytesToText(r.report);
    $('report').textContent = report;
    timings.report = performance.now();
    timings.computeMs = r.computeMs;
    const residues = parseResidues(bytesToText(r.residues));
    const common = residues.length > 0;
    $('summary').replaceChildren(...summary(bytesToText(r.fields), name1, name2, common));
    $('dl-displacement').disabled = !common;
    $('dl-moved').disabled = !common;
    $('status').textContent = common ? `Compared ${name1} with ${name2}.` : nothingPaired(r, name1, name2);
    document.querySelector('.plot-box').hidden = !common;
    document.querySelector('.view-box').hidden = !common;
    if (common) {
      // The report first; the drawings on the next frame.
      requestAnimationFrame(() => {
        drawPlot(residues);
        drawView(bytesToText(r.moved), bytesToText(r.target), residues);
      });
    }
  }

  // Number, name and displacement length of every residue of structure 1.
  function parseResidues(text) {
    const out = [];
    for (const line of text.split('\n')) {
      if (!line) continue;
      const [number, name, length] = line.split('\t');
      out.push({ number: Number(number), name, length: Number(length) });
    }
    return out;
  }

  // A structure without any C-alpha atom is not a numbering problem: say which one it is.
  function noCalpha(len1, len2, name1, name2) {
    if (len1 === '0') return `no C-alpha atom in '${name1}'`;
    if (len2 === '0') return `no C-alpha atom in '${name2}'`;
    return '';
  }

  function nothingPaired(r, name1, name2) {
    const [len1, len2] = bytesToText(r.fields).split('\t');
    const why = noCalpha(len1, len2, name1, name2);
    return why ? `${why.charAt(0).toUpperCase()}${why.slice(1)}.`
      : `${name1} and ${name2} have no residue number in common.`;
  }

  // The report's numbers in words: the fields as the report prints them, from the library.
  function summary(fields, name1, name2, common) {
    const para = (html) => {
      const p = document.createElement('p');
      p.append(...html);
      return p;
    };
    const strong = (text) => {
      const s = document.createElement('strong');
      s.textContent = text;
      return s;
    };
    const [len1, len2, n, rmsd, drmsd] = fields.trimEnd().split('\t');
    if (!common) {
      const why = noCalpha(len1, len2, name1, name2);
      return [para([why ? `${why}, so nothing was fitted.`
        : `${name1} and ${name2} share no residue number, so nothing was fitted.`])];
    }
    return [
      para([strong(`${n} residues`), ` in common (structure 1: ${len1} C-alpha atoms, structure 2: ${len2}).`]),
      para(['After the fit, the paired C-alpha atoms are ', strong(`${rmsd} Å`),
        ' apart (root-mean-square deviation, RMSD).']),
      para(['Distances inside each structure differ by ', strong(`${drmsd} Å`),
        ' (distance RMSD, no fit needed).']),
    ];
  }

  // ---------------------------------------------------------------------------------------
  // Plot

  let plot = null;

  function drawPlot(residues) {
    const box = $('plot');
    if (plot) plot.destroy();
    box.replaceChildren();
    // Residue numbers that rise make the x axis; otherwise (repeated or falling numbers)
    // the residues are placed by their position in the file.
    const rising = residues.every((r, i) => i === 0 || r.number > residues[i - 1].number);
    const xs = residues.map((r, i) => (rising ? r.number : i + 1));
    const ys = residues.map((r) => r.length);
    const readout = $('plot-readout');
    readout.textContent = 'Point at the plot to read a residue.';
    const width = Math.max(320, box.clientWidth);
    plot = new uPlot({
      width,
      height: 260,
      legend: { show: false },
      cursor: { drag: { x: false, y: false }, points: { size: 8 } },
      scales: { x: { time: false } },
      axes: [
        { label: rising ? 'residue number (structure 1)' : 'position in structure 1', stroke: '#1f2933' },
        { label: 'displacement (Å)', stroke: '#1f2933' },
      ],
      series: [
        {},
        { label: 'displacement', stroke: '#1d4ed8', width: 1.5, fill: 'rgba(29, 78, 216, 0.12)',
          points: { show: residues.length <= 400, size: 4 } },
      ],
      hooks: {
        setCursor: [(u) => {
          const i = u.cursor.idx;
          if (i == null) return;
          const r = residues[i];
          readout.textContent = `${r.name.trim()} ${r.number}: ${r.length.toFixed(3)} Å`;
        }],
      },
    }, [xs, ys], box);
  }

  window.addEventListener('resize', () => {
    if (plot) plot.setSize({ width: Math.max(320, $('plot').clientWidth), height: 260 });
  });

  // ---------------------------------------------------------------------------------------
  // 3D view

  let viewer = null;

  // Blue for no displacement through yellow to red for the largest.
  function displacementColour(value, high) {
    const f = high > 0 ? Math.min(1, Math.max(0, value / high)) : 0;
    const stops = [[37, 99, 235], [250, 204, 21], [220, 38, 38]];
    const s = f < 0.5 ? 0 : 1;
    const g = f < 0.5 ? f * 2 : (f - 0.5) * 2;
    const c = stops[s].map((v, k) => Math.round(v + (stops[s + 1][k] - v) * g));
    return (c[0] << 16) | (c[1] << 8) | c[2];
  }

  function drawView(movedPdb, targetPdb, residues) {
    const high = residues.reduce((m, r) => Math.max(m, r.length), 0);
    $('scale-high').textContent = high.toFixed(1);
    if (!viewer) {
      viewer = $3Dmol.createViewer($('view'), { backgroundColor: 'white', antialias: true });
    }
    viewer.clear();
    const target = viewer.addModel(targetPdb, 'pdb');
    target.setStyle({}, { cartoon: { style: 'trace', color: '#9aa5b1', thickness: 0.15 } });
    const moved = viewer.addModel(movedPdb, 'pdb');
    moved.setStyle({}, {
      cartoon: { style: 'trace', thickness: 0.45, colorfunc: (atom) => displacementColour(atom.b, high) },
    });
    viewer.zoomTo();
    viewer.zoom(1.25);
    viewer.render();
  }

  // ---------------------------------------------------------------------------------------
  // Copy and downloads

  $('copy').addEventListener('click', async () => {
    const text = $('report').textContent;
    try {
      await navigator.clipboard.writeText(text);
      $('status').textContent = 'Report copied.';
    } catch (e) {
      const range = document.createRange();
      range.selectNodeContents($('report'));
      const sel = window.getSelection();
      sel.removeAllRanges();
      sel.addRange(range);
      $('status').textContent = 'Report selected: press Ctrl+C to copy it.';
    }
  });

  function stem(name) {
    return name.replace(/\.gz$/i, '').replace(/\.(pdb|ent|cif|mmcif|txt)$/i, '');
  }

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  $('dl-displacement').addEventListener('click', () => {
    if (shown) download(shown.displacement, `${stem(shown.name1)}_on_${stem(shown.name2)}.disp`, 'text/plain');
  });
  $('dl-report').addEventListener('click', () => {
    if (shown) download(shown.report, `${stem(shown.name1)}_on_${stem(shown.name2)}.txt`, 'text/plain');
  });
  $('dl-moved').addEventListener('click', () => {
    if (shown) download(shown.moved, `${stem(shown.name1)}_moved.pdb`, 'chemical/x-pdb');
  });

  // ---------------------------------------------------------------------------------------

  startWorker();
  engine.ready.then(
    () => { $('status').textContent = 'Ready: choose two structure files, or load the example.'; },
    (e) => { $('status').textContent = `The comparison engine could not start: ${e.message}`; },
  );
})();
