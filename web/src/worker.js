// The page's worker: runs cafit's library (WebAssembly) on two files, away from the page.
'use strict';

importScripts('cafit.js');

// The parts the library keeps for the last comparison, by number (web/wasm/bindings.cpp).
const PARTS = ['report', 'displacement', 'error', 'moved', 'target', 'residues', 'fields'];

const ready = createCafit();

const encoder = new TextEncoder();

function nameToHeap(cafit, name) {
  const bytes = encoder.encode(name + '\0');
  const ptr = cafit._malloc(bytes.length);
  if (!ptr) throw new Error('out of memory');
  cafit.HEAPU8.set(bytes, ptr);
  return ptr;
}

function compare(cafit, job) {
  const held = [];
  try {
    const n1 = nameToHeap(cafit, job.name1);
    held.push(n1);
    const n2 = nameToHeap(cafit, job.name2);
    held.push(n2);
    // The library reads the files from here as far as it needs them (web/wasm/bindings.cpp).
    cafit.cafitFiles = [job.bytes1, job.bytes2];
    const started = performance.now();
    cafit._cafit_web_compare(n1, job.bytes1.length, n2, job.bytes2.length, job.views ? 1 : 0);
    const computeMs = performance.now() - started;
    const result = { id: job.id, computeMs };
    for (let k = 0; k < PARTS.length; ++k) {
      const ptr = cafit._cafit_web_part(k);
      const size = cafit._cafit_web_part_size(k);
      result[PARTS[k]] = cafit.HEAPU8.slice(ptr, ptr + size);
    }
    return result;
  } finally {
    cafit.cafitFiles = null;
    for (const p of held) cafit._free(p);
  }
}

ready.then(
  (cafit) => {
    self.onmessage = (event) => {
      const job = event.data;
      let result;
      try {
        result = compare(cafit, job);
      } catch (e) {
        // An abort inside the module leaves it unusable: the page starts a new worker.
        self.postMessage({ id: job.id, fatal: String(e && e.message ? e.message : e) });
        return;
      }
      // The file buffers go back to the page for its next copies.
      result.inputs = [job.bytes1.buffer, job.bytes2.buffer];
      const transfer = PARTS.map((p) => result[p].buffer).concat(result.inputs);
      self.postMessage(result, transfer);
    };
    self.postMessage({ ready: true });
  },
  (e) => self.postMessage({ fatal: 'the comparison engine did not load: ' + e }),
);
