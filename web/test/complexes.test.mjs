// Complexes on the page: two files compared whole as `cafit --complex` compares them, through
// the API and the real controls, the report and the refusals against the native cafit.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { gunzipSync } from 'node:zlib';

import {
  asText, cafitBinary, chooseFiles, compareInPage, decodeInPage, pageForTests, prody, root, runNative, waitForStatus, WAIT_MS,
} from './harness.mjs';

const dockq = join(root, '..', 'shared', 'data', 'dockq', 'examples');
const skip = !existsSync(dockq) && `${dockq} is missing (the workplace's shared data)`;
const file = (name) => ({ name, bytes: readFileSync(join(dockq, name)) });

// `cafit --complex [ARGS...] NAME1 NAME2` in a directory holding the two files.
function runComplex(a, b, args = []) {
  const dir = mkdtempSync(join(tmpdir(), 'cafit-complex-'));
  try {
    writeFileSync(join(dir, a.name), a.bytes);
    writeFileSync(join(dir, b.name), b.bytes);
    const r = spawnSync(cafitBinary, ['--complex', ...args, a.name, b.name], { cwd: dir, encoding: 'buffer', timeout: WAIT_MS });
    if (r.error) throw r.error;
    return { status: r.status, out: asText(r.stdout), err: asText(r.stderr) };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The ATOM lines of a gzipped PDB file with chains renamed (`names`: old to new).
function renamed(name, names, as) {
  const lines = gunzipSync(readFileSync(join(dockq, name))).toString('latin1').split('\n')
    .filter((l) => l.startsWith('ATOM'))
    .map((l) => (names[l[21]] ? l.slice(0, 21) + names[l[21]] + l.slice(22) : l));
  return { name: as, bytes: Buffer.from(`${lines.join('\n')}\nEND\n`, 'latin1') };
}

// The block of `cafit --complex`'s output by its documented columns and labels: each chain's
// and interface's line as {column: value}, and the other lines' values by "first label/label"
// ("QS-score/best").
const NATIVE_CHAIN_COLUMNS = ['pairs', 'RMSD', 'TM-score', 'GDT_TS', 'GDT_HA', 'lDDT', 'atom lDDT', 'checked lDDT'];
const NATIVE_INTERFACE_COLUMNS = ['DockQ', 'iRMSD', 'LRMSD', 'fnat', 'fnonnat', 'F1', 'clashes', 'class'];
function nativeBlock(out) {
  const lines = out.split('\n');
  const table = (header, names) => {
    const at = lines.findIndex((l) => l.startsWith(`${header} `));
    assert.equal(lines[at].split(/ +/).join(' '), `${header} ${names.join(' ')} model:reference`);
    const rows = [];
    const start = header.slice(0, -1);
    for (let k = at + 1; lines[k] && lines[k].startsWith(`${start} `); ++k) {
      const v = lines[k].trim().split(/ +/).slice(1);
      rows.push(Object.fromEntries(names.map((n, i) => [n, v[i]])));
    }
    return rows;
  };
  const labelled = {};
  for (const l of lines) {
    const m = [...l.matchAll(/([A-Za-z][\w .-]*?)= *(\S+)/g)];
    for (const x of m) labelled[`${m[0][1]}/${x[1]}`] = x[2];
  }
  return {
    chains: table('Chains', NATIVE_CHAIN_COLUMNS), interfaces: table('Interfaces', NATIVE_INTERFACE_COLUMNS), labelled,
  };
}

// A table of the page as {header: text} per row.
const pageTable = (page, id) => page.evaluate((tableId) => {
  const t = document.getElementById(tableId);
  const heads = [...t.querySelectorAll('thead th')].map((th) => th.textContent);
  return [...t.querySelectorAll('tbody tr')].map((tr) => Object.fromEntries(
    [...tr.children].map((td, i) => [heads[i], td.textContent])));
}, id);

// The page's columns and totals by the block's names for them.
const CHAIN_COLUMNS = {
  'Trace pairs': 'pairs', 'RMSD (Å)': 'RMSD', 'TM-score': 'TM-score', GDT_TS: 'GDT_TS', GDT_HA: 'GDT_HA',
  lDDT: 'lDDT', 'Atom lDDT': 'atom lDDT', 'Checked lDDT': 'checked lDDT',
};
const INTERFACE_COLUMNS = {
  fnat: 'fnat', fnonnat: 'fnonnat', F1: 'F1', 'iRMSD (Å)': 'iRMSD', 'LRMSD (Å)': 'LRMSD', Clashes: 'clashes',
  DockQ: 'DockQ', Class: 'class',
};
const TOTALS = {
  DockQ: 'DockQ/DockQ', Class: 'DockQ/class', 'Interfaces scored': 'DockQ/interfaces',
  'Interfaces not mapped': 'DockQ/not mapped', 'QS-score': 'QS-score/QS-score', 'QS-score, best': 'QS-score/best',
  'Oligomeric lDDT': 'Oligomeric lDDT/Oligomeric lDDT', 'Oligomeric lDDT, weighted': 'Oligomeric lDDT/weighted',
  'Assembly TM-score': 'Assembly TM-score/Assembly TM-score', 'Its d0 (Å)': 'Assembly TM-score/d0',
  'Reference length L': 'Assembly TM-score/L', 'Assembly RMSD (Å)': 'Assembly TM-score/RMSD',
  'Trace pairs': 'Assembly TM-score/pairs',
};
const blank = (name) => (name === '' ? '(blank)' : name);

// Counts the pixels of a screenshot of the view whose colour is that of each of `colours`
// ("#rrggbb") shaded: saturated, and in its direction in RGB space.
async function pixelsByColour(page, png, colours) {
  await decodeInPage(page, [png]);
  return page.evaluate((list) => {
    const want = list.map((h) => [1, 3, 5].map((k) => parseInt(h.slice(k, k + 2), 16)));
    const unit = (c) => { const n = Math.hypot(...c); return c.map((v) => v / n); };
    const dirs = want.map(unit);
    const counts = list.map(() => 0);
    const px = window.testPixels[0];
    for (let i = 0; i < px.length; i += 4) {
      const c = [px[i], px[i + 1], px[i + 2]];
      if (Math.max(...c) - Math.min(...c) < 40) continue;  // white, grey, black: no chain's
      const u = unit(c);
      let best = -1;
      let bestCos = 0.995;
      dirs.forEach((d, k) => {
        const cos = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
        if (cos > bestCos) { best = k; bestCos = cos; }
      });
      if (best >= 0) counts[best] += 1;
    }
    return counts;
  }, colours);
}

let s;
pageForTests((session) => { s = session; });

describe('complexes', { skip }, () => {
  test('cafitCompare with complex: the tool\'s report for DockQ\'s cases', async () => {
    const cases = [
      [file('1A2K_r_l_b.model.pdb.gz'), file('1A2K_r_l_b.pdb.gz'), {}, []],
      [file('1EXB_r_l_b.model.pdb.gz'), file('1EXB.cif.gz'), {}, []],
      [file('dimer_dimer.model.pdb.gz'), file('dimer_dimer.pdb.gz'), { chain2: 'A' }, ['--chains2', 'A']],
    ];
    for (const [a, b, options, args] of cases) {
      const native = runComplex(a, b, args);
      assert.equal(native.status, 0, native.err);
      assert.match(native.out, /\nChain mapping= /);
      const r = await compareInPage(s, a, b, { complex: true, ...options });
      assert.deepEqual(r, { report: native.out, displacement: '', error: '' }, `${a.name} ${b.name}`);
    }
  });

  // The mapping, the interfaces and the totals laid out, every value as the tool prints it
  // (names and counts as its JSON gives them); the assemblies drawn, a colour a mapped chain.
  test('the real controls: the tables and the view of DockQ\'s cases', async () => {
    const cases = [
      [file('1A2K_r_l_b.model.pdb.gz'), file('1A2K_r_l_b.pdb.gz'), null],
      [file('1EXB_r_l_b.model.pdb.gz'), file('1EXB.cif.gz'), null],
      // One reference chain: no interface, so no DockQ or QS-score; chains mapped to nothing.
      [file('dimer_dimer.model.pdb.gz'), file('dimer_dimer.pdb.gz'), 'A'],
      // Two DNA strands and a protein: the strands traced by their C3' atoms, drawn too.
      ...(existsSync(join(prody, 'pdb3mht.pdb'))
        ? [[{ name: 'pdb3mht.pdb', bytes: readFileSync(join(prody, 'pdb3mht.pdb')) },
          { name: '3mht.pdb', bytes: readFileSync(join(prody, 'pdb3mht.pdb')) }, null]] : []),
    ];
    await s.page.check('#complex');
    try {
      for (const [a, b, chain2] of cases) {
        const args = chain2 ? ['--chains2', chain2] : [];
        const native = runComplex(a, b, args);
        assert.equal(native.status, 0, native.err);
        const json = JSON.parse(runComplex(a, b, ['--json', ...args]).out);
        const block = nativeBlock(native.out);
        await chooseFiles(s.page, a, b);
        if (chain2) {
          await s.page.waitForSelector(`#chain2 option[value="=${chain2}"]`, { state: 'attached' });
          const before = await s.page.evaluate(() => window.cafitTimings.report);
          await s.page.selectOption('#chain2', `=${chain2}`);
          await s.page.waitForFunction((t) => window.cafitTimings.report !== t, before);
        }
        const what = `${a.name} ${b.name}`;
        assert.equal(await s.page.textContent('#report'), native.out, what);
        assert.equal(await s.page.isVisible('#complex-box'), true, what);

        const mapping = await pageTable(s.page, 'mapping-table');
        assert.equal(mapping.length, json.mapping.length, what);
        assert.equal(block.chains.length, json.mapping.length, what);
        mapping.forEach((r, k) => {
          const m = json.mapping[k];
          const mc = json.model_chains.find((c) => c.name === m.model);
          const rc = json.reference_chains.find((c) => c.name === m.reference);
          assert.equal(r['Model chain'], blank(m.model), what);
          assert.equal(r['Reference chain'], blank(m.reference), what);
          assert.equal(r.Kind, mc.kind === 'protein' ? 'protein' : 'nucleic acid', what);
          assert.equal(r['Residues (model, reference)'], `${mc.residues}, ${rc.residues}`, what);
          assert.equal(r.Aligned, String(m.aligned.length), what);
          assert.equal(r['Same residue'], String(m.pairs.length), what);
          for (const [column, name] of Object.entries(CHAIN_COLUMNS)) {
            assert.equal(r[column], block.chains[k][name], `${what}: chain ${k} ${column}`);
          }
        });

        const interfaces = await pageTable(s.page, 'interfaces-table');
        assert.equal(interfaces.length, json.interfaces.length, what);
        assert.equal(block.interfaces.length, json.interfaces.length, what);
        interfaces.forEach((r, k) => {
          assert.equal(r['Reference chains'], json.interfaces[k].reference.map(blank).join(', '), what);
          assert.equal(r['Model chains'], json.interfaces[k].model.map(blank).join(', '), what);
          for (const [column, name] of Object.entries(INTERFACE_COLUMNS)) {
            assert.equal(r[column], block.interfaces[k][name], `${what}: interface ${k} ${column}`);
          }
        });

        const totals = await s.page.evaluate(() => Object.fromEntries(
          [...document.querySelectorAll('#complex-totals dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
        assert.deepEqual(Object.keys(totals), Object.keys(TOTALS), what);
        for (const [label, key] of Object.entries(TOTALS)) {
          assert.ok(block.labelled[key] !== undefined, `${what}: the tool prints no ${key}`);
          assert.equal(totals[label], block.labelled[key], `${what}: ${label}`);
        }

        // The view: a colour for each mapped chain, each seen, as the legend gives them.
        assert.equal(await s.page.isVisible('.view-box'), true, what);
        assert.equal(await s.page.isVisible('.plot-box'), false, what);
        const colours = await s.page.$$eval('#complex-legend .swatch[data-colour]', (l) => l.map((e) => e.dataset.colour));
        assert.equal(colours.length, json.mapping.length, what);
        assert.equal(new Set(colours).size, colours.length, what);
        await s.page.locator('#view').scrollIntoViewIfNeeded();
        await s.page.waitForTimeout(800);
        const counts = await pixelsByColour(s.page, await s.page.locator('#view').screenshot(), colours);
        counts.forEach((n, k) => assert.ok(n > 100, `${what}: chain ${k} (${colours[k]}) on ${n} pixels: ${counts}`));
      }
    } finally {
      await s.page.uncheck('#complex');
    }
  });

  // What the tool refuses: its two lines, never a report.
  const water = { name: 'water.pdb', bytes: Buffer.from('HETATM    1  O   HOH W   1      10.000  10.000  10.000  1.00  0.00           O  \nEND\n') };
  const refusals = () => [
    ['no chain of protein', water, file('1A2K_r_l_b.pdb.gz'), {}, []],
    ['a chain chosen that is not there', file('1A2K_r_l_b.model.pdb.gz'), file('1A2K_r_l_b.pdb.gz'),
      { chain1: 'Q' }, ['--chains1', 'Q']],
    ['two chains of one name', renamed('1A2K_r_l_b.model.pdb.gz', { C: 'A' }, 'aba.pdb'), file('1A2K_r_l_b.pdb.gz'), {}, []],
    ['two chains under one name, no TER', renamed('1A2K_r_l_b.model.pdb.gz', { B: 'A' }, 'aa.pdb'), file('1A2K_r_l_b.pdb.gz'), {}, []],
  ];
  test('refusals: the tool\'s two lines', async () => {
    for (const [what, a, b, options, args] of refusals()) {
      const native = runComplex(a, b, args);
      assert.equal(native.status, 2, `${what}: ${native.out}`);
      assert.equal(native.out, '');
      assert.match(native.err, /^cafit: cannot compare '.*' with '.*' as complexes\ncafit: error: .*\n$/, what);
      const r = await compareInPage(s, a, b, { complex: true, ...options });
      assert.deepEqual(r, { report: '', displacement: '', error: native.err }, what);
    }
  });

  test('the real controls: the report, no plot, a refusal, and back', async () => {
    const a = file('1A2K_r_l_b.model.pdb.gz');
    const b = file('1A2K_r_l_b.pdb.gz');
    const [, bad, ref] = refusals()[2];
    await s.page.check('#complex');
    try {
      await chooseFiles(s.page, a, b);
      assert.equal(await s.page.textContent('#report'), runComplex(a, b).out);
      await waitForStatus(s.page, `Compared ${a.name} with ${b.name} as complexes.`);
      assert.equal(await s.page.isVisible('.plot-box'), false);
      assert.equal(await s.page.isDisabled('#dl-moved'), true);

      const native = runComplex(bad, ref);
      await chooseFiles(s.page, bad, ref);
      assert.equal(await s.page.textContent('#failure-text'), native.err);
      const brief = native.err.replace(/^cafit: /, '').replace(/\ncafit: error: /, ': ').replace(/\n$/, '');
      await waitForStatus(s.page, `The comparison of ${bad.name} with ${ref.name} as complexes stopped: ${brief}`);
      assert.equal(await s.page.isVisible('#results'), false);
    } finally {
      await s.page.uncheck('#complex');
    }
    // Unchecked: the files shown are compared again as `cafit A B` compares them.
    await s.page.waitForFunction(() => !/Chain mapping=/.test(document.getElementById('report').textContent),
      null, { timeout: WAIT_MS });
    assert.equal(await s.page.textContent('#report'), asText(runNative(bad.name, bad.bytes, ref.name, ref.bytes).out));
    assert.equal(await s.page.isVisible('#complex-box'), false);
    assert.equal(await s.page.isVisible('#complex-legend'), false);
    assert.equal(await s.page.isVisible('.colour-choice'), await s.page.isVisible('.view-box'));
  });
});
