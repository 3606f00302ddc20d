// The float std::from_chars supplied for the page's build (web/wasm/from_chars_float.hpp)
// against the native C++ library's: the same value, range verdict and end for every text.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { root } from './harness.mjs';

test('from_chars for float: WebAssembly build equals native', () => {
  const dir = mkdtempSync(join(tmpdir(), 'cafit-from-chars-'));
  try {
    const source = join(root, 'web', 'test', 'from_chars_check.cpp');
    const run = (cmd, args, env) => {
      const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 1 << 26, env: { ...process.env, ...env } });
      assert.equal(r.status, 0, `${cmd}: ${r.stderr}`);
      return r.stdout;
    };
    run('g++', ['-std=c++17', '-O2', source, '-o', join(dir, 'native')]);
    run('em++', ['-std=c++17', '-O2', '-include', join(root, 'web', 'wasm', 'from_chars_float.hpp'), source,
      '-o', join(dir, 'check.js'), '-sENVIRONMENT=node', '-sSINGLE_FILE=1'], { NODE_PATH: '/usr/share/nodejs' });
    const native = run(join(dir, 'native'), []).split('\n');
    const wasm = run(process.execPath, [join(dir, 'check.js')]).split('\n');
    assert.equal(wasm.length, native.length);
    const differ = native.filter((line, i) => line !== wasm[i]);
    assert.deepEqual(differ.slice(0, 5), [], `${differ.length} texts convert differently`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
