// scripts/e2e itself, against three small test files: one that passes, one that always fails and
// one that fails at first and then passes. What its closing line, its exit status and the kept
// output say about each is what CI reads.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

const root = path.resolve(import.meta.dirname, '..', '..');
const fixture = (name) => path.join(import.meta.dirname, 'fixtures', `${name}.mjs`);
const FLAKY_NAME = path.relative(path.join(root, 'tests', 'e2e'), fixture('flaky'));

// Runs scripts/e2e on `files` in folders of its own; `process.execPath` stands in for the
// application, which these files never start.
async function runE2e(files, env = {}) {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'kivo-e2e-runner-'));
  const state = path.join(scratch, 'state');
  const artifacts = path.join(scratch, 'artifacts');
  fs.mkdirSync(state);
  // The files run under a test runner of their own, not as part of this one.
  const { NODE_TEST_CONTEXT, ...outer } = process.env;
  const child = spawn(path.join(root, 'scripts', 'e2e'), [process.execPath, ...files.map(fixture)], {
    env: { ...outer, KIVO_E2E_JOBS: '2', KIVO_FIXTURE_STATE: state, KIVO_E2E_ARTIFACTS: artifacts, TMPDIR: scratch, ...env },
  });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (c) => { stdout += c; });
  child.stderr.setEncoding('utf8').on('data', (c) => { stderr += c; });
  const status = await new Promise((resolve) => child.on('close', resolve));
  const lines = stdout.trimEnd().split('\n');
  return {
    status,
    last: lines.at(-1),
    flakyLine: lines.find((l) => l.startsWith('flaky:')) ?? null,
    runs: fs.readdirSync(state).length,
    kept: fs.existsSync(artifacts) ? fs.readdirSync(artifacts).filter((n) => n.endsWith('.first.out')).sort() : [],
    firstOutput: (name) => fs.readFileSync(path.join(artifacts, `${name}.first.out`), 'utf8'),
    output: `${stdout}\n${stderr}`,
    cleanup: () => fs.rmSync(scratch, { recursive: true, force: true }),
  };
}

const cases = [
  {
    what: 'a passing file alone: a green run',
    files: ['passes'],
    expect: { status: 0, last: '1 passed, 0 failed, 0 flaky', flakyLine: null, runs: 0, kept: [] },
  },
  {
    what: 'a file that passes only on its rerun is flaky, named, its first output kept, and the run fails',
    files: ['passes', 'flaky'],
    expect: { status: 1, last: '2 passed, 0 failed, 1 flaky', flakyLine: `flaky: ${FLAKY_NAME}`, runs: 2, kept: ['flaky.first.out'] },
  },
  {
    what: 'passing, failing and flaky files together',
    files: ['passes', 'fails', 'flaky'],
    expect: { status: 1, last: '2 passed, 1 failed, 1 flaky', flakyLine: `flaky: ${FLAKY_NAME}`, runs: 2, kept: ['fails.first.out', 'flaky.first.out'] },
  },
  {
    what: 'KIVO_E2E_RETRIES=0 reruns nothing: the first failure counts',
    files: ['passes', 'flaky'],
    env: { KIVO_E2E_RETRIES: '0' },
    expect: { status: 1, last: '1 passed, 1 failed, 0 flaky', flakyLine: null, runs: 1, kept: [] },
  },
  {
    what: 'KIVO_E2E_RETRIES is a count: two reruns find a file that fails twice',
    files: ['flaky'],
    env: { KIVO_E2E_RETRIES: '2', KIVO_FIXTURE_FAILS: '2' },
    expect: { status: 1, last: '1 passed, 0 failed, 1 flaky', flakyLine: `flaky: ${FLAKY_NAME}`, runs: 3, kept: ['flaky.first.out'] },
  },
  {
    what: 'one rerun is not enough for a file that fails twice: it counts as failed',
    files: ['flaky'],
    env: { KIVO_E2E_RETRIES: '1', KIVO_FIXTURE_FAILS: '2' },
    expect: { status: 1, last: '0 passed, 1 failed, 0 flaky', flakyLine: null, runs: 2, kept: ['flaky.first.out'] },
  },
];

// Each case runs the script on displays and folders of its own, so they run side by side.
describe('scripts/e2e', { concurrency: true, timeout: 300_000 }, () => {
  for (const { what, files, env, expect } of cases) {
    test(what, async () => {
      const run = await runE2e(files, env);
      try {
        const seen = { status: run.status, last: run.last, flakyLine: run.flakyLine, runs: run.runs, kept: run.kept };
        assert.deepEqual(seen, expect, run.output);
        for (const name of run.kept) {
          assert.match(run.firstOutput(name.replace('.first.out', '')), /on purpose/, `${name} holds the first run's failure`);
        }
      } finally {
        run.cleanup();
      }
    });
  }

  test('a retry count that is not a whole number is refused', async () => {
    const run = await runE2e(['passes'], { KIVO_E2E_RETRIES: 'yes' });
    try {
      assert.deepEqual([run.status, run.last], [1, '0 passed, 1 failed, 0 flaky']);
      assert.match(run.output, /KIVO_E2E_RETRIES must be a whole number/);
    } finally {
      run.cleanup();
    }
  });
});
