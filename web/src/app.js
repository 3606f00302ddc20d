// The page: picks two files, has the worker compare them (every model of a file of models),
// shows the report, the alignment, plots and the 3D view.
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
  // The worker: one job at a time, in order; a worker that breaks is replaced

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
        if (m.progress !== undefined) {
          job.progressed = true;
          if (job.onProgress) job.onProgress(m.progress);
          return;
        }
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
      fields: empty, alignment: empty, table: empty, scores: empty, lddt: empty, models: false,
      brief: empty, fit: empty, contents: empty, superposed: empty, hint: empty, complex: empty,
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

  // One job for the worker, after those before it: the parts as bytes, plus the time the
  // library took. `files` (if any) are copied and moved to the worker rather than cloned, so
  // the caller keeps its own bytes; `onProgress` hears how many models are done.
  function request(job, files, onProgress) {
    const run = engine.chain.then(async () => {
      await engine.ready;
      return new Promise((resolve) => {
        const id = engine.nextId++;
        engine.pending.set(id, { resolve, onProgress, kind: job.kind });
        const message = { ...job, id };
        const transfer = [];
        if (files) {
          message.bytes1 = copyInto(files[0]);
          message.bytes2 = copyInto(files[1]);
          transfer.push(message.bytes1.buffer, message.bytes2.buffer);
        }
        engine.worker.postMessage(message, transfer);
      });
    });
    engine.chain = run.catch(() => {});
    return run;
  }

  // A table of models still being made for files no longer shown is not waited for: a worker
  // busy with it for a while is replaced.
  function dropStaleTables() {
    for (const job of engine.pending.values()) {
      if (job.kind === 'open' && job.progressed) {
        restartWorker('the table was no longer wanted');
        return;
      }
    }
  }

  const PAIRINGS = ['number', 'sequence', 'identical', 'structure'];

  function pairingOf(options) {
    const pair = options && options.pair !== undefined ? String(options.pair) : 'number';
    if (!PAIRINGS.includes(pair)) throw new TypeError(`pair must be one of ${PAIRINGS.join(', ')}`);
    return pair;
  }

  const scoresOf = (options) => Boolean(options && options.scores);

  // The chains and models of --chain1, --model1, --chain2 and --model2 in `options` (each
  // left out, undefined or null for none): a chain id as a string ("" the blank chain), a
  // model number as an integer.
  function choicesOf(options) {
    const out = {};
    for (const key of ['chain1', 'chain2']) {
      const v = options ? options[key] : undefined;
      if (v === undefined || v === null) continue;
      if (typeof v !== 'string' || /[\t\n\0]/.test(v)) throw new TypeError(`${key} must be a chain id (a string)`);
      out[key] = v;
    }
    for (const key of ['model1', 'model2']) {
      const v = options ? options[key] : undefined;
      if (v === undefined || v === null) continue;
      if (!Number.isInteger(v) || Math.abs(v) > 2147483647) throw new TypeError(`${key} must be a model number (an integer)`);
      out[key] = v;
    }
    return out;
  }

  // Raw comparison as cafit makes it (with --scores when `scores`, the chains and models of
  // `choices`); with `views`, also the traces and residue table that the plot and the 3D view
  // draw.
  function compareBytes(name1, bytes1, name2, bytes2, views, pair, scores, choices) {
    return request({ kind: 'compare', name1, name2, views, pair, scores, ...choices }, [bytes1, bytes2]);
  }

  // For automation and tests: the tool's standard output, the -o file's bytes and the tool's
  // standard error, as text ("" where there is none). options.pair is --pair's value; with
  // options.scores the run is that of --scores; options.chain1, model1, chain2 and model2 are
  // those of --chain1 and the like.
  // With options.complex the run is that of `cafit --complex` (no displacement file; the
  // chains and models chosen as --chains1, --model1 and the like).
  window.cafitCompare = async (name1, data1, name2, data2, options) => {
    if (options && options.complex) {
      const c = await request({ kind: 'complex', name1: String(name1), name2: String(name2), ...choicesOf(options) },
        [toBytes(data1), toBytes(data2)]);
      return { report: bytesToText(c.report), displacement: '', error: bytesToText(c.error) };
    }
    const r = await compareBytes(String(name1), toBytes(data1), String(name2), toBytes(data2), false,
      pairingOf(options), scoresOf(options), choicesOf(options));
    return {
      report: bytesToText(r.report),
      displacement: bytesToText(r.displacement),
      error: bytesToText(r.error),
    };
  };

  // For measurements: the time the library took in the worker, for the comparison as
  // cafitCompare makes it, or with `views` as the page's controls make it (with the plot and
  // 3D data); options as cafitCompare's.
  window.cafitCompareTimed = async (name1, data1, name2, data2, views, options) => {
    const r = await compareBytes(String(name1), toBytes(data1), String(name2), toBytes(data2), Boolean(views),
      pairingOf(options), scoresOf(options), choicesOf(options));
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
    const slot = { name, bytes, contents: null };
    slots[k] = slot;
    $(slotIds[k].chosen).textContent = `${name} (${formatSize(bytes.length)})`;
    $(`pick${k + 1}`).hidden = true;
    resetPickers(k);
    // The comparison as cafit makes it first (the pickers choose nothing yet), then what the
    // file holds: a large file of models shows its table no later than before.
    if (slots[0] && slots[1]) runComparison();
    readContents(k, slot);
  }

  // ---------------------------------------------------------------------------------------
  // The chain and the model of each structure

  // What a file holds, from the library: {format, models: [numbers], chains: [{id, residues}]}.
  function parseContents(text) {
    const out = { format: 'pdb', models: [], chains: [] };
    for (const line of text.split('\n')) {
      const f = line.split('\t');
      if (f[0] === 'format') out.format = f[1];
      else if (f[0] === 'models') out.models = f.slice(1).map(Number);
      else if (f[0] === 'chain') out.chains.push({ id: f[1], residues: Number(f[2]) });
    }
    return out;
  }

  const chainLabel = (id) => (id === '' ? 'the blank chain' : `chain ${id}`);

  function option(value, text) {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = text;
    return o;
  }

  // The pickers of structure k before its contents are known: as cafit reads the file.
  function resetPickers(k) {
    $(`chain${k + 1}`).replaceChildren(option('-', 'the first (as cafit reads it)'));
    $(`model${k + 1}`).replaceChildren(option('-', k === 0 ? 'every model' : 'the first'));
    $(`holds${k + 1}`).textContent = '';
  }

  async function readContents(k, slot) {
    const r = await request({ kind: 'contents', name1: slot.name }, [slot.bytes, new Uint8Array(0)]);
    if (slots[k] !== slot) return;
    if (r.error.length) {
      // The comparison says why the file cannot be read.
      slot.contents = null;
      return;
    }
    const c = parseContents(bytesToText(r.contents));
    slot.contents = c;
    fillPickers(k, c);
    $(`pick${k + 1}`).hidden = false;
    updateDownloads();
  }

  function fillPickers(k, c) {
    const chain = $(`chain${k + 1}`);
    chain.replaceChildren(option('-', 'the first (as cafit reads it)'),
      ...c.chains.map((ch) => option(`=${ch.id}`, `${chainLabel(ch.id)}: ${ch.residues.toLocaleString('en')} residues`)));
    const model = $(`model${k + 1}`);
    const many = c.models.length > 1;
    const first = k === 0 && many ? 'every model (a table)' : (many ? 'the first (as cafit reads it)' : `model ${c.models[0] ?? 1}, the only one`);
    model.replaceChildren(option('-', first), ...(many ? c.models.map((n) => option(`=${n}`, `model ${n}`)) : []));
    model.disabled = !many;
    chain.disabled = c.chains.length === 0;
    const chains = c.chains.length;
    const models = c.models.length;
    const kind = c.format === 'mmcif' ? 'mmCIF' : 'PDB';
    $(`holds${k + 1}`).textContent = `This ${kind} file holds ${chains === 1 ? 'one chain' : `${chains} chains`} of residues (${c.chains.map((ch) => (ch.id === '' ? 'blank' : ch.id)).join(', ') || 'none'}) `
      + `in ${models === 1 ? 'one model' : `${models.toLocaleString('en')} models`}${models > 1 ? ` (${c.models[0]} to ${c.models[models - 1]})` : ''}.`;
  }

  // The chains and models the pickers choose, as cafitCompare takes them.
  function pickedChoices() {
    const out = {};
    for (const k of [1, 2]) {
      const chain = $(`chain${k}`).value;
      const model = $(`model${k}`).value;
      if (chain.startsWith('=')) out[`chain${k}`] = chain.slice(1);
      if (model.startsWith('=')) out[`model${k}`] = Number(model.slice(1));
    }
    return out;
  }

  for (const id of ['chain1', 'model1', 'chain2', 'model2']) {
    $(id).addEventListener('change', () => {
      if (slots[0] && slots[1]) runComparison();
    });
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

  // The pairing, as cafit's --pair names it; a new choice compares the files again.
  const PAIRING_HINTS = {
    number: 'Each residue of structure 1 with the residue of structure 2 that has its number: '
      + 'cafit\'s rule (--pair number), for structures numbered alike.',
    sequence: 'The two sequences aligned end to end (BLOSUM62; a gap of k residues costs 10 + k); '
      + 'residues in one column are paired (--pair sequence), for structures numbered differently.',
    identical: 'As the sequence alignment, but only columns that hold the same amino acid are '
      + 'paired (--pair identical).',
    structure: 'The residues the two shapes align, whatever their sequences and numbers: the '
      + 'alignment with the highest TM-score found (--pair structure), for homologues and designs.',
  };
  const describePairing = () => { $('pairing-hint').textContent = PAIRING_HINTS[$('pairing').value]; };
  $('pairing').addEventListener('change', () => {
    describePairing();
    if (slots[0] && slots[1]) runComparison();
  });
  describePairing();

  // The hint under the report offers what it says: the residues paired by sequence.
  $('pair-by-sequence').addEventListener('click', () => {
    $('pairing').value = 'sequence';
    describePairing();
    if (slots[0] && slots[1]) runComparison();
  });

  // The scores: a new choice shows the fit on screen again, with them or without. With a file
  // of models the table stays; only the chosen model is compared again.
  const scoresWanted = () => $('scores').checked;
  $('scores').addEventListener('change', () => {
    if (ensemble) fetchModel();
    else if (slots[0] && slots[1]) runComparison();
  });

  // Complexes: the two files compared whole, every chain, as `cafit --complex` compares them.
  const complexWanted = () => $('complex').checked;
  $('complex').addEventListener('change', () => {
    if (slots[0] && slots[1]) runComparison();
  });

  function base64ToBytes(text) {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
    return out;
  }

  // ---------------------------------------------------------------------------------------
  // Showing a comparison

  // Times of the last run (ms since page load), for the speed checks; for a table of models,
  // the library's time for it in the worker and the time from the start of the run to the
  // table on screen.
  const timings = { click: null, report: null, computeMs: null, tableMs: null, tableOnScreenMs: null };
  window.cafitTimings = timings;

  let shown = null;  // the parts of the comparison on screen
  let chosen = null;  // structure 1's slot and the choices of the comparison on screen
  let generation = 0;

  async function runComparison() {
    const mine = ++generation;
    const started = performance.now();
    const [a, b] = slots;
    const pair = $('pairing').value;
    // The table on screen stays until the new outcome replaces it, but no longer answers.
    ensemble = null;
    dropStaleTables();
    $('status').textContent = `Comparing ${a.name} with ${b.name}…`;
    const scores = scoresWanted();
    const choices = pickedChoices();
    if (complexWanted()) {
      const c = await request({ kind: 'complex', name1: a.name, name2: b.name, ...choices }, [a.bytes, b.bytes]);
      if (mine !== generation) return;
      chosen = { a, choices };
      hideModels();
      showComplex(c, a.name, b.name);
      return;
    }
    const r = await request({ kind: 'open', name1: a.name, name2: b.name, pair, scores, ...choices }, [a.bytes, b.bytes], (done) => {
      if (mine === generation) {
        $('status').textContent = `Comparing every model of ${a.name} with ${b.name}: ${done.toLocaleString('en')} models so far…`;
      }
    });
    if (mine !== generation) return;  // files changed meanwhile
    chosen = { a, choices };
    if (r.models) {
      showModels(r, a.name, b.name, pair);
      timings.tableMs = r.computeMs;
      timings.tableOnScreenMs = performance.now() - started;
    } else {
      hideModels();
      show(r, a.name, b.name, pair, null, scores);
    }
  }

  // Structure k in words, with the chain and model chosen of it (`model`: the row of the
  // table shown): "chain B of 3o21.pdb", "model 3 of 2k39.pdb".
  function named(k, name, model) {
    const c = chosen ? chosen.choices : {};
    const parts = [];
    if (c[`chain${k}`] !== undefined) parts.push(chainLabel(c[`chain${k}`]));
    if (model) parts.push(`model ${model.number}`);
    else if (c[`model${k}`] !== undefined) parts.push(`model ${c[`model${k}`]}`);
    return parts.length ? `${parts.join(', ')} of ${name}` : name;
  }

  // `model`: the row of the table the comparison is of, or null for two files; `scores`:
  // whether they were asked for.
  function show(r, name1, name2, pair, model, scores) {
    shown = { ...r, name1, name2, model };
    document.body.dataset.shown = `${name1}\n${name2}`;
    document.body.dataset.model = model ? String(model.position) : '';
    const failed = r.error.length > 0;
    drawing = null;
    viewFor(false);
    $('failure').hidden = !failed;
    $('results').hidden = failed;
    if (failed) {
      $('failure-text').textContent = bytesToText(r.error);
      // Why, in the one line every door but the program gives (the library's brief of it).
      $('status').textContent =
          `The comparison of ${named(1, name1, model)} with ${named(2, name2)} stopped: ${bytesToText(r.brief)}`;
      timings.report = performance.now();
      return;
    }
    const report = bytesToText(r.report);
    $('report').textContent = report;
    // Pairs by number of residues with different names: the numbering may differ.
    const hint = bytesToText(r.hint);
    $('numbering-hint').hidden = !hint;
    $('numbering-text').textContent = hint ? `${hint.charAt(0).toUpperCase()}${hint.slice(1)}.` : '';
    $('report-which').textContent = model ? `: model ${model.number}` : '';
    timings.report = performance.now();
    timings.computeMs = r.computeMs;
    const residues = parseResidues(bytesToText(r.residues));
    const common = residues.length > 0;
    const scoreFields = bytesToText(r.scores);
    const lddt = scoreFields ? perResidue(r.lddt) : null;
    // Structure 1 named in words: the file, or the model of it.
    const first = model ? `model ${model.number} of ${name1}` : name1;
    const quoted1 = model ? `model ${model.number} of '${name1}'` : `'${name1}'`;
    $('summary').replaceChildren(...summary(bytesToText(r.fields), scoreFields, first, quoted1, name2, pair, common, scores));
    showAlignment(bytesToText(r.alignment));
    $('dl-displacement').disabled = !common;
    $('dl-moved').disabled = !common;
    updateDownloads();
    $('status').textContent = common ? `Compared ${named(1, name1, model)} with ${named(2, name2)}.`
      : nothingPaired(r, first, quoted1, name2, pair);
    document.querySelector('.plot-box').hidden = !common;
    document.querySelector('.view-box').hidden = !common;
    if (common) drawLater(r, residues, lddt);
  }

  // Two complexes: the program's report and block as the library writes them, the mapping,
  // the interfaces and the totals laid out (names from the library's JSON, values as the
  // block prints them), and both assemblies in 3D, the model moved by the assembly's fit.
  // The plot and the downloads but the report's are those of one chain's fit: hidden, off.
  function showComplex(r, name1, name2) {
    shown = { ...r, name1, name2, model: null };
    document.body.dataset.shown = `${name1}\n${name2}`;
    document.body.dataset.model = '';
    drawing = null;
    const failed = r.error.length > 0;
    $('failure').hidden = !failed;
    $('results').hidden = failed;
    timings.computeMs = r.computeMs;
    if (failed) {
      $('failure-text').textContent = bytesToText(r.error);
      $('status').textContent =
          `The comparison of ${named(1, name1, null)} with ${named(2, name2)} as complexes stopped: ${bytesToText(r.brief)}`;
      timings.report = performance.now();
      return;
    }
    const report = bytesToText(r.report);
    $('report').textContent = report;
    $('numbering-hint').hidden = true;
    $('report-which').textContent = ': complexes';
    $('summary').replaceChildren();
    showAlignment('');
    const json = JSON.parse(bytesToText(r.complex));
    showComplexTables(json, blockValues(report));
    $('dl-displacement').disabled = true;
    $('dl-moved').disabled = true;
    updateDownloads();
    document.querySelector('.plot-box').hidden = true;
    const drawn = r.moved.length > 0;
    document.querySelector('.view-box').hidden = !drawn;
    $('status').textContent = `Compared ${named(1, name1, null)} with ${named(2, name2)} as complexes.`;
    timings.report = performance.now();
    if (drawn) drawLater({ assemblies: json, moved: r.moved, target: r.target });
  }

  // The values of the complex's block (format_complex_report's fixed lines) as it prints
  // them: the fields of each chain's and interface's line, and the labelled values of the
  // other lines by their labels.
  function blockValues(report) {
    const lines = report.split('\n');
    const block = lines.slice(lines.findIndex((l) => l.startsWith('Chain mapping= ')));
    const fields = (l) => l.trim().split(/ +/);
    const labelled = {};
    for (const l of block) {
      if (/^(Chain|Interface) +[\d-]/.test(l) || l.startsWith('Chain mapping= ')) continue;
      for (const m of l.matchAll(/([A-Za-z][\w .-]*?)= *(\S+)/g)) labelled[m[1]] = m[2];
    }
    return {
      chains: block.filter((l) => /^Chain +[\d-]/.test(l)).map(fields),
      interfaces: block.filter((l) => /^Interface +[\d-]/.test(l)).map(fields),
      labelled,
    };
  }

  const chainName = (name) => (name === '' ? '(blank)' : name);

  function cell(text, number) {
    const td = document.createElement('td');
    td.textContent = text;
    if (number) td.className = 'number';
    return td;
  }

  function row(cells) {
    const tr = document.createElement('tr');
    tr.append(...cells);
    return tr;
  }

  function showComplexTables(json, block) {
    viewFor(true);
    const byName = (list, name) => list.find((c) => c.name === name);
    const kind = (c) => (c.kind === 'nucleic_acid' ? 'nucleic acid' : 'protein');
    const names = (list) => list.map(chainName).join(', ');
    const unmapped = [];
    if (json.unmapped_model_chains.length) unmapped.push(`model chains mapped to nothing: ${names(json.unmapped_model_chains)}`);
    if (json.unmapped_reference_chains.length) unmapped.push(`reference chains mapped to nothing: ${names(json.unmapped_reference_chains)}`);
    const search = { given: 'given', exhaustive: 'found by trying every mapping', heuristic: 'found by a search' }[json.method] || json.method;
    $('mapping-words').textContent = json.mapping.length
      ? `${json.mapping_text}: ${json.mapping.length === 1 ? 'one chain' : `${json.mapping.length} chains`} mapped, ${search}`
        + ` (${json.mappings_examined.toLocaleString('en')} examined)${unmapped.length ? `; ${unmapped.join('; ')}` : ''}.`
      : 'No chain of the model maps onto a chain of the reference.';
    $('mapping-body').replaceChildren(...json.mapping.map((m, k) => {
      const mc = byName(json.model_chains, m.model);
      const rc = byName(json.reference_chains, m.reference);
      const f = block.chains[k] || [];
      return row([cell(chainName(m.model)), cell(chainName(m.reference)), cell(kind(mc)),
        cell(`${mc.residues}, ${rc.residues}`, true), cell(String(m.aligned.length), true), cell(String(m.pairs.length), true),
        ...f.slice(1, 9).map((v) => cell(v, true))]);
    }));
    $('interfaces-words').textContent = json.interfaces.length
      ? `${json.interfaces.length === 1 ? 'One interface' : `${json.interfaces.length} interfaces`} of the reference scored`
        + `${json.interfaces_not_mapped ? `, ${json.interfaces_not_mapped} left out (a chain not mapped)` : ''}.`
      : `No interface of the reference is scored${json.interfaces_not_mapped ? ` (${json.interfaces_not_mapped} with a chain not mapped)` : ''}.`;
    $('interfaces-body').replaceChildren(...json.interfaces.map((f, k) => {
      const v = block.interfaces[k] || [];
      return row([cell(names(f.reference)), cell(names(f.model)),
        ...[v[4], v[5], v[6], v[2], v[3], v[7], v[1]].map((x) => cell(x, true)), cell(v[8])]);
    }));
    const b = block.labelled;
    const totals = [
      ['DockQ', b.DockQ], ['Class', b.class], ['Interfaces scored', b.interfaces], ['Interfaces not mapped', b['not mapped']],
      ['QS-score', b['QS-score']], ['QS-score, best', b.best],
      ['Oligomeric lDDT', b['Oligomeric lDDT']], ['Oligomeric lDDT, weighted', b.weighted],
      ['Assembly TM-score', b['Assembly TM-score']], ['Its d0 (Å)', b.d0], ['Reference length L', b.L],
      ['Assembly RMSD (Å)', b.RMSD], ['Trace pairs', b.pairs],
    ];
    $('complex-totals').replaceChildren(...totals.flatMap(([label, value]) => {
      const dt = document.createElement('dt');
      dt.textContent = label;
      const dd = document.createElement('dd');
      dd.textContent = value === undefined ? '-' : value;
      return [dt, dd];
    }));
  }

  // The report first; the drawings on the next frame, of the comparison shown last only when
  // several come before it (keys held down in the table of models).
  let drawing = null;  // what the next frame draws
  let drawScheduled = false;

  // `r`: the parts of one fit, or {assemblies: the JSON, moved, target} for two complexes.
  function drawLater(r, residues, lddt) {
    drawing = r.assemblies ? r : { r, residues, lddt };
    if (drawScheduled) return;
    drawScheduled = true;
    requestAnimationFrame(() => {
      drawScheduled = false;
      const d = drawing;
      drawing = null;
      if (!d) return;
      if (d.assemblies) {
        drawComplexView(bytesToText(d.moved), bytesToText(d.target), d.assemblies);
        return;
      }
      drawPlot(d.residues, d.lddt);
      drawView(bytesToText(d.r.moved), bytesToText(d.r.target), d.residues, d.lddt);
    });
  }

  // The lDDT of every residue of structure 1 (the library's doubles), null for one without.
  function perResidue(bytes) {
    const values = new Float64Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 8);
    return Array.from(values, (v) => (Number.isNaN(v) ? null : v));
  }

  // Number, insertion code ('' for none), name and displacement length of every residue of
  // structure 1; the number comes with its code ("52A").
  function parseResidues(text) {
    const out = [];
    for (const line of text.split('\n')) {
      if (!line) continue;
      const [label, name, length] = line.split('\t');
      const [, number, code] = /^(-?\d+)(.*)$/s.exec(label);
      out.push({number: Number(number), code, name, length: Number(length)});
    }
    return out;
  }

  // A structure without any C-alpha atom is not a pairing problem: say which one it is.
  function noCalpha(len1, len2, quoted1, name2) {
    if (len1 === '0') return `no C-alpha atom in ${quoted1}`;
    if (len2 === '0') return `no C-alpha atom in '${name2}'`;
    return '';
  }

  // Why nothing was fitted, for each pairing.
  function whyNothing(first, name2, pair) {
    if (pair === 'number') return `${first} and ${name2} share no residue number`;
    if (pair === 'identical') return `the alignment of ${first} with ${name2} pairs no identical residues`;
    if (pair === 'structure') return `the structural alignment of ${first} with ${name2} pairs no residues`;
    return `the alignment of ${first} with ${name2} pairs no residues`;
  }

  function nothingPaired(r, first, quoted1, name2, pair) {
    const [len1, len2] = bytesToText(r.fields).split('\t');
    const why = noCalpha(len1, len2, quoted1, name2) || whyNothing(first, name2, pair);
    return `${why.charAt(0).toUpperCase()}${why.slice(1)}.`;
  }

  const para = (parts) => {
    const p = document.createElement('p');
    p.append(...parts);
    return p;
  };
  const strong = (text) => {
    const s = document.createElement('strong');
    s.textContent = text;
    return s;
  };

  const PAIRED_BY = {
    number: 'by residue number',
    sequence: 'by aligning the sequences',
    identical: 'by aligning the sequences, identical residues only',
    structure: 'by aligning the structures',
  };

  // The report's numbers in words: the fields as the report prints them, from the library;
  // the scores' as their lines print them.
  function summary(fields, scoreFields, first, quoted1, name2, pair, common, scores) {
    const [len1, len2, n, rmsd, drmsd] = fields.trimEnd().split('\t');
    if (!common) {
      const why = noCalpha(len1, len2, quoted1, name2) || whyNothing(first, name2, pair);
      return [para([`${why}, so nothing was fitted`, scores ? ' and there is nothing to score.' : '.'])];
    }
    return [
      para([strong(`${n} residues`), pair === 'number' ? ' in common' : ` paired ${PAIRED_BY[pair]}`,
        ` (structure 1: ${len1} C-alpha atoms, structure 2: ${len2}).`]),
      para(['After the fit, the paired C-alpha atoms are ', strong(`${rmsd} Å`),
        ' apart (root-mean-square deviation, RMSD).']),
      para(['Distances inside each structure differ by ', strong(`${drmsd} Å`),
        ' (distance RMSD, no fit needed).']),
      ...(scoreFields ? scoreWords(scoreFields) : []),
    ];
  }

  // A fraction as a whole percentage.
  const percent = (text) => `${Math.round(Number(text) * 100)}%`;

  // What the score lines say, structure 1 taken as a model of structure 2.
  function scoreWords(text) {
    const [tm, d0, length, maxsub, gdtTs, gdtHa, , , , , , lddt] = text.trimEnd().split('\t');
    const t = Number(tm);
    let fold;
    if (t > 0.5) fold = 'above 0.5: the two have about the same fold';
    else if (t < 0.17) fold = 'below 0.17: they are no more alike than unrelated, random structures';
    else fold = 'between 0.17 (unrelated structures) and 0.5 (about the same fold): alike in part, not the same fold';
    return [
      para(['TM-score ', strong(tm), ` (1 for identical structures), ${fold}. Every pair counts, `
        + `the near ones most: a pair ${d0} Å apart counts half (d0, set by the length).`]),
      para(['GDT_TS ', strong(gdtTs), `: under the best superposition for each distance, on average ${percent(gdtTs)} `
        + 'of structure 2\'s residues lie within 1, 2, 4 and 8 Å of their partners; GDT_HA ', strong(gdtHa),
      ', the same within 0.5, 1, 2 and 4 Å. MaxSub ', strong(maxsub), ': the TM-score\'s sum with d0 = 3.5 Å, over the pairs '
      + 'closer than that.']),
      para(['lDDT ', strong(lddt), `: with no superposition at all, structure 1 keeps ${percent(lddt)} of `
        + 'the distances between structure 2\'s C-alpha atoms up to 15 Å apart, to within 0.5, 1, 2 and 4 Å '
        + '(the four averaged).']),
      para([`Each score runs from 0 to 1, over all of structure 2 (L = ${length} residues): its residues without `
        + 'a partner count 0. The last four lines of the report give the TM-score\'s superposition.']),
    ];
  }

  // ---------------------------------------------------------------------------------------
  // The sequence or structural alignment, in stretches of 60 columns

  const STRETCH = 60;

  function showAlignment(text) {
    const box = $('alignment-box');
    box.hidden = !text;
    if (!text) return;
    const [head, seq1, marks, seq2, numbers1, numbers2] = text.split('\n');
    const fields = head.split('\t');
    const byStructure = fields[0] === 'structure';
    $('alignment-title').textContent = byStructure ? 'Structural alignment' : 'Sequence alignment';
    $('alignment-key').hidden = byStructure;
    $('structure-key').hidden = !byStructure;
    $('alignment').setAttribute('aria-describedby', byStructure ? 'structure-key' : 'alignment-key');
    if (byStructure) {
      const [, pairs, rmsd, identity, by2, by1] = fields;
      $('alignment-words').replaceChildren(
        strong(`${pairs} pairs`), ' aligned by shape, ', strong(`${rmsd} Å`),
        ' apart after their own fit, identity ', strong(identity), '. TM-score ', strong(by2),
        ' normalised by structure 2\'s length, ', strong(by1), ' by structure 1\'s.');
    } else {
      const [score, aligned, identical, identity] = fields;
      $('alignment-words').replaceChildren(
        strong(`${aligned} columns`), ' hold a residue of each structure, ', strong(`${identical}`),
        ' of them the same amino acid: identity ', strong(identity),
        `. Score ${score} (BLOSUM62; a gap of k residues costs 10 + k).`);
    }
    const nums = [numbers1, numbers2].map((t) => (t ? t.split(' ') : []));
    const seqs = [seq1, seq2];
    const at = [0, 0];  // residues of each structure before the stretch
    const width = Math.max(1, ...nums.flat().map((x) => x.length));
    const lines = [];
    for (let k = 0; k < seq1.length; k += STRETCH) {
      const row = (s) => {
        const part = seqs[s].slice(k, k + STRETCH);
        const count = part.replace(/-/g, '').length;
        const from = count ? nums[s][at[s]] : '';
        const to = count ? nums[s][at[s] + count - 1] : '';
        at[s] += count;
        return `structure ${s + 1} ${from.padStart(width)} ${part} ${to}`.trimEnd();
      };
      const top = row(0);
      // A stretch without a pair keeps a line of blanks between its two: never an empty line,
      // which would end the stretch.
      const between = `${' '.repeat(13 + width)}${marks.slice(k, k + STRETCH)}`;
      lines.push(top, between.trimEnd() || between, row(1), '');
    }
    $('alignment').textContent = lines.join('\n').trimEnd();
  }

  // ---------------------------------------------------------------------------------------
  // Every model of a file: the table, its plot, and the model chosen

  const ROW_HEIGHT = 28;
  let ensemble = null;  // {name1, name2, pair, rows, table, selected, shownAt, shownScores}

  // The rows of the table as cafit-batch --models writes it.
  function parseTable(text) {
    const rows = [];
    const lines = text.split('\n');
    for (let k = 1; k < lines.length; ++k) {
      if (!lines[k]) continue;
      const f = lines[k].split('\t');
      rows.push({
        position: rows.length + 1, number: f[1], length: f[2], referenceLength: f[3], common: f[4],
        rmsd: f[5], drmsd: f[6], status: f[7], message: f[8],
      });
    }
    return rows;
  }

  function hideModels() {
    ensemble = null;
    $('models-section').hidden = true;
    if (modelsPlot) {
      modelsPlot.destroy();
      modelsPlot = null;
    }
  }

  function showModels(r, name1, name2, pair) {
    const rows = parseTable(bytesToText(r.table));
    ensemble = { name1, name2, pair, rows, table: r.table, selected: 0, shownAt: -1, shownScores: false };
    $('models-section').hidden = false;
    $('models-summary').replaceChildren(...modelsSummary(ensemble));
    const grid = $('models');
    grid.setAttribute('aria-rowcount', String(rows.length + 1));
    $('models-body').style.height = `${rows.length * ROW_HEIGHT}px`;
    grid.scrollTop = 0;
    renderRows();
    requestAnimationFrame(() => drawModelsPlot(ensemble));
    selectModel(0);
  }

  function modelsSummary(e) {
    const ok = e.rows.filter((row) => row.status === 'ok');
    const ref = ok.length ? ok[0].referenceLength : null;
    const out = [para([strong(`${e.rows.length.toLocaleString('en')} models`), ` in ${e.name1}, each fitted on its own onto ${e.name2}`,
      ref ? ` (${ref} C-alpha atoms)` : '', `, residues paired ${PAIRED_BY[e.pair]}.`])];
    let low = null;
    let high = null;
    for (const row of ok) {
      const v = Number(row.rmsd);
      if (!Number.isFinite(v)) continue;
      if (!low || v < Number(low.rmsd)) low = row;
      if (!high || v > Number(high.rmsd)) high = row;
    }
    if (low) {
      out.push(para(['RMSD after the fit from ', strong(`${low.rmsd} Å`), ` (model ${low.number}) to `,
        strong(`${high.rmsd} Å`), ` (model ${high.number}).`]));
    }
    const failed = e.rows.length - ok.length;
    if (failed) {
      out.push(para([`${failed.toLocaleString('en')} ${failed === 1 ? 'model was' : 'models were'} not fitted: the last column says why.`]));
    }
    return out;
  }

  // Only the rows in sight (and the chosen one) are in the page, however many models there are.
  function renderRows() {
    if (!ensemble) return;
    const grid = $('models');
    const { rows, selected } = ensemble;
    const from = Math.max(0, Math.floor(grid.scrollTop / ROW_HEIGHT) - 5);
    const to = Math.min(rows.length, Math.ceil((grid.scrollTop + grid.clientHeight) / ROW_HEIGHT) + 5);
    const wanted = [];
    for (let k = from; k < to; ++k) wanted.push(k);
    if (selected < from || selected >= to) wanted.push(selected);
    $('models-body').replaceChildren(...wanted.map((k) => rowElement(rows[k], k, k === selected)));
    grid.setAttribute('aria-activedescendant', `model-row-${selected}`);
  }

  function rowElement(row, k, chosen) {
    const e = document.createElement('div');
    e.className = 'grid-row';
    e.id = `model-row-${k}`;
    e.setAttribute('role', 'row');
    e.setAttribute('aria-rowindex', String(k + 2));
    e.setAttribute('aria-selected', chosen ? 'true' : 'false');
    e.style.top = `${k * ROW_HEIGHT}px`;
    const note = row.status === 'ok' ? '' : row.message;
    for (const text of [row.number, row.length, row.common, row.rmsd, row.drmsd, note]) {
      const cell = document.createElement('span');
      cell.setAttribute('role', 'gridcell');
      cell.textContent = text;
      e.append(cell);
    }
    e.addEventListener('click', () => selectModel(k));
    return e;
  }

  $('models').addEventListener('scroll', () => requestAnimationFrame(renderRows));

  $('models').addEventListener('keydown', (event) => {
    if (!ensemble) return;
    const page = Math.max(1, Math.floor($('models').clientHeight / ROW_HEIGHT) - 2);
    const last = ensemble.rows.length - 1;
    const k = ensemble.selected;
    const to = {
      ArrowDown: k + 1, ArrowUp: k - 1, PageDown: k + page, PageUp: k - page, Home: 0, End: last,
    }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    selectModel(Math.min(last, Math.max(0, to)));
  });

  // Chooses row k: marks it in the table and the plot, and shows its fit once the worker has
  // compared it (only the last chosen when the keys run ahead of the worker).
  function selectModel(k) {
    if (!ensemble) return;
    ensemble.selected = k;
    const grid = $('models');
    const top = k * ROW_HEIGHT;
    const head = grid.querySelector('.grid-head').offsetHeight;
    if (top < grid.scrollTop) grid.scrollTop = top;
    else if (top + ROW_HEIGHT > grid.scrollTop + grid.clientHeight - head) {
      grid.scrollTop = top + ROW_HEIGHT - grid.clientHeight + head;
    }
    renderRows();
    if (modelsPlot) modelsPlot.redraw(false, false);
    fetchModel();
  }

  let fetching = false;

  // Whether the fit on screen is not that of the chosen model as the controls now ask for it.
  const modelStale = () => ensemble && (ensemble.shownAt !== ensemble.selected || ensemble.shownScores !== scoresWanted());

  async function fetchModel() {
    if (fetching) return;
    fetching = true;
    try {
      while (modelStale()) {
        const e = ensemble;
        const k = e.selected;
        const row = e.rows[k];
        const scores = scoresWanted();
        $('status').textContent = `Comparing model ${row.number} of ${e.name1} with ${e.name2}…`;
        const r = await request({ kind: 'model', position: row.position, scores });
        if (e !== ensemble) break;
        e.shownAt = k;
        e.shownScores = scores;
        if (e.selected === k) show(r, e.name1, e.name2, e.pair, row, scores);
      }
    } finally {
      fetching = false;
      if (modelStale()) fetchModel();
    }
  }

  let modelsPlot = null;

  function drawModelsPlot(e) {
    if (e !== ensemble) return;
    const box = $('models-plot');
    if (modelsPlot) modelsPlot.destroy();
    box.replaceChildren();
    const { rows } = e;
    // Model numbers that rise make the x axis; otherwise the models' places in the file.
    const numbers = rows.map((row) => Number(row.number));
    const rising = numbers.every((n, i) => i === 0 || n > numbers[i - 1]);
    const xs = rising ? numbers : rows.map((row) => row.position);
    const value = (text) => {
      const v = Number(text);
      return text !== '' && Number.isFinite(v) ? v : null;
    };
    const readout = $('models-readout');
    readout.textContent = 'Point at the plot to read a model.';
    modelsPlot = new uPlot({
      width: Math.max(320, box.clientWidth),
      height: 260,
      legend: { show: false },
      cursor: { drag: { x: false, y: false }, points: { size: 8 } },
      scales: { x: { time: false } },
      axes: [
        { label: rising ? 'model number (structure 1)' : 'model\u2019s place in the file', stroke: '#1f2933' },
        { label: 'Å', stroke: '#1f2933' },
      ],
      series: [
        {},
        { label: 'RMSD', stroke: '#1d4ed8', width: 1.5, points: { show: rows.length <= 200, size: 4 } },
        { label: 'distance RMSD', stroke: '#b45309', width: 1.5, dash: [6, 4], points: { show: false } },
      ],
      hooks: {
        setCursor: [(u) => {
          const i = u.cursor.idx;
          if (i == null || !ensemble) return;
          const row = ensemble.rows[i];
          readout.textContent = row.status === 'ok'
            ? `model ${row.number}: RMSD ${row.rmsd} Å, distance RMSD ${row.drmsd} Å`
            : `model ${row.number}: ${row.message}`;
        }],
        // The chosen model: a vertical line.
        draw: [(u) => {
          if (e !== ensemble) return;
          const x = Math.round(u.valToPos(u.data[0][e.selected], 'x', true));
          const ctx = u.ctx;
          ctx.save();
          ctx.strokeStyle = '#1f2933';
          ctx.lineWidth = 1;
          ctx.beginPath();
          ctx.moveTo(x, u.bbox.top);
          ctx.lineTo(x, u.bbox.top + u.bbox.height);
          ctx.stroke();
          ctx.restore();
        }],
      },
    }, [xs, rows.map((row) => value(row.rmsd)), rows.map((row) => value(row.drmsd))], box);
    modelsPlot.over.addEventListener('click', () => {
      const i = modelsPlot && modelsPlot.cursor.idx;
      if (i != null) selectModel(i);
    });
  }

  // ---------------------------------------------------------------------------------------
  // Plot

  let plot = null;

  // The plot of each residue's displacement, and with the scores its lDDT (null where the
  // residue has none) on an axis of its own.
  function drawPlot(residues, lddt) {
    const box = $('plot');
    if (plot) plot.destroy();
    box.replaceChildren();
    $('plot-title').textContent = lddt ? 'Displacement after the fit and lDDT, residue by residue'
      : 'Displacement after the fit, residue by residue';
    $('plot-legend').hidden = !lddt;
    // Residue numbers that rise make the x axis; otherwise (repeated or falling numbers, 52
    // and 52A among them) the residues are placed by their position in the file.
    const rising = residues.every((r, i) => i === 0 || r.number > residues[i - 1].number);
    const xs = residues.map((r, i) => (rising ? r.number : i + 1));
    const ys = residues.map((r) => r.length);
    const readout = $('plot-readout');
    readout.textContent = 'Point at the plot to read a residue.';
    const width = Math.max(320, box.clientWidth);
    const axes = [
      { label: rising ? 'residue number (structure 1)' : 'position in structure 1', stroke: '#1f2933' },
      { label: 'displacement (Å)', stroke: '#1f2933' },
    ];
    const series = [
      {},
      { label: 'displacement', stroke: '#1d4ed8', width: 1.5, fill: 'rgba(29, 78, 216, 0.12)',
        points: { show: residues.length <= 400, size: 4 } },
    ];
    const data = [xs, ys];
    if (lddt) {
      axes.push({ scale: 'lddt', side: 1, label: 'lDDT', stroke: '#1f2933', grid: { show: false } });
      series.push({ label: 'lDDT', scale: 'lddt', stroke: '#b45309', width: 1.5, dash: [6, 4],
        points: { show: false } });
      data.push(lddt);
    }
    plot = new uPlot({
      width,
      height: 260,
      legend: { show: false },
      cursor: { drag: { x: false, y: false }, points: { size: 8 } },
      // Zero everywhere (a structure onto itself) still gets an axis of 1 Å, not of 100.
      scales: {
        x: { time: false },
        y: { range: (u, min, max) => (max > 0 ? uPlot.rangeNum(0, max, 0.1, true) : [0, 1]) },
        lddt: { range: [0, 1] },
      },
      axes,
      series,
      hooks: {
        setCursor: [(u) => {
          const i = u.cursor.idx;
          if (i == null) return;
          const r = residues[i];
          let said = `${r.name.trim()} ${r.number}${r.code}: ${r.length.toFixed(3)} Å`;
          if (lddt) said += lddt[i] === null ? ', no lDDT (no partner)' : `, lDDT ${lddt[i].toFixed(4)}`;
          readout.textContent = said;
        }],
      },
    }, data, box);
    // For tests: what the plot draws.
    window.cafitPlotted = { numbers: residues.map((r) => r.number), displacement: ys, lddt };
  }

  window.addEventListener('resize', () => {
    if (plot) plot.setSize({ width: Math.max(320, $('plot').clientWidth), height: 260 });
    if (modelsPlot) modelsPlot.setSize({ width: Math.max(320, $('models-plot').clientWidth), height: 260 });
    renderRows();
  });

  // ---------------------------------------------------------------------------------------
  // 3D view

  let viewer = null;
  let colouring = null;  // {moved, high, lddt}: structure 1's drawn trace and what colours it

  // Blue at 0 through yellow to red at 1.
  function scaleColour(f) {
    const stops = [[37, 99, 235], [250, 204, 21], [220, 38, 38]];
    const s = f < 0.5 ? 0 : 1;
    const g = f < 0.5 ? f * 2 : (f - 0.5) * 2;
    const c = stops[s].map((v, k) => Math.round(v + (stops[s + 1][k] - v) * g));
    return (c[0] << 16) | (c[1] << 8) | c[2];
  }

  // Blue for no displacement through yellow to red for the largest.
  const displacementColour = (value, high) => scaleColour(high > 0 ? Math.min(1, Math.max(0, value / high)) : 0);
  // Blue for an lDDT of 1 through yellow to red for 0; grey for a residue without one.
  const lddtColour = (value) => (value === null || value === undefined ? 0x52606d : scaleColour(1 - Math.min(1, Math.max(0, value))));

  // The viewer emptied for new models, made on first use.
  function freshViewer() {
    if (!viewer) {
      viewer = $3Dmol.createViewer($('view'), { backgroundColor: 'white', antialias: true });
    }
    // Only models are ever added; clear() would also draw the empty scene once more.
    viewer.removeAllModels();
  }

  // The view's title, legends and colour choice: those of one fit or (`complex`) of two
  // complexes.
  function viewFor(complex) {
    $('complex-box').hidden = !complex;
    $('view-title').textContent = complex ? 'Both assemblies\' traces after the assembly\'s fit'
      : 'Both C-alpha traces after the fit';
    $('view-legend').hidden = complex;
    $('complex-legend').hidden = !complex;
    document.querySelector('.colour-choice').hidden = complex;
    if (complex) $('colour-hint').hidden = true;
  }

  function drawView(movedPdb, targetPdb, residues, lddt) {
    const high = residues.reduce((m, r) => Math.max(m, r.length), 0);
    $('scale-high').textContent = high.toFixed(1);
    freshViewer();
    const target = viewer.addModel(targetPdb, 'pdb');
    target.setStyle({}, { cartoon: { style: 'trace', color: '#9aa5b1', thickness: 0.15 } });
    colouring = { moved: viewer.addModel(movedPdb, 'pdb'), high, lddt };
    showColourChoice(Boolean(lddt));
    colour();
    viewer.zoomTo();
    viewer.zoom(1.25);
    viewer.render();  // builds the new models' drawing and draws it
  }

  // A colour for each mapped chain, by its place in the mapping from 1: ten far apart, then
  // hues a golden angle apart; grey (0) for a chain mapped to nothing.
  const CHAIN_COLOURS = [0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd, 0x8c564b, 0xe377c2, 0x17becf,
    0xbcbd22, 0x393b79];
  function chainColour(place) {
    if (!(place >= 1)) return 0x9aa5b1;
    if (place <= CHAIN_COLOURS.length) return CHAIN_COLOURS[place - 1];
    const h = ((place - CHAIN_COLOURS.length) * 137.508) % 360;
    const f = (n) => {
      const k = (n + h / 30) % 12;
      return Math.round(255 * (0.45 - 0.4 * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
    };
    return (f(0) << 16) | (f(8) << 8) | f(4);
  }
  const hex = (c) => `#${c.toString(16).padStart(6, '0')}`;

  // Two complexes: the model's trace thick, the reference's thin, each chain in the colour of
  // its place in the mapping (the traces' B-factor column, from the library).
  function drawComplexView(movedPdb, targetPdb, json) {
    freshViewer();
    colouring = null;
    const byPlace = (atom) => chainColour(Math.round(atom.b));
    viewer.addModel(targetPdb, 'pdb').setStyle({}, { cartoon: { style: 'trace', thickness: 0.15, colorfunc: byPlace } });
    viewer.addModel(movedPdb, 'pdb').setStyle({}, { cartoon: { style: 'trace', thickness: 0.45, colorfunc: byPlace } });
    const legend = [];
    json.mapping.forEach((m, k) => {
      const swatch = document.createElement('span');
      swatch.className = 'swatch chain';
      swatch.style.background = hex(chainColour(k + 1));
      swatch.dataset.colour = hex(chainColour(k + 1));
      swatch.setAttribute('aria-hidden', 'true');
      legend.push(swatch, ` ${chainName(m.model)} onto ${chainName(m.reference)}; `);
    });
    if (json.unmapped_model_chains.length || json.unmapped_reference_chains.length) {
      const swatch = document.createElement('span');
      swatch.className = 'swatch chain';
      swatch.style.background = hex(chainColour(0));
      swatch.setAttribute('aria-hidden', 'true');
      legend.push(swatch, ' chains mapped to nothing; ');
    }
    legend.push('thick: structure 1 (the model), moved; thin: structure 2 (the reference). '
      + 'Drag to turn, wheel or pinch to zoom.');
    $('complex-legend').replaceChildren(...legend);
    viewer.zoomTo();
    viewer.zoom(1.25);
    viewer.render();
  }

  // Structure 1's trace coloured as the control says: one atom a residue, in order, so an
  // atom's index in its model is its residue's.
  function colour() {
    const { moved, high, lddt } = colouring;
    const byLddt = lddt && $('colour-by').value === 'lddt';
    $('legend-displacement').hidden = byLddt;
    $('legend-lddt').hidden = !byLddt;
    moved.setStyle({}, {
      cartoon: { style: 'trace', thickness: 0.45,
        colorfunc: byLddt ? (atom) => lddtColour(lddt[atom.index]) : (atom) => displacementColour(atom.b, high) },
    });
  }

  // lDDT is a choice only where the scores were computed.
  function showColourChoice(scores) {
    const select = $('colour-by');
    select.querySelector('option[value=lddt]').disabled = !scores;
    if (!scores) select.value = 'displacement';
    $('colour-hint').hidden = scores;
  }

  $('colour-by').addEventListener('change', () => {
    if (!colouring) return;
    colour();
    viewer.render();
  });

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
    return name.replace(/\.(gz|bz2|xz|zst)$/i, '').replace(/\.(pdb|ent|cif|mmcif|txt)$/i, '');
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

  // Structure 1's part of a download's name: the file's stem, and a model's number after it
  // (NAME.N, as cafit-batch --models names its displacement files).
  const stem1 = (s) => (s.model ? `${stem(s.name1)}.${s.model.number}` : stem(s.name1));

  $('dl-displacement').addEventListener('click', () => {
    if (shown) download(shown.displacement, `${stem1(shown)}_on_${stem(shown.name2)}.disp`, 'text/plain');
  });
  $('dl-report').addEventListener('click', () => {
    if (shown) download(shown.report, `${stem1(shown)}_on_${stem(shown.name2)}.txt`, 'text/plain');
  });
  $('dl-moved').addEventListener('click', () => {
    if (shown) download(shown.moved, `${stem1(shown)}_moved.pdb`, 'chemical/x-pdb');
  });
  // The whole of structure 1 moved by the fit shown: in its own format, once its contents
  // (and so its format) are known.
  function updateDownloads() {
    const s = shown;
    const slot = chosen && chosen.a;
    const ready = Boolean(s && !s.error.length && s.fit.length === 96 && bytesToText(s.residues) && slot && slot.contents);
    $('dl-superposed').disabled = !ready;
    $('dl-superposed').textContent = ready
      ? `Moved structure 1, whole (${slot.contents.format === 'mmcif' ? 'mmCIF' : 'PDB'})` : 'Moved structure 1, whole';
  }

  $('dl-superposed').addEventListener('click', async () => {
    const s = shown;
    const slot = chosen && chosen.a;
    if (!s || !slot || !slot.contents) return;
    const fit = new Float64Array(s.fit.buffer.slice(s.fit.byteOffset, s.fit.byteOffset + 96));
    const format = slot.contents.format;
    const r = await request({ kind: 'superposed', name1: slot.name, fit, format }, [slot.bytes, new Uint8Array(0)]);
    if (r.error.length) {
      $('status').textContent = `Structure 1 cannot be written whole: ${bytesToText(r.brief)}`;
      return;
    }
    download(r.superposed, `${stem1(s)}_superposed.${format === 'mmcif' ? 'cif' : 'pdb'}`,
      format === 'mmcif' ? 'chemical/x-mmcif' : 'chemical/x-pdb');
  });

  $('dl-table').addEventListener('click', () => {
    if (ensemble) download(ensemble.table, `${stem(ensemble.name1)}_models_on_${stem(ensemble.name2)}.tsv`, 'text/tab-separated-values');
  });

  // ---------------------------------------------------------------------------------------

  startWorker();
  engine.ready.then(
    () => { $('status').textContent = 'Ready: choose two structure files, or load the example.'; },
    (e) => { $('status').textContent = `The comparison engine could not start: ${e.message}`; },
  );
})();
