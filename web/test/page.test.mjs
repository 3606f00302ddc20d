// The page in headless Chromium against the native cafit: the same bytes, through the API and
// through the real controls, for real structures and for files the tool refuses.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { spawnSync } from 'node:child_process';
import { gzipSync } from 'node:zlib';

import {
  asText, chooseFiles, compareInPage, decodeInPage, download, examples, lowContrast, mmcifFile, pageForTests, prody,
  reachedByTab, root, runNative, unlabelled, waitForStatus,
} from './harness.mjs';

// The real pairs of the end-to-end tests: the bundled ubiquitin structures both ways, and
// Debian's copies of PDB entries (GluA3 3O21/3P3W, 1UBI with and without its other atoms,
// the 2K39 ensemble's first model, GluA2 3HSY against GluA3).
const REAL_PAIRS = [
  [`${examples}/2k39_model1.pdb`, `${examples}/2k39_model2.pdb`],
  [`${examples}/2k39_model2.pdb`, `${examples}/2k39_model1.pdb`],
  [`${examples}/1ubi.pdb`, `${examples}/2k39_model1.pdb`],
  [`${examples}/2k39_model2.pdb`, `${examples}/1ubi.pdb`],
  [`${prody}/pdb3o21.pdb`, `${prody}/pdb3p3w.pdb`],
  [`${prody}/pdb3p3w.pdb`, `${prody}/pdb3o21.pdb`],
  [`${prody}/pdb1ubi.pdb`, `${prody}/pdb1ubi_ca.pdb`],
  [`${prody}/pdb1ubi_ca.pdb`, `${examples}/2k39_model2.pdb`],
  [`${prody}/pdb3hsy.pdb`, `${prody}/pdb3o21.pdb`],
];

const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

// One fixture file: its name as the page and the tool see it, and its bytes.
const pdbFile = (path) => ({ name: baseName(path), bytes: readFileSync(path) });
const gzipFile = (f) => ({ name: `${f.name}.gz`, bytes: gzipSync(f.bytes) });
// A file compressed by a command-line tool, as users make them.
const toolFile = (tool, ext, args = ['-c']) => (f) => {
  const r = spawnSync(tool, args, { input: f.bytes, maxBuffer: 1 << 30 });
  assert.equal(r.status, 0, `${tool}: ${r.stderr}`);
  return { name: `${f.name}.${ext}`, bytes: r.stdout };
};
const bzip2File = toolFile('bzip2', 'bz2');
const xzFile = toolFile('xz', 'xz');
const zstdFile = toolFile('zstd', 'zst', ['-q', '-c']);

const cifDir = mkdtempSync(join(tmpdir(), 'cafit-cif-'));
const cifFile = (f) => mmcifFile(f, cifDir);

// Whether the native tool reads a form: a form it does not know pairs nothing.
function toolReads(form) {
  const a = form(pdbFile(`${examples}/2k39_model1.pdb`));
  const b = form(pdbFile(`${examples}/2k39_model2.pdb`));
  return runNative(a.name, a.bytes, b.name, b.bytes).out.toString().includes('Number of residues in common=');
}
const FORMS = [
  { form: 'PDB', make: (f) => f, skip: false },
  { form: 'gzip', make: gzipFile, skip: !toolReads(gzipFile) && 'the tool does not read gzip files' },
  { form: 'mmCIF', make: cifFile, skip: !toolReads(cifFile) && 'the tool does not read mmCIF' },
  { form: 'bzip2', make: bzip2File, skip: false },
  { form: 'xz', make: xzFile, skip: false },
  { form: 'zstd', make: zstdFile, skip: false },
];

// A PNG (an element's screenshot) has a drawing on it: many colours, no single one covering
// almost all of it.
async function drawnOn(page, png) {
  await decodeInPage(page, [png]);
  return page.evaluate(() => {
    const px = window.testPixels[0];
    const counts = new Map();
    for (let i = 0; i < px.length; i += 4) {
      const key = (px[i] << 16) | (px[i + 1] << 8) | px[i + 2];
      counts.set(key, (counts.get(key) || 0) + 1);
    }
    const top = Math.max(...counts.values());
    return { colours: counts.size, topShare: top / (px.length / 4) };
  });
}

const apiCompare = (page, a, b) => compareInPage(s, a, b);

let s;
pageForTests((session) => { s = session; }, [cifDir]);

describe('cafitCompare gives the tool\'s bytes', () => {
  for (const { form, make, skip } of FORMS) {
    test(`every real pair, ${form}`, { skip }, async () => {
      for (const [p1, p2] of REAL_PAIRS) {
        const a = make(pdbFile(p1));
        const b = make(pdbFile(p2));
        const native = runNative(a.name, a.bytes, b.name, b.bytes);
        assert.equal(native.status, 0, `${a.name} ${b.name}: ${native.err}`);
        const r = await apiCompare(s.page, a, b);
        assert.equal(r.error, '', `${a.name} ${b.name}`);
        assert.equal(r.report, asText(native.out), `${a.name} ${b.name}: report`);
        assert.ok(native.disp, `${a.name} ${b.name}: the tool wrote a displacement file`);
        assert.equal(r.displacement, asText(native.disp), `${a.name} ${b.name}: displacement file`);
      }
    });
  }

  test('real mmCIF entries as shipped, plain and gzip', { skip: FORMS[2].skip }, async () => {
    const a = pdbFile(`${prody}/mmcif_6yfy.cif`);
    const b = pdbFile(`${prody}/mmcif_6zu5.cif`);
    // 6YFY against itself and the 21 MB 6ZU5, whose first chain has no C-alpha atom.
    for (const [x, y] of [[a, gzipFile(a)], [gzipFile(a), b], [b, a]]) {
      const native = runNative(x.name, x.bytes, y.name, y.bytes);
      assert.equal(native.status, 0, `${x.name} ${y.name}: ${native.err}`);
      const r = await apiCompare(s.page, x, y);
      assert.deepEqual(r, { report: asText(native.out), displacement: asText(native.disp), error: '' });
    }
  });

  test('insertion codes: 1UBI with residues 1-10 written as 1, 1A-1I pairs as the tool pairs it', async () => {
    const ubi = readFileSync(`${examples}/1ubi.pdb`, 'latin1');
    const coded = ubi.replace(/^((?:ATOM  |HETATM).{16})(.{4}).(.*)$/gm, (m, head, num, rest) => {
      const n = Number(num);
      return n >= 1 && n <= 10 ? `${head}   1${n === 1 ? ' ' : String.fromCharCode(63 + n)}${rest}` : m;
    });
    const a = { name: 'coded.pdb', bytes: Buffer.from(coded, 'latin1') };
    const b = pdbFile(`${examples}/1ubi.pdb`);
    for (const [x, y, common] of [[a, a, 76], [a, b, 67]]) {
      const native = runNative(x.name, x.bytes, y.name, y.bytes);
      assert.match(native.out.toString(), new RegExp(`common= +${common}\nRMSD of the common residues= +0\.000`));
      const r = await apiCompare(s.page, x, y);
      assert.deepEqual(r, { report: asText(native.out), displacement: asText(native.disp), error: '' });
      assert.equal(asText(native.disp).split('\n')[1].slice(17, 30), 'GLN     1A   ');
    }
    // The moved trace the page offers names each residue as structure 1 does (columns 23-27).
    await chooseFiles(s.page, a, b);
    const moved = (await download(s.page, '#dl-moved')).bytes.toString('latin1');
    const labels = (text) => text.split('\n').filter((l) => l.startsWith('ATOM') && l.slice(12, 16) === ' CA ')
      .map((l) => l.slice(22, 27));
    assert.deepEqual(labels(moved), labels(coded.split('\nTER')[0]));
  });

  test('no residue in common: the message, no displacement file', async () => {
    const a = { name: 'low.pdb', bytes: Buffer.from(readFileSync(`${examples}/2k39_model1.pdb`, 'latin1').replace(/^(ATOM.{18})(.{4})/gm, (m, head, num) => head + String(Number(num) + 500).padStart(4)), 'latin1') };
    const b = pdbFile(`${examples}/2k39_model2.pdb`);
    const native = runNative(a.name, a.bytes, b.name, b.bytes);
    assert.match(native.out.toString(), /There is no common residues/);
    assert.equal(native.disp, null);
    const r = await apiCompare(s.page, a, b);
    assert.deepEqual(r, { report: asText(native.out), displacement: '', error: '' });
  });
});

// Files the tool refuses, made from a real structure where that shows the fault.
function refusedFiles() {
  const model1 = readFileSync(`${examples}/2k39_model1.pdb`, 'latin1');
  const lines = model1.split('\n');
  // The y coordinate of residue 5's C-alpha atom written as unknown.
  const k = lines.findIndex((l) => l.startsWith('ATOM') && l.slice(12, 16) === ' CA ' && l.slice(22, 26) === '   5');
  lines[k] = `${lines[k].slice(0, 38)}       ?${lines[k].slice(46)}`;
  const missing = { name: 'missing_y.pdb', bytes: Buffer.from(lines.join('\n'), 'latin1') };
  // One C-alpha atom more than a structure may hold.
  const atoms = [];
  for (let i = 1; i <= 3001; ++i) {
    const x = ((i * 3.8) % 100).toFixed(3).padStart(8);
    atoms.push(`ATOM  ${String(i % 100000).padStart(5)}  CA  GLY A${String(i % 10000).padStart(4)}    ${x}   1.000   2.000  1.00  0.00           C`);
  }
  const big = { name: 'big.pdb', bytes: Buffer.from(`${atoms.join('\n')}\nTER\n`, 'latin1') };
  const files = [['a missing coordinate', missing], ['a file over capacity', big]];
  // A gzip file whose compressed data are damaged after its header.
  const gz = Buffer.from(gzipSync(Buffer.from(model1, 'latin1')));
  for (let i = 40; i < 60; ++i) gz[i] ^= 0x5a;
  files.push(['a corrupt gzip file', { name: 'corrupt.pdb.gz', bytes: gz }]);
  // The same damage in the other formats, and one byte changed in the check at the end of
  // each (after the first TER, where the reading of the structure has ended).
  const model1File = { name: 'corrupt.pdb', bytes: Buffer.from(model1, 'latin1') };
  for (const [form, make] of [['bzip2', bzip2File], ['xz', xzFile], ['zstd', zstdFile], ['gzip', gzipFile]]) {
    const inside = Buffer.from(make(model1File).bytes);
    if (form !== 'gzip') {
      for (let i = 40; i < 60; ++i) inside[i] ^= 0x5a;
      files.push([`a corrupt ${form} file`, { name: `corrupt.pdb.${form}`, bytes: inside }]);
    }
    const check = Buffer.from(make(model1File).bytes);
    check[check.length - 2] ^= 0x01;
    files.push([`a ${form} file with a wrong check`, { name: `check.pdb.${form}`, bytes: check }]);
  }
  // Files cafit does not read, told by their first bytes: a zip archive, UTF-16 text.
  const zip = spawnSync('zip', ['-q', '-', '2k39_model1.pdb'], { cwd: examples, maxBuffer: 1 << 30 });
  if (zip.status === 0) files.push(['a zip archive', { name: 'model1.zip', bytes: zip.stdout }]);
  files.push(['UTF-16 text', { name: 'utf16.pdb', bytes: Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(model1, 'utf16le')]) }]);
  return files;
}

describe('refused files show the tool\'s diagnostic lines in the page', () => {
  const good = [pdbFile(`${examples}/1ubi.pdb`), pdbFile(`${examples}/2k39_model1.pdb`)];
  for (const [what, bad] of refusedFiles()) {
    const gzipSkip = bad.name.endsWith('.gz') && FORMS[1].skip;
    test(what, { skip: gzipSkip }, async () => {
      const other = pdbFile(`${examples}/2k39_model2.pdb`);
      for (const [a, b] of [[bad, other], [other, bad]]) {
        const native = runNative(a.name, a.bytes, b.name, b.bytes);
        assert.equal(native.status, 2, `${a.name} ${b.name}: the tool stops`);
        const lines = asText(native.err);
        assert.match(lines, /^cafit: .*\ncafit: error: .*\n$/);

        const r = await apiCompare(s.page, a, b);
        assert.deepEqual(r, { report: asText(native.out), displacement: '', error: lines });

        await chooseFiles(s.page, a, b);
        assert.equal(await s.page.textContent('#failure-text'), lines);
        // The status line: the brief every door but the program gives, its two lines in one.
        const brief = lines.replace(/^cafit: /, '').replace(/\ncafit: error: /, ': ').replace(/\n$/, '');
        await waitForStatus(s.page, `The comparison of ${a.name} with ${b.name} stopped: ${brief}`);
        assert.equal(await s.page.isVisible('#failure'), true);
        assert.equal(await s.page.isVisible('#results'), false);

        // The next pair works.
        const native2 = runNative(good[0].name, good[0].bytes, good[1].name, good[1].bytes);
        await chooseFiles(s.page, good[0], good[1]);
        assert.equal(await s.page.isVisible('#failure'), false);
        assert.equal(await s.page.textContent('#report'), asText(native2.out));
      }
    });
  }
});

describe('the real controls', () => {
  test('two chosen files: report, plot, 3D view and the three downloads', async () => {
    const a = pdbFile(`${prody}/pdb3o21.pdb`);
    const b = pdbFile(`${prody}/pdb3p3w.pdb`);
    const native = runNative(a.name, a.bytes, b.name, b.bytes);
    await chooseFiles(s.page, a, b);
    assert.equal(await s.page.textContent('#report'), asText(native.out));
    assert.match(await s.page.textContent('#summary'), /373 residues in common.*0\.\d{3} Å apart/s);

    // Drawn: the plot once its canvas exists, the 3D view after a few frames.
    await s.page.waitForSelector('#plot canvas');
    await s.page.waitForTimeout(800);
    for (const sel of ['#plot', '#view']) {
      const seen = await drawnOn(s.page, await s.page.locator(sel).screenshot());
      assert.ok(seen.colours > 20 && seen.topShare < 0.97, `${sel} looks blank: ${JSON.stringify(seen)}`);
    }
    // Hovering the plot names a residue of structure 1 and its displacement.
    const box = await s.page.locator('#plot .u-over').boundingBox();
    await s.page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
    assert.match(await s.page.textContent('#plot-readout'), /^[A-Z]{3} -?\d+: \d+\.\d{3} Å$/);

    const disp = await download(s.page, '#dl-displacement');
    assert.ok(disp.bytes.equals(native.disp), 'displacement file');
    const report = await download(s.page, '#dl-report');
    assert.ok(report.bytes.equals(native.out), 'report');

    // The moved trace: each atom plus its displacement lands on structure 2's atom at the
    // same position (both as printed, 3 decimals).
    const moved = (await download(s.page, '#dl-moved')).bytes.toString('latin1').split('\n');
    const atoms = (text) => text.split('\n').filter((l) => l.startsWith('ATOM'));
    const target = atoms(b.bytes.toString('latin1').split('\nTER')[0]).filter((l) => l.slice(12, 16) === ' CA ' && ' A'.includes(l[16]));
    const movedAtoms = moved.filter((l) => l.startsWith('ATOM'));
    const dispLines = native.disp.toString('latin1').split('\n').filter((l) => l.startsWith('ATOM'));
    assert.equal(movedAtoms.length, dispLines.length);
    movedAtoms.forEach((line, i) => {
      assert.equal(line.slice(17, 20), dispLines[i].slice(17, 20), `residue name, line ${i + 1}`);
      for (let c = 0; c < 3; ++c) {
        const m = Number(line.slice(30 + 8 * c, 38 + 8 * c));
        const d = Number(dispLines[i].slice(30 + 8 * c, 38 + 8 * c));
        const t = i < target.length ? Number(target[i].slice(30 + 8 * c, 38 + 8 * c)) : 0;  // past the end: the origin
        assert.ok(Math.abs(m + d - t) <= 0.0021, `atom ${i + 1}, coordinate ${c}: ${m} + ${d} vs ${t}`);
      }
    });
  });

  test('nothing paired: a numbering problem told from a structure without C-alpha atoms', async () => {
    const model2 = pdbFile(`${examples}/2k39_model2.pdb`);
    const shifted = { name: 'low.pdb', bytes: Buffer.from(readFileSync(`${examples}/2k39_model1.pdb`, 'latin1').replace(/^(ATOM.{18})(.{4})/gm, (m, head, num) => head + String(Number(num) + 500).padStart(4)), 'latin1') };
    const empty = { name: 'ligand.pdb', bytes: Buffer.from('HETATM    1  O   HOH A   1       1.000   2.000   3.000\n', 'latin1') };
    const cases = [
      [shifted, model2, /low\.pdb and 2k39_model2\.pdb share no residue number/],
      [model2, empty, /no C-alpha atom in 'ligand\.pdb'/],
      [empty, model2, /no C-alpha atom in 'ligand\.pdb'/],
    ];
    for (const [a, b, said] of cases) {
      await chooseFiles(s.page, a, b);
      assert.match(await s.page.textContent('#report'), /There is no common residues/);
      assert.match(await s.page.textContent('#summary'), said);
      assert.equal(await s.page.isDisabled('#dl-displacement'), true);
    }
  });

  test('two files dropped on the first place fill both, in order', async () => {
    const a = pdbFile(`${examples}/2k39_model2.pdb`);
    const b = pdbFile(`${examples}/1ubi.pdb`);
    const native = runNative(a.name, a.bytes, b.name, b.bytes);
    const before = await s.page.evaluate(() => window.cafitTimings.report);
    const files = [a, b].map((f) => ({ name: f.name, data: f.bytes.toString('base64') }));
    await s.page.evaluate((list) => {
      const dt = new DataTransfer();
      for (const f of list) dt.items.add(new File([Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0))], f.name));
      const zone = document.getElementById('drop1');
      zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, files);
    await s.page.waitForFunction(
      ([t, pair]) => window.cafitTimings.report !== t && document.body.dataset.shown === pair,
      [before, `${a.name}\n${b.name}`],
    );
    assert.equal(await s.page.textContent('#report'), asText(native.out));
  });

  test('the example button: the bundled pair, and the README screenshot', async () => {
    const a = pdbFile(`${examples}/1ubi.pdb`);
    const b = pdbFile(`${examples}/2k39_model1.pdb`);
    const native = runNative(a.name, a.bytes, b.name, b.bytes);
    // Something else on screen first, so that the example's report is new.
    await chooseFiles(s.page, pdbFile(`${examples}/2k39_model1.pdb`), pdbFile(`${examples}/2k39_model2.pdb`));
    await s.page.click('#example');
    await s.page.waitForFunction((want) => document.getElementById('report').textContent === want, asText(native.out));
    await s.page.waitForSelector('#plot canvas');
    await s.page.waitForTimeout(1000);
    const seen = await drawnOn(s.page, await s.page.locator('#view').screenshot());
    assert.ok(seen.colours > 20, `the 3D view looks blank: ${JSON.stringify(seen)}`);
    mkdirSync(join(root, 'doc'), { recursive: true });
    await s.page.screenshot({ path: join(root, 'doc', 'web.png'), fullPage: true });
    const disp = await download(s.page, '#dl-displacement');
    assert.ok(disp.bytes.equals(native.disp));
    assert.equal(disp.name, '1ubi_on_2k39_model1.disp');
  });
});

describe('keyboard and screen-reader basics', () => {
  test('every control is reached by Tab, is labelled and shows its focus', async () => {
    const page = s.page;
    await page.click('#example');
    await page.waitForSelector('#plot canvas');
    const reached = await reachedByTab(page, 30);
    for (const id of ['file1', 'file2', 'example', 'pairing', 'copy', 'report', 'dl-displacement', 'dl-report', 'dl-moved']) {
      assert.ok(reached.has(id), `${id} is not reached by Tab (reached: ${[...reached]})`);
    }
    assert.deepEqual(await unlabelled(page), []);
  });

  test('text contrast is at least 4.5:1 (WCAG AA)', async () => {
    assert.deepEqual(await lowContrast(s.page), []);
  });
});
