// The page's worker: runs cafit's library (WebAssembly) on the page's files, away from the page.
'use strict';

importScripts('cafit.js');

// The parts the library keeps for the last job, by number (web/wasm/bindings.cpp).
const PARTS = [
  'report', 'displacement', 'error', 'moved', 'target', 'residues', 'fields', 'alignment', 'table',
  'scores', 'lddt', 'brief', 'fit', 'contents', 'superposed', 'hint', 'complex'
];

const ready = createCafit();

const encoder = new TextEncoder();

// The chains and models chosen, as the library reads them: chain 1, model 1, chain 2, model
// 2, a tab between, each "-" for none or "=" and its value.
function choiceText(job) {
  const field = (v) => (v === undefined || v === null ? '-' : `=${v}`);
  return [job.chain1, job.model1, job.chain2, job.model2].map(field).join('\t');
}

// Runs `call` with `texts` as C strings in the module's memory.
function withTexts(cafit, texts, call) {
  const held = [];
  try {
    for (const text of texts) {
      const bytes = encoder.encode(text + '\0');
      const ptr = cafit._malloc(bytes.length);
      if (!ptr) throw new Error('out of memory');
      cafit.HEAPU8.set(bytes, ptr);
      held.push(ptr);
    }
    return call(...held);
  } finally {
    for (const p of held) cafit._free(p);
  }
}

// Runs `call` with the two names, the pairing (cafit's --pair word, which the library reads)
// and the chains and models chosen as C strings in the module's memory.
function withNames(cafit, job, call) {
  const pair = job.pair === undefined ? 'number' : String(job.pair);
  return withTexts(cafit, [job.name1, job.name2, pair, choiceText(job)], call);
}

// The parts of the last job, each copied out of the module's memory.
function takeParts(cafit, result) {
  for (let k = 0; k < PARTS.length; ++k) {
    const ptr = cafit._cafit_web_part(k);
    const size = cafit._cafit_web_part_size(k);
    result[PARTS[k]] = cafit.HEAPU8.slice(ptr, ptr + size);
  }
  return result;
}

// Runs `call` on the job's two files, which the library reads from Module.cafitFiles 0 and 1
// as far as it needs them (web/wasm/bindings.cpp) and the worker keeps only for this job;
// gives the parts it made.
function onFiles(cafit, job, call) {
  cafit.cafitFiles[0] = job.bytes1;
  cafit.cafitFiles[1] = job.bytes2;
  try {
    const started = performance.now();
    call();
    const result = takeParts(cafit, { id: job.id, computeMs: performance.now() - started });
    result.inputs = [job.bytes1.buffer, job.bytes2.buffer];
    return result;
  } finally {
    cafit.cafitFiles[0] = null;
    cafit.cafitFiles[1] = null;
  }
}

// One comparison as cafit makes it (with --scores when job.scores).
function compare(cafit, job) {
  return onFiles(cafit, job, () => withNames(
      cafit, job,
      (n1, n2, p, c) => cafit._cafit_web_compare(
          n1, job.bytes1.length, n2, job.bytes2.length, job.views ? 1 : 0, p,
          job.scores ? 1 : 0, c)));
}

// The two files compared as complexes, as `cafit --complex` compares them: the report part
// is the program's output.
function complex(cafit, job) {
  return onFiles(cafit, job, () => withTexts(
      cafit, [job.name1, job.name2, choiceText(job)],
      (n1, n2, c) => cafit._cafit_web_complex(n1, job.bytes1.length, n2, job.bytes2.length, c)));
}

// The page's files: one comparison, or with a file of models as structure 1 the table of
// every model, after which the files stay here for the models chosen next.
function open(cafit, job) {
  cafit.cafitFiles[2] = job.bytes1;
  cafit.cafitFiles[3] = job.bytes2;
  let last = performance.now();
  cafit.cafitProgress = (models) => {
    const now = performance.now();
    if (now - last < 100) return;
    last = now;
    self.postMessage({ id: job.id, progress: models });
  };
  const started = performance.now();
  const code = withNames(
      cafit, job,
      (n1, n2, p, c) => cafit._cafit_web_open(
          n1, job.bytes1.length, n2, job.bytes2.length, p, job.scores ? 1 : 0, c));
  const result = takeParts(cafit, { id: job.id, computeMs: performance.now() - started });
  result.models = code === 2;
  if (!result.models) {
    cafit.cafitFiles[2] = null;
    cafit.cafitFiles[3] = null;
    result.inputs = [job.bytes1.buffer, job.bytes2.buffer];
  }
  return result;
}

// The model at a position of the file of models last opened, compared as `cafit` would.
function model(cafit, job) {
  const started = performance.now();
  cafit._cafit_web_model(job.position, job.scores ? 1 : 0);
  return takeParts(cafit, { id: job.id, computeMs: performance.now() - started });
}

// What one file holds (its format, models and chains), for the page's pickers.
function contents(cafit, job) {
  cafit.cafitFiles[0] = job.bytes1;
  try {
    withTexts(cafit, [job.name1], (n) => cafit._cafit_web_contents(n, job.bytes1.length));
    const result = takeParts(cafit, { id: job.id });
    result.inputs = [job.bytes1.buffer, job.bytes2.buffer];
    return result;
  } finally {
    cafit.cafitFiles[0] = null;
  }
}

// Structure 1 whole, moved by the fit shown (job.fit: its 12 doubles), in its own format.
function superposed(cafit, job) {
  cafit.cafitFiles[0] = job.bytes1;
  const fit = cafit._malloc(96);
  try {
    cafit.HEAPF64.set(job.fit, fit / 8);
    withTexts(cafit, [job.name1], (n) => cafit._cafit_web_superposed(
        n, job.bytes1.length, fit, job.format === 'mmcif' ? 1 : 0));
    const result = takeParts(cafit, { id: job.id });
    result.inputs = [job.bytes1.buffer, job.bytes2.buffer];
    return result;
  } finally {
    cafit._free(fit);
    cafit.cafitFiles[0] = null;
  }
}

const JOBS = { compare, complex, open, model, contents, superposed };

ready.then(
  (cafit) => {
    cafit.cafitFiles = [null, null, null, null];
    self.onmessage = (event) => {
      const job = event.data;
      let result;
      try {
        result = JOBS[job.kind](cafit, job);
      } catch (e) {
        // An abort inside the module leaves it unusable: the page starts a new worker.
        self.postMessage({ id: job.id, fatal: String(e && e.message ? e.message : e) });
        return;
      }
      // The file buffers of a finished job go back to the page for its next copies.
      const transfer = PARTS.map((p) => result[p].buffer).concat(result.inputs || []);
      self.postMessage(result, transfer);
    };
    self.postMessage({ ready: true });
  },
  (e) => self.postMessage({ fatal: 'the comparison engine did not load: ' + e }),
);
