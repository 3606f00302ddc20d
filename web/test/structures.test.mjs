// Whole structures on the page: chains and models chosen (through the API and the pickers),
// structure 1 downloaded whole and moved, and the numbering hint, each against the native cafit.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';

import {
  asText, chooseFiles, compareInPage, download, examples, lowContrast, mmcifFile, pageForTests, prody, runBatch,
  runNative, unlabelled, waitForStatus,
} from './harness.mjs';

const file = (path) => ({ name: path.slice(path.lastIndexOf('/') + 1), bytes: readFileSync(path) });

// Multi-chain entries, four chains each (3O21 lists ligands and waters after its polymers
// under the same ids; 2NWL has a blank chain of waters and a peptide, D).
const ENTRIES = ['pdb3o21.pdb', 'pdb3p3w.pdb', 'pdb1r19_dssp.pdb', 'pdb2nwl-opm.pdb'];
const CHAINS = ['A', 'B', 'C', 'D'];

const scratch = mkdtempSync(join(tmpdir(), 'cafit-structures-'));
let s;
pageForTests((session) => { s = session; }, [scratch]);

// The native run's output file written by --superposed, as bytes (null when none).
function nativeSuperposed(a, b, args, suffix) {
  const out = join(scratch, `native${suffix}`);
  const r = runNative(a.name, a.bytes, b.name, b.bytes, [...args, '--superposed', out]);
  assert.equal(r.status, 0, asText(r.err));
  return existsSync(out) ? readFileSync(out) : null;
}

// Chain A of a structure numbered from 1 in file order, as a prediction numbers it.
function renumbered(f, name) {
  const numbers = new Map();
  const text = f.bytes.toString('latin1').replace(/^((?:ATOM  |HETATM).{15}A)(.{5})/gm, (m, head, key) => {
    if (!numbers.has(key)) numbers.set(key, numbers.size + 1);
    return `${head}${String(numbers.get(key)).padStart(4)} `;
  });
  return { name, bytes: Buffer.from(text, 'latin1') };
}

async function pick(page, id, value) {
  const before = await page.evaluate(() => window.cafitTimings.report);
  await page.selectOption(id, value);
  await page.waitForFunction((t) => window.cafitTimings.report !== t, before);
}

async function choosePairing(page, pair) {
  if ((await page.inputValue('#pairing')) !== pair) await pick(page, '#pairing', pair);
}

// Both files chosen, and their pickers filled.
async function chooseWithPickers(page, a, b) {
  await chooseFiles(page, a, b);
  await page.waitForFunction(() => !document.getElementById('pick1').hidden && !document.getElementById('pick2').hidden);
}

describe('chains and models through the API', () => {
  for (const entry of ENTRIES) {
    test(`${entry}: each chain onto the next, as cafit --chain1 --chain2`, async () => {
      const f = file(`${prody}/${entry}`);
      for (let k = 0; k < CHAINS.length; ++k) {
        const [chain1, chain2] = [CHAINS[k], CHAINS[(k + 1) % CHAINS.length]];
        for (const pair of ['number', 'sequence']) {
          const native = runNative(f.name, f.bytes, f.name, f.bytes, ['--chain1', chain1, '--chain2', chain2, '--pair', pair]);
          assert.equal(native.status, 0, asText(native.err));
          const got = await compareInPage(s, f, f, { chain1, chain2, pair });
          assert.equal(got.report, asText(native.out), `${chain1} onto ${chain2} by ${pair}`);
          assert.equal(got.displacement, asText(native.disp), `${chain1} onto ${chain2} by ${pair}`);
        }
      }
    });
  }

  test('models, and chains and models that are not there, as cafit gives them', async () => {
    const ensemble = file(`${prody}/pdb2k39_ca.pdb`);
    const model1 = file(`${examples}/2k39_model1.pdb`);
    const entry = file(`${prody}/pdb3o21.pdb`);
    const cases = [
      [ensemble, model1, { model1: 7 }, ['--model1', '7']],
      [ensemble, ensemble, { model1: 116, model2: 2 }, ['--model1', '116', '--model2', '2']],
      [entry, entry, { chain1: 'Q' }, ['--chain1', 'Q']],
      [entry, entry, { chain2: '' }, ['--chain2', '']],
      [ensemble, model1, { model1: 117 }, ['--model1', '117']],
    ];
    for (const [a, b, options, args] of cases) {
      const native = runNative(a.name, a.bytes, b.name, b.bytes, args);
      const got = await compareInPage(s, a, b, options);
      assert.equal(got.report, asText(native.out), args.join(' '));
      assert.equal(got.error, asText(native.err), args.join(' '));
    }
  });
});

describe('the pickers', () => {
  test('name what each file holds, and choose as --chain1 and --chain2 do', async () => {
    const page = s.page;
    await choosePairing(page, 'number');
    const a = file(`${prody}/pdb3o21.pdb`);
    const b = file(`${prody}/pdb3p3w.pdb`);
    await chooseWithPickers(page, a, b);
    assert.equal(await page.textContent('#holds1'), 'This PDB file holds 4 chains of residues (A, B, C, D) in one model.');
    const options = await page.$$eval('#chain1 option', (os) => os.map((o) => o.textContent));
    assert.deepEqual(options, ['the first (as cafit reads it)', 'chain A: 374 residues', 'chain B: 365 residues',
      'chain C: 375 residues', 'chain D: 375 residues']);
    assert.equal(await page.isDisabled('#model1'), true);
    await pick(page, '#chain1', '=B');
    await pick(page, '#chain2', '=D');
    const native = runNative(a.name, a.bytes, b.name, b.bytes, ['--chain1', 'B', '--chain2', 'D']);
    assert.equal(await page.textContent('#report'), asText(native.out));
    await waitForStatus(page, 'Compared chain B of pdb3o21.pdb with chain D of pdb3p3w.pdb.');
    const disp = await download(page, '#dl-displacement');
    assert.equal(asText(disp.bytes), asText(native.disp));
    // The whole of structure 1, moved by that fit, in its own format: --superposed's bytes.
    const whole = await download(page, '#dl-superposed');
    assert.equal(whole.name, 'pdb3o21_superposed.pdb');
    assert.ok(whole.bytes.equals(nativeSuperposed(a, b, ['--chain1', 'B', '--chain2', 'D'], '.pdb')));
    assert.deepEqual(await unlabelled(page), []);
    assert.deepEqual(await lowContrast(page), []);
  });

  test('mmCIF: the whole structure downloads as mmCIF, --superposed\'s bytes', async () => {
    const page = s.page;
    const a = mmcifFile(file(`${prody}/pdb3o21.pdb`), scratch);
    const b = file(`${prody}/pdb3o21.pdb`);
    await chooseWithPickers(page, a, b);
    assert.match(await page.textContent('#holds1'), /^This mmCIF file holds 4 chains/);
    await pick(page, '#chain1', '=C');
    assert.equal(await page.textContent('#dl-superposed'), 'Moved structure 1, whole (mmCIF)');
    const whole = await download(page, '#dl-superposed');
    assert.equal(whole.name, 'pdb3o21_superposed.cif');
    assert.ok(whole.bytes.equals(nativeSuperposed(a, b, ['--chain1', 'C'], '.cif')));
  });

  test('a compressed file downloads whole as a plain one, --superposed\'s bytes', async () => {
    const page = s.page;
    const plain = file(`${examples}/1ubi.pdb`);
    const a = { name: '1ubi.pdb.gz', bytes: gzipSync(plain.bytes) };
    const b = file(`${examples}/2k39_model1.pdb`);
    await chooseWithPickers(page, a, b);
    const whole = await download(page, '#dl-superposed');
    assert.equal(whole.name, '1ubi_superposed.pdb');
    assert.ok(whole.bytes.equals(nativeSuperposed(a, b, [], '.pdb')));
  });

  test('a file of models: every model, or the one chosen, with a chain chosen', async () => {
    const page = s.page;
    const ensemble = file(`${prody}/pdb2k39_ca.pdb`);
    const model1 = file(`${examples}/2k39_model1.pdb`);
    await chooseWithPickers(page, ensemble, model1);
    assert.equal(await page.textContent('#holds1'), 'This PDB file holds one chain of residues (A) in 116 models (1 to 116).');
    assert.equal(await page.inputValue('#model1'), '-');
    assert.equal(await page.isHidden('#models-section'), false);
    // A chain chosen: the table of that chain's models; a row is cafit --chain1 --model1's.
    const before = await page.evaluate(() => window.cafitTimings.report);
    await page.selectOption('#chain1', '=A');
    await page.waitForFunction((t) => window.cafitTimings.report !== t && document.body.dataset.model === '1', before);
    const row = runNative(ensemble.name, ensemble.bytes, model1.name, model1.bytes, ['--chain1', 'A', '--model1', '1']);
    assert.equal(await page.textContent('#report'), asText(row.out));
    const batch = runBatch([ensemble, model1], ['--models', model1.name, ensemble.name, '--chain', 'A']);
    assert.equal(batch.status, 0, asText(batch.err));
    assert.equal(asText((await download(page, '#dl-table')).bytes), asText(batch.out));
    // One model chosen: that comparison alone, no table.
    await pick(page, '#model1', '=40');
    assert.equal(await page.isHidden('#models-section'), true);
    const one = runNative(ensemble.name, ensemble.bytes, model1.name, model1.bytes, ['--chain1', 'A', '--model1', '40']);
    assert.equal(await page.textContent('#report'), asText(one.out));
    await waitForStatus(page, 'Compared chain A, model 40 of pdb2k39_ca.pdb with 2k39_model1.pdb.');
  });
});

test('a file of models, a chain missing from one: its row says so, as cafit-batch --chain', async () => {
  const page = s.page;
  const ab = file(`${prody}/pdb3o21.pdb`).bytes.toString('latin1').split('\n')
    .filter((l) => /^(ATOM  |HETATM)/.test(l) && 'AB'.includes(l[21]));
  const two = { name: 'two.pdb', bytes: Buffer.from(`MODEL        1\n${ab.join('\n')}\nENDMDL\nMODEL        2\n`
    + `${ab.filter((l) => l[21] === 'A').join('\n')}\nENDMDL\nEND\n`, 'latin1') };
  const ref = file(`${prody}/pdb3o21.pdb`);
  await chooseWithPickers(page, two, ref);
  await pick(page, '#chain1', '=B');
  const batch = runBatch([two, ref], ['--models', ref.name, two.name, '--chain', 'B']);
  const table = asText((await download(page, '#dl-table')).bytes);
  assert.equal(table, asText(batch.out));
  assert.match(table.split('\n')[2], /\terror\tmodel 2: no chain B in 'two\.pdb'/);
});

describe('the numbering hint', () => {
  test('a structure numbered differently: the hint under the report, and pairing by sequence', async () => {
    const page = s.page;
    await choosePairing(page, 'number');
    const entry = file(`${prody}/pdb3o21.pdb`);
    const ren = renumbered(entry, 'predicted.pdb');
    await chooseWithPickers(page, ren, entry);
    await pick(page, '#chain1', '=A');
    await pick(page, '#chain2', '=A');
    const args = ['--chain1', 'A', '--chain2', 'A'];
    const json = JSON.parse(asText(runNative(ren.name, ren.bytes, entry.name, entry.bytes, [...args, '--json']).out));
    assert.match(json.numbering_hint, /^names differ in \d+ of 368 pairs/);
    assert.equal(await page.isHidden('#numbering-hint'), false);
    const hint = json.numbering_hint;
    assert.equal(await page.textContent('#numbering-text'), `${hint[0].toUpperCase()}${hint.slice(1)}.`);
    // The report stays the program's.
    assert.equal(await page.textContent('#report'), asText(runNative(ren.name, ren.bytes, entry.name, entry.bytes, args).out));
    const before = await page.evaluate(() => window.cafitTimings.report);
    await page.click('#pair-by-sequence');
    await page.waitForFunction((t) => window.cafitTimings.report !== t, before);
    assert.equal(await page.inputValue('#pairing'), 'sequence');
    assert.equal(await page.textContent('#report'),
      asText(runNative(ren.name, ren.bytes, entry.name, entry.bytes, [...args, '--pair', 'sequence']).out));
    assert.equal(await page.isHidden('#numbering-hint'), true);
    // Numbered alike, by number: no hint.
    await choosePairing(page, 'number');
    await chooseWithPickers(page, entry, entry);
    assert.equal(await page.isHidden('#numbering-hint'), true);
  });
});
