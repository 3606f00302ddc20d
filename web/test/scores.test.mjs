// The model-quality scores in the page against the native cafit: the report with --scores byte
// for byte, the per-residue lDDT the plot draws against --json --scores, the scores in words,
// the 3D view coloured by lDDT, and a chosen model of a file of models.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import {
  asText, chooseFiles, decodeInPage, download, examples, lowContrast, pageForTests, prody, reachedByTab, root, runBatch, runNative,
  unlabelled,
} from './harness.mjs';

const file = (path) => ({ name: path.slice(path.lastIndexOf('/') + 1), bytes: readFileSync(path) });
const latin1 = (name, text) => ({ name, bytes: Buffer.from(text, 'latin1') });

const ubi = file(`${examples}/1ubi.pdb`);
const model1 = file(`${examples}/2k39_model1.pdb`);
const model2 = file(`${examples}/2k39_model2.pdb`);
const glua3 = file(`${prody}/pdb3o21.pdb`);
const glua3b = file(`${prody}/pdb3p3w.pdb`);
const glua2 = file(`${prody}/pdb3hsy.pdb`);
const crambin = file(`${prody}/pdb1ejg.pdb`);
const gb1 = file(`${prody}/pdb2gb1_truncated.pdb`);

// 2K39 model 1 with only the ATOM records of residue 5: one residue, so one pair.
const oneResidue = latin1('one_residue.pdb', model1.bytes.toString('latin1').split('\n')
  .filter((l) => !l.startsWith('ATOM') || l.slice(22, 26) === '   5').join('\n'));
// 2K39 model 1 numbered from 501: nothing pairs by number with model 2.
const shifted = latin1('low.pdb', model1.bytes.toString('latin1').replace(
  /^(ATOM.{18})(.{4})/gm, (m, head, num) => head + String(Number(num) + 500).padStart(4)));

let s;
pageForTests((session) => { s = session; });

// cafitCompare with scores, the two files handed over as base64.
function apiCompare(page, a, b, options) {
  return page.evaluate(async ([x, y, o]) => {
    const bytes = (t) => Uint8Array.from(atob(t), (c) => c.charCodeAt(0));
    return window.cafitCompare(x.name, bytes(x.data), y.name, bytes(y.data), o);
  }, [{ name: a.name, data: a.bytes.toString('base64') }, { name: b.name, data: b.bytes.toString('base64') }, options]);
}

// Sets the scores checkbox and waits for the fit on screen to be shown again.
async function setScores(page, on) {
  if ((await page.isChecked('#scores')) === on) return;
  const before = await page.evaluate(() => window.cafitTimings.report);
  await page.setChecked('#scores', on);
  await page.waitForFunction((t) => window.cafitTimings.report !== t, before);
}

async function choosePairing(page, pair) {
  if ((await page.inputValue('#pairing')) === pair) return;
  const before = await page.evaluate(() => window.cafitTimings.report);
  await page.selectOption('#pairing', pair);
  await page.waitForFunction((t) => window.cafitTimings.report !== t, before);
}

// How many pixels of two PNGs of one size differ.
async function pixelsDiffer(page, png1, png2) {
  await decodeInPage(page, [png1, png2]);
  return page.evaluate(() => {
    const [p, q] = window.testPixels;
    let n = 0;
    for (let i = 0; i < p.length; i += 4) if (p[i] !== q[i] || p[i + 1] !== q[i + 1] || p[i + 2] !== q[i + 2]) ++n;
    return n;
  });
}

describe('the scores through cafitCompare', () => {
  test('the report is cafit --scores\'s, byte for byte', async () => {
    // Crystal onto NMR; the medium pair; GluA2 onto GluA3 by sequence; unrelated folds in
    // each band of the TM-score (between 0.17 and 0.5, below 0.17 with structure 2's residues
    // left without partners); a short reference (d0 0.5); a single pair.
    const cases = [
      [ubi, model1, 'number'], [glua3, glua3b, 'number'], [glua2, glua3, 'sequence'],
      [ubi, crambin, 'number'], [gb1, ubi, 'sequence'], [ubi, gb1, 'number'], [oneResidue, model2, 'number'],
    ];
    for (const [a, b, pair] of cases) {
      const native = runNative(a.name, a.bytes, b.name, b.bytes, ['--scores', '--pair', pair]);
      assert.equal(native.status, 0, asText(native.err));
      assert.match(asText(native.out), /\nTM-score= .*\nlDDT= /s, `${a.name} ${b.name}: the tool printed scores`);
      const r = await apiCompare(s.page, a, b, { pair, scores: true });
      assert.deepEqual(r, { report: asText(native.out), displacement: asText(native.disp), error: '' }, `${a.name} ${b.name} ${pair}`);
    }
    // Without the option, the report as before.
    const plain = runNative(ubi.name, ubi.bytes, model1.name, model1.bytes);
    assert.equal((await apiCompare(s.page, ubi, model1, { scores: false })).report, asText(plain.out));
  });

  test('no residue in common: the message alone, as cafit --scores prints it', async () => {
    const native = runNative(shifted.name, shifted.bytes, model2.name, model2.bytes, ['--scores']);
    assert.equal(asText(native.out).trim(), 'There is no common residues in the input structures');
    assert.deepEqual(await apiCompare(s.page, shifted, model2, { scores: true }), { report: asText(native.out), displacement: '', error: '' });
  });
});

describe('the scores through the controls', () => {
  test('report, words, the lDDT plotted, the 3D view coloured by lDDT', async () => {
    const page = s.page;
    await choosePairing(page, 'number');
    await chooseFiles(page, glua3, glua3b);
    await page.waitForSelector('#plot canvas');
    assert.equal(await page.isDisabled('#colour-by option[value=lddt]'), true);
    await setScores(page, true);
    const native = runNative(glua3.name, glua3.bytes, glua3b.name, glua3b.bytes, ['--scores']);
    const report = asText(native.out);
    assert.equal(await page.textContent('#report'), report);
    // The words quote the score lines' numbers.
    const tm = report.match(/TM-score= +(\S+) +d0= +(\S+) +L= +(\d+)/);
    const [, gdtTs, gdtHa] = report.match(/GDT_TS= +(\S+) +GDT_HA= +(\S+)/);
    const lddt = report.match(/lDDT= +(\S+)/)[1];
    const words = await page.textContent('#summary');
    assert.ok(words.includes(`TM-score ${tm[1]} (1 for identical structures), above 0.5: the two have about the same fold`), words);
    assert.ok(words.includes(`a pair ${tm[2]} Å apart counts half`), words);
    assert.ok(words.includes(`GDT_TS ${gdtTs}: under the best superposition for each distance, on average ${Math.round(gdtTs * 100)}%`), words);
    assert.ok(words.includes(`GDT_HA ${gdtHa}`), words);
    assert.ok(words.includes(`lDDT ${lddt}: with no superposition at all, structure 1 keeps ${Math.round(lddt * 100)}% of the distances`), words);
    assert.ok(words.includes(`L = ${tm[3]}`), words);

    // The plot draws --json --scores's lddt_per_residue, the same doubles (a gap where a
    // residue of structure 1 has no partner), beside the displacement file's lengths.
    const json = JSON.parse(asText(runNative(glua3.name, glua3.bytes, glua3b.name, glua3b.bytes, ['--json', '--scores']).out));
    await page.waitForFunction(() => window.cafitPlotted && window.cafitPlotted.lddt);
    const plotted = await page.evaluate(() => window.cafitPlotted);
    assert.deepEqual(plotted.lddt, json.scores.lddt_per_residue);
    assert.ok(plotted.lddt.includes(null));
    const dispLines = native.disp.toString('latin1').split('\n').filter((l) => l.startsWith('ATOM'));
    assert.deepEqual(plotted.displacement.map((d) => d.toFixed(3)), dispLines.map((l) => l.slice(-8).trim()));
    assert.equal(await page.isVisible('#plot-legend'), true);
    // The readout at the pointer names both values, as printed.
    await page.locator('#plot').scrollIntoViewIfNeeded();
    const box = await page.locator('#plot .u-over').boundingBox();
    for (const f of [0.25, 0.5, 0.75]) {
      await page.mouse.move(box.x + box.width * f, box.y + box.height * 0.5);
      const said = await page.textContent('#plot-readout');
      const m = said.match(/^([A-Z]{3}) (-?\d+): (\d+\.\d{3}) Å, lDDT (\d\.\d{4})$/);
      assert.ok(m, said);
      const i = plotted.numbers.indexOf(Number(m[2]));
      assert.equal(m[3], dispLines[i].slice(-8).trim(), said);
      assert.equal(m[4], json.scores.lddt_per_residue[i].toFixed(4), said);
    }

    // Colouring by lDDT changes the drawing and its legend.
    await page.locator('#view').scrollIntoViewIfNeeded();
    await page.waitForTimeout(600);
    const byDisplacement = await page.locator('#view').screenshot();
    await page.selectOption('#colour-by', 'lddt');
    await page.waitForTimeout(600);
    const byLddt = await page.locator('#view').screenshot();
    const changed = await pixelsDiffer(page, byDisplacement, byLddt);
    assert.ok(changed > 500, `${changed} pixels changed`);
    assert.equal(await page.isVisible('#legend-lddt'), true);
    assert.equal(await page.isVisible('#legend-displacement'), false);

    // Asked for no longer: the report as before, the colouring by displacement again.
    await setScores(page, false);
    assert.equal(await page.textContent('#report'), asText(runNative(glua3.name, glua3.bytes, glua3b.name, glua3b.bytes).out));
    assert.equal(await page.inputValue('#colour-by'), 'displacement');
    assert.equal(await page.isDisabled('#colour-by option[value=lddt]'), true);
    assert.equal(await page.isVisible('#legend-displacement'), true);
    assert.doesNotMatch(await page.textContent('#summary'), /TM-score/);
  });

  test('the example with its scores, coloured by lDDT: the README\'s picture', async () => {
    const page = s.page;
    await setScores(page, true);
    await page.click('#example');
    const native = runNative(ubi.name, ubi.bytes, model1.name, model1.bytes, ['--scores']);
    await page.waitForFunction((want) => document.getElementById('report').textContent === want, asText(native.out));
    await page.waitForSelector('#plot canvas');
    await page.selectOption('#colour-by', 'lddt');
    await page.mouse.move(0, 0);
    await page.waitForTimeout(800);
    await page.locator('#results').screenshot({ path: join(root, 'doc', 'web-scores.png') });
  });

  test('the words for each band of the TM-score, and nothing to score', async () => {
    const page = s.page;
    await setScores(page, true);
    for (const [a, b, pair, said] of [
      [ubi, crambin, 'number', /TM-score 0\.\d{4} \(1 for identical structures\), between 0\.17 \(unrelated structures\) and 0\.5/],
      [gb1, ubi, 'sequence', /TM-score 0\.\d{4} \(1 for identical structures\), below 0\.17: they are no more alike than unrelated, random structures/],
    ]) {
      await choosePairing(page, pair);
      await chooseFiles(page, a, b);
      assert.equal(await page.textContent('#report'), asText(runNative(a.name, a.bytes, b.name, b.bytes, ['--scores', '--pair', pair]).out));
      assert.match(await page.textContent('#summary'), said);
    }
    await choosePairing(page, 'number');
    await chooseFiles(page, shifted, model2);
    assert.equal(await page.textContent('#report'), asText(runNative(shifted.name, shifted.bytes, model2.name, model2.bytes, ['--scores']).out));
    assert.match(await page.textContent('#summary'), /share no residue number, so nothing was fitted and there is nothing to score\./);
    assert.equal(await page.isVisible('.plot-box'), false);
  });

  test('a chosen model of a file of models, the table unchanged; the controls reached by Tab', async () => {
    const page = s.page;
    const ensemble = file(`${prody}/pdb2k39_ca.pdb`);
    await setScores(page, true);
    await chooseFiles(page, ensemble, model1);
    const batch = runBatch([ensemble, model1], ['--models', model1.name, ensemble.name]);
    assert.equal(asText((await download(page, '#dl-table')).bytes), asText(batch.out));
    // Model 7 written alone into a file of the same name, as cafit would read it.
    const text = ensemble.bytes.toString('latin1').split('\n');
    const from = text.flatMap((l, i) => (l.startsWith('MODEL') ? [i] : []))[6];
    const own = latin1(ensemble.name, `${text.slice(from, text.indexOf('ENDMDL', from) + 1).join('\n')}\n`);
    const before = await page.evaluate(() => window.cafitTimings.report);
    await page.click('#model-row-6');
    await page.waitForFunction(([t]) => document.body.dataset.model === '7' && window.cafitTimings.report !== t, [before]);
    const withScores = asText(runNative(own.name, own.bytes, model1.name, model1.bytes, ['--scores']).out);
    assert.equal(await page.textContent('#report'), withScores);
    assert.match(await page.textContent('#summary'), /TM-score 0\.\d{4}/);
    await setScores(page, false);
    assert.equal(await page.textContent('#report'), asText(runNative(own.name, own.bytes, model1.name, model1.bytes).out));
    assert.equal(await page.evaluate(() => document.body.dataset.model), '7');
    await setScores(page, true);
    assert.equal(await page.textContent('#report'), withScores);

    const reached = await reachedByTab(page, 40);
    for (const id of ['pairing', 'scores', 'models', 'report', 'colour-by']) {
      assert.ok(reached.has(id), `${id} is not reached by Tab (reached: ${[...reached]})`);
    }
    assert.deepEqual(await unlabelled(page), []);
    assert.deepEqual(await lowContrast(page), []);
  });
});
