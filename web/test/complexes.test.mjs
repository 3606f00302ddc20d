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
  asText, cafitBinary, chooseFiles, compareInPage, pageForTests, root, runNative, waitForStatus, WAIT_MS,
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

  test('the real controls: the report, no plot or 3D view, a refusal, and back', async () => {
    const a = file('1A2K_r_l_b.model.pdb.gz');
    const b = file('1A2K_r_l_b.pdb.gz');
    const [, bad, ref] = refusals()[2];
    await s.page.check('#complex');
    try {
      await chooseFiles(s.page, a, b);
      assert.equal(await s.page.textContent('#report'), runComplex(a, b).out);
      await waitForStatus(s.page, `Compared ${a.name} with ${b.name} as complexes.`);
      assert.equal(await s.page.isVisible('.plot-box'), false);
      assert.equal(await s.page.isVisible('.view-box'), false);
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
  });
});
