// The page with a file of models as structure 1, and with residues paired by sequence: the
// table against cafit-batch --models, each chosen model and each alignment against cafit.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { gzipSync } from 'node:zlib';

import {
  asText, chooseFiles, download, examples, lowContrast, mmcifFile, pageForTests, prody, reachedByTab, root,
  runBatch, runNative, unlabelled, waitForStatus,
} from './harness.mjs';

const file = (path) => ({ name: path.slice(path.lastIndexOf('/') + 1), bytes: readFileSync(path) });
const latin1 = (name, text) => ({ name, bytes: Buffer.from(text, 'latin1') });

// The 2K39 NMR ensemble (116 models of 76 C-alpha atoms, MODEL/ENDMDL, no TER) and its model 1.
const ensemble = file(`${prody}/pdb2k39_ca.pdb`);
const model1 = file(`${examples}/2k39_model1.pdb`);
const ensembleText = ensemble.bytes.toString('latin1');

const lines = ensembleText.split('\n');
// The line indexes of the MODEL records and of the ENDMDL records, model by model.
const starts = lines.flatMap((l, i) => (l.startsWith('MODEL') ? [i] : []));
const ends = starts.map((i) => lines.indexOf('ENDMDL', i));

// The records of model k (from 1), MODEL to ENDMDL, of a file of models.
const modelText = (f, k) => {
  const text = f.bytes.toString('latin1').split('\n');
  const from = text.flatMap((l, i) => (l.startsWith('MODEL') ? [i] : []))[k - 1];
  return text.slice(from, text.indexOf('ENDMDL', from) + 1).join('\n');
};

// Model k of a file of models split into a file of its own, under the same name: the file
// `cafit MODELFILE B` would read for the page's row k.
const ownFile = (k, f = ensemble) => latin1(f.name, `${modelText(f, k)}\n`);

// A structure's residue numbers (ATOM records, columns 23-26) moved by `offset`.
const renumbered = (f, name, offset) => latin1(name, f.bytes.toString('latin1').replace(
  /^(ATOM.{18})(.{4})/gm, (m, head, num) => head + String(Number(num) + offset).padStart(4)));

const cifDir = mkdtempSync(join(tmpdir(), 'cafit-cif-'));

// The table's rows as the grid shows them: the cells of each row in the page, by row index.
const gridRows = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#models-body [role=row]')].map((r) => ({
    index: Number(r.getAttribute('aria-rowindex')) - 1,
    cells: [...r.children].map((c) => c.textContent),
  })));

// What a row of cafit-batch's table shows in the grid: number, length, common, RMSD,
// distance RMSD, and the message of a row that is not ok.
function shownCells(tsvLine) {
  const f = tsvLine.split('\t');
  return [f[1], f[2], f[4], f[5], f[6], f[7] === 'ok' ? '' : f[8]];
}

// Waits until the page shows the model at `position` of its file of models.
async function modelShown(page, position, change) {
  const before = await page.evaluate(() => window.cafitTimings.report);
  await change();
  await page.waitForFunction(
    ([t, p]) => document.body.dataset.model === p && window.cafitTimings.report !== t,
    [before, String(position)],
  );
}

async function choosePairing(page, pair) {
  if ((await page.inputValue('#pairing')) !== pair) {
    const before = await page.evaluate(() => window.cafitTimings.report);
    await page.selectOption('#pairing', pair);
    await page.waitForFunction((t) => window.cafitTimings.report !== t, before);
  }
}

let s;
pageForTests((session) => { s = session; }, [cifDir]);

describe('every model of a file', () => {
  const forms = [
    ['PDB', (f) => f],
    ['gzip', (f) => ({ name: `${f.name}.gz`, bytes: gzipSync(f.bytes) })],
    ['mmCIF', (f) => mmcifFile(f, cifDir)],
  ];
  for (const [form, make] of forms) {
    test(`2K39 against model 1, ${form}: the table is cafit-batch --models's`, async () => {
      await choosePairing(s.page, 'number');
      const e = make(ensemble);
      await chooseFiles(s.page, e, model1);
      const batch = runBatch([e, model1], ['--models', model1.name, e.name]);
      assert.equal(batch.status, 0, asText(batch.err));
      const table = await download(s.page, '#dl-table');
      assert.equal(asText(table.bytes), asText(batch.out));
      assert.equal(table.name, `${e.name.replace(/\.gz$/, '').replace(/\.(pdb|cif)$/, '')}_models_on_2k39_model1.tsv`);
      // The grid shows the same rows, only those in sight in the page.
      const lines = asText(batch.out).trimEnd().split('\n').slice(1);
      assert.equal(lines.length, 116);
      const rows = await gridRows(s.page);
      assert.ok(rows.length >= 10 && rows.length < 40, `${rows.length} rows in the page`);
      for (const r of rows) assert.deepEqual(r.cells, shownCells(lines[r.index - 1]), `row ${r.index}`);
      assert.match(await s.page.textContent('#models-summary'), /116 models.*RMSD after the fit from 0\.000 Å \(model 1\) to \d\.\d{3} Å/s);
    });
  }

  test('choosing a row (click, keys, plot) shows cafit\'s fit of that model on its own', async () => {
    const page = s.page;
    await choosePairing(page, 'number');
    await chooseFiles(page, ensemble, model1);
    const expect = async (k) => {
      const own = ownFile(k);
      const native = runNative(own.name, own.bytes, model1.name, model1.bytes);
      assert.equal(native.status, 0);
      assert.equal(await page.textContent('#report'), asText(native.out), `model ${k}: report`);
      assert.equal(await page.getAttribute('#models', 'aria-activedescendant'), `model-row-${k - 1}`);
      assert.equal(await page.getAttribute(`#model-row-${k - 1}`, 'aria-selected'), 'true');
      return native;
    };
    assert.equal(await page.evaluate(() => document.body.dataset.model), '1');
    await expect(1);

    await modelShown(page, 3, () => page.click('#model-row-2'));
    const native3 = await expect(3);
    const disp = await download(page, '#dl-displacement');
    assert.ok(disp.bytes.equals(native3.disp), 'displacement file of model 3');
    assert.equal(disp.name, 'pdb2k39_ca.3_on_2k39_model1.disp');
    assert.ok((await download(page, '#dl-report')).bytes.equals(native3.out));

    await page.focus('#models');
    await modelShown(page, 116, () => page.keyboard.press('End'));
    await expect(116);
    // Back up from the last model: the file is read again from its start.
    await modelShown(page, 115, () => page.keyboard.press('ArrowUp'));
    await expect(115);
    await modelShown(page, 1, () => page.keyboard.press('Home'));
    await modelShown(page, 2, () => page.keyboard.press('ArrowDown'));
    await expect(2);

    // The plot of RMSD per model reads out the model under the pointer; a click chooses it.
    await page.waitForSelector('#models-plot canvas');
    const box = await page.locator('#models-plot .u-over').boundingBox();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.5);
    const said = await page.textContent('#models-readout');
    const m = said.match(/^model (\d+): RMSD \d+\.\d{3} Å, distance RMSD \d+\.\d{3} Å$/);
    assert.ok(m, said);
    await modelShown(page, Number(m[1]), () => page.mouse.click(box.x + box.width * 0.6, box.y + box.height * 0.5));
    await expect(Number(m[1]));
    // The README's picture of the table and its plot.
    await page.mouse.move(0, 0);
    await page.waitForTimeout(300);
    await page.locator('#models-section').screenshot({ path: join(root, 'doc', 'web-models.png') });
  });

  test('models that pair nothing keep their rows, and their fits say why', async () => {
    // Model 1 of 2K39; model 2 numbered from 501; model 3 with its atoms written as HETATM.
    const model = (k) => modelText(ensemble, k);
    const odd = latin1('odd.pdb', `${[
      model(1),
      renumbered(latin1('', model(2)), '', 500).bytes.toString('latin1'),
      model(3).replace(/^ATOM  /gm, 'HETATM'),
    ].join('\n')}\n`);
    await choosePairing(s.page, 'number');
    await chooseFiles(s.page, odd, model1);
    const batch = runBatch([odd, model1], ['--models', model1.name, odd.name]);
    assert.equal(asText((await download(s.page, '#dl-table')).bytes), asText(batch.out));
    assert.deepEqual(asText(batch.out).trimEnd().split('\n').slice(1).map((l) => l.split('\t')[7]), ['ok', 'no-common-residues', 'no-c-alpha']);
    assert.match(await s.page.textContent('#models-summary'), /2 models were not fitted/);
    for (const [k, said] of [[2, /model 2 of odd\.pdb and 2k39_model1\.pdb share no residue number/], [3, /no C-alpha atom in model 3 of 'odd\.pdb'/]]) {
      await modelShown(s.page, k, () => s.page.click(`#model-row-${k - 1}`));
      assert.match(await s.page.textContent('#model-row-' + (k - 1)), /There is no common residues|no C-alpha atom in model 3/);
      const own = ownFile(k, odd);
      assert.equal(await s.page.textContent('#report'), asText(runNative(own.name, own.bytes, model1.name, model1.bytes).out));
      assert.match(await s.page.textContent('#summary'), said);
      assert.equal(await s.page.isDisabled('#dl-displacement'), true);
    }
  });

  test('a file whose models are broken shows the error, not numbers', async () => {
    const [third, secondEnd] = [starts[2], ends[1]];
    const cases = [
      // A download cut short inside model 3.
      latin1('cut.pdb', `${lines.slice(0, third + 30).join('\n')}\n`),
      // Model 2's ENDMDL missing: the next MODEL stands inside it.
      latin1('no_endmdl.pdb', lines.filter((l, i) => i !== secondEnd).join('\n')),
      // An atom record between models.
      latin1('between.pdb', [...lines.slice(0, secondEnd + 1), lines[third + 1], ...lines.slice(secondEnd + 1)].join('\n')),
    ];
    await choosePairing(s.page, 'number');
    for (const bad of cases) {
      const batch = runBatch([bad, model1], ['--models', model1.name, bad.name]);
      const row = asText(batch.out).trimEnd().split('\n').pop().split('\t');
      assert.equal(row[7], 'error', bad.name);
      const [, where, reason] = row[8].match(/^(bad models in '[^']*', line \d+): (.*)$/);
      await chooseFiles(s.page, bad, model1);
      assert.equal(await s.page.textContent('#failure-text'), `cafit: ${where}\ncafit: error: ${reason}\n`, bad.name);
      // The batch's row and the page's status give one brief of the failure (the file chosen
      // first starts a comparison of its own with the structure 2 of before: the status is
      // waited for).
      await waitForStatus(s.page, `The comparison of ${bad.name} with ${model1.name} stopped: ${row[8]}`);
      assert.equal(await s.page.isVisible('#failure'), true);
      assert.equal(await s.page.isVisible('#results'), false);
      assert.equal(await s.page.isVisible('#models-section'), false);
    }
    // One model whose ENDMDL is missing is not a file of models: cafit reads it as it always has.
    const single = ownFile(1);
    const open = latin1('open_model.pdb', single.bytes.toString('latin1').replace('ENDMDL\n', ''));
    await chooseFiles(s.page, open, model1);
    assert.equal(await s.page.textContent('#report'), asText(runNative(open.name, open.bytes, model1.name, model1.bytes).out));
    assert.equal(await s.page.isVisible('#models-section'), false);
  });
});

describe('pairing by sequence', () => {
  // 1UBI numbered from 101 with residues 108-110 (a loop) deleted: nothing pairs by number
  // with 2K39 model 1, and the alignment has a gap.
  const ubi = file(`${examples}/1ubi.pdb`);
  const moved = renumbered(ubi, 'ubi_101.pdb', 100);
  const shifted = latin1('ubi_101_gap.pdb', moved.bytes.toString('latin1').split('\n')
    .filter((l) => !(l.startsWith('ATOM') && [108, 109, 110].includes(Number(l.slice(22, 26))))).join('\n'));
  // GluA2 and GluA3 N-terminal domains, numbered differently.
  const glua2 = file(`${prody}/pdb3hsy.pdb`);
  const glua3 = file(`${prody}/pdb3o21.pdb`);

  test('cafitCompare gives cafit --pair\'s bytes', async () => {
    const cases = [
      [glua2, glua3, 'sequence'], [glua2, glua3, 'identical'], [shifted, model1, 'sequence'],
      [model1, shifted, 'identical'], [shifted, model1, 'number'], [glua2, shifted, 'structure'],
      [shifted, glua2, 'structure'],
    ];
    for (const [a, b, pair] of cases) {
      const native = runNative(a.name, a.bytes, b.name, b.bytes, ['--pair', pair]);
      assert.equal(native.status, 0, asText(native.err));
      const r = await s.page.evaluate(async ([x, y, p]) => {
        const bytes = (t) => Uint8Array.from(atob(t), (c) => c.charCodeAt(0));
        return window.cafitCompare(x.name, bytes(x.data), y.name, bytes(y.data), { pair: p });
      }, [{ name: a.name, data: a.bytes.toString('base64') }, { name: b.name, data: b.bytes.toString('base64') }, pair]);
      assert.deepEqual(r, { report: asText(native.out), displacement: native.disp ? asText(native.disp) : '', error: '' }, `${a.name} ${b.name} ${pair}`);
    }
    await assert.rejects(s.page.evaluate(() => window.cafitCompare('a', '', 'b', '', { pair: 'best' })), /pair must be one of/);
  });

  test('the controls: the report, and the alignment laid out with residue numbers', async () => {
    const page = s.page;
    await choosePairing(page, 'sequence');
    await chooseFiles(page, shifted, model1);
    const native = runNative(shifted.name, shifted.bytes, model1.name, model1.bytes, ['--pair', 'sequence']);
    const report = asText(native.out);
    assert.equal(await page.textContent('#report'), report);
    assert.match(await page.textContent('#summary'), /73 residues paired by aligning the sequences/);
    // The stretches joined again are the report's three alignment lines.
    const [, , seq1, marks, seq2] = report.trimEnd().split('\n').slice(-5);
    const stretches = (await page.textContent('#alignment')).split('\n\n').map((b) => b.split('\n'));
    const column = (line) => line.replace(/^structure \d +(\d+ )?/, '').replace(/ \d+$/, '');
    assert.equal(stretches.map((b) => column(b[0])).join(''), seq1);
    assert.equal(stretches.map((b) => column(b[2])).join(''), seq2);
    assert.equal(stretches.map((b) => b[1].slice(b[0].indexOf(column(b[0]))).padEnd(column(b[0]).length)).join(''), marks);
    assert.match(stretches[0][0], /^structure 1 101 MQIFVKT---KTITLEV/);
    assert.match(stretches[0][2], /^structure 2   1 MQIFVKTLTGKTITLEV/);
    assert.match(await page.textContent('#alignment-words'), /^73 columns hold a residue of each structure, 73 of them the same amino acid: identity 1\.000\. Score \d+/);
    await choosePairing(page, 'number');
    assert.equal(await page.isVisible('#alignment-box'), false);
    assert.match(await page.textContent('#summary'), /share no residue number, so nothing was fitted/);
  });

  test('the controls by structure: the alignment laid out with its markers, as cafit --json gives it', async () => {
    const page = s.page;
    await choosePairing(page, 'structure');
    await chooseFiles(page, shifted, glua2);
    const native = runNative(shifted.name, shifted.bytes, glua2.name, glua2.bytes, ['--pair', 'structure']);
    assert.equal(await page.textContent('#report'), asText(native.out));
    const json = JSON.parse(asText(runNative(shifted.name, shifted.bytes, glua2.name, glua2.bytes,
      ['--pair', 'structure', '--json']).out)).structure_alignment;
    assert.match(await page.textContent('#summary'), new RegExp(`^${json.aligned_length} residues paired by aligning the structures`));
    assert.equal(await page.textContent('#alignment-title'), 'Structural alignment');
    assert.equal(await page.isVisible('#structure-key'), true);
    assert.equal(await page.isVisible('#alignment-key'), false);
    // The stretches joined again are the library's three lines; each stretch's first and last
    // residue numbers are those of the residues it holds.
    const stretches = (await page.textContent('#alignment')).split('\n\n').map((b) => b.split('\n'));
    const column = (line) => line.replace(/^structure \d +(\d+ )?/, '').replace(/ \d+$/, '');
    assert.equal(stretches.map((b) => column(b[0])).join(''), json.sequence1);
    assert.equal(stretches.map((b) => column(b[2])).join(''), json.sequence2);
    assert.equal(stretches.map((b) => b[1].slice(b[0].indexOf(column(b[0]))).padEnd(column(b[0]).length)).join(''), json.markers);
    assert.match(stretches[0][0], /^structure 1 101 /);
    // The numbers in words are the report's.
    const report = asText(native.out);
    const [, rmsd, identity] = report.match(/Structural alignment +aligned= +\d+ +RMSD= +(\S+) +identity= +(\S+)/);
    const tm = (by) => report.match(new RegExp(`TM-score= +(\\S+) .* by structure ${by}`))[1];
    assert.equal(await page.textContent('#alignment-words'),
      `${json.aligned_length} pairs aligned by shape, ${rmsd} Å apart after their own fit, `
      + `identity ${identity}. TM-score ${tm(2)} normalised by structure 2's length, ${tm(1)} by structure 1's.`);
    // Back to sequence pairing: its own key again.
    await choosePairing(page, 'sequence');
    assert.equal(await page.textContent('#alignment-title'), 'Sequence alignment');
    assert.equal(await page.isVisible('#structure-key'), false);
  });

  test('every model of 2K39 onto a renumbered model 1', async () => {
    const page = s.page;
    const ref = renumbered(model1, 'model1_101.pdb', 100);
    // By number nothing pairs: every row says so.
    await choosePairing(page, 'number');
    await chooseFiles(page, ensemble, ref);
    const byNumber = runBatch([ensemble, ref], ['--models', ref.name, ensemble.name]);
    assert.equal(asText((await download(page, '#dl-table')).bytes), asText(byNumber.out));
    assert.match(asText(byNumber.out).split('\n')[1], /\tno-common-residues\tThere is no common residues/);
    // By sequence every model pairs as it does by number with the reference numbered alike.
    await choosePairing(page, 'sequence');
    const alike = runBatch([ensemble, model1], ['--models', model1.name, ensemble.name]);
    assert.equal(asText((await download(page, '#dl-table')).bytes), asText(alike.out));
    await modelShown(page, 5, () => page.click('#model-row-4'));
    const own = ownFile(5);
    const native = runNative(own.name, own.bytes, ref.name, ref.bytes, ['--pair', 'sequence']);
    assert.equal(await page.textContent('#report'), asText(native.out));
    assert.equal(await page.isVisible('#alignment-box'), true);

    // The table, the alignment and the pairing control are reached by Tab, labelled, and
    // readable.
    const reached = await reachedByTab(page, 40);
    for (const id of ['pairing', 'dl-table', 'models', 'report', 'alignment', 'dl-displacement']) {
      assert.ok(reached.has(id), `${id} is not reached by Tab (reached: ${[...reached]})`);
    }
    assert.deepEqual(await unlabelled(page), []);
    assert.deepEqual(await lowContrast(page), []);
  });
});
