// The release binary against the switches that only a test build may honour: with
// KIVO_AUTOMATION=1 no WebDriver session can be made, and the updater takes neither its endpoints
// nor its key nor its CA file from the environment. Every check runs once against the test build
// as well (KIVO_E2E_CONTROL_BINARY), which must honour them: that is what shows each check can fail.
//   scripts/e2e build-release/kivo-zaduva tests/e2e/release   (KIVO_E2E_CONTROL_BINARY=build/kivo-zaduva)
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { appBinary, appEnvironment, startApp } from '../desktop/lib/app.mjs';
import { homeWithShop } from '../desktop/lib/frame.mjs';
import { endProcess, processesWithHome, sleep, waitFor } from '../desktop/lib/proc.mjs';
import {
  MANIFEST_PATH, makeSigningKey, makeTestCertificate, startUpdateServer, updaterEnvironment,
} from '../desktop/lib/update-server.mjs';
import { WINDOW_TITLE } from '../desktop/lib/shop-files.mjs';
import { mainWindowOf } from '../desktop/lib/x11.mjs';

const TEST_ONLY_VARIABLES = ['KIVO_AUTOMATION', 'KIVO_UPDATE_ENDPOINTS', 'KIVO_UPDATE_PUBKEY', 'KIVO_UPDATE_CA_FILE'];
// Long enough for a test build to make its session or its silent check several times over.
const GRACE_MS = 20_000;

function controlBinary() {
  const binary = process.env.KIVO_E2E_CONTROL_BINARY;
  if (!binary || !path.isAbsolute(binary)) {
    throw new Error('KIVO_E2E_CONTROL_BINARY must name the test build by its absolute path');
  }
  return binary;
}

const binaries = () => [
  { name: 'the release binary', binary: appBinary(), release: true },
  { name: 'the test build (control)', binary: controlBinary(), release: false },
];

let work;
let certificate;
let signingKey;
let server;

before(async () => {
  work = fs.mkdtempSync(path.join(process.env.KIVO_E2E_RUN_DIR || '/tmp', 'surum-'));
  certificate = await makeTestCertificate(work);
  signingKey = await makeSigningKey(work);
  server = await startUpdateServer(certificate, { [MANIFEST_PATH]: { status: 204 } });
});

after(async () => {
  await server?.close();
});

test('a release binary holds none of the test-only variable names', async (t) => {
  for (const { name, binary, release } of binaries()) {
    await t.test(name, () => {
      const bytes = fs.readFileSync(binary);
      const found = TEST_ONLY_VARIABLES.filter((variable) => bytes.includes(Buffer.from(`${variable}\0`)));
      assert.deepEqual(found, release ? [] : TEST_ONLY_VARIABLES);
    });
  }
});

test('KIVO_AUTOMATION=1 gives a release binary no WebDriver session', { timeout: 120_000 }, async (t) => {
  for (const { name, binary, release } of binaries()) {
    await t.test(name, async () => {
      const home = homeWithShop(release ? 'surum-otomasyon' : 'test-otomasyon');
      const attempt = startApp({ name: `automation-${release ? 'release' : 'test'}`, home, binary });
      const outcome = await Promise.race([
        attempt.then((app) => ({ app }), (error) => ({ refused: error })),
        sleep(GRACE_MS).then(() => ({ pending: true })),
      ]);
      if (outcome.app) await outcome.app.stop();
      // A session that is still on its way at the end is no session either; its programs go.
      for (const pid of processesWithHome(home)) await endProcess(pid);
      if (outcome.pending) await attempt.then((app) => app.stop(), () => {});
      if (release) {
        assert.equal(outcome.app, undefined, 'a WebDriver session was made with the release binary');
      } else {
        assert.ok(outcome.app, `the test build made no session: ${outcome.refused?.message ?? 'still waiting'}`);
      }
    });
  }
});

// Starts the binary the way a user does (no driver) with the updater's variables in its
// environment, and ends it once `body` is done.
async function runPlainly(binary, home, env, body) {
  const child = spawn(binary, [], { env: { ...appEnvironment(home, env), KIVO_AUTOMATION: '' }, cwd: home, stdio: 'ignore' });
  try {
    return await body(child);
  } finally {
    for (const pid of [child.pid, ...processesWithHome(home)]) await endProcess(pid);
  }
}

test('the updater of a release binary ignores KIVO_UPDATE_* from the environment', { timeout: 120_000 }, async (t) => {
  const env = updaterEnvironment({
    endpoints: [server.url(MANIFEST_PATH)],
    pubkey: signingKey.pubkey,
    caFile: certificate.cert,
  });
  for (const { name, binary, release } of binaries()) {
    await t.test(name, async () => {
      const home = homeWithShop(release ? 'surum-guncelleme' : 'test-guncelleme');
      const asked = () => server.requestsFor(MANIFEST_PATH);
      const before = asked();
      await runPlainly(binary, home, env, async (child) => {
        // The window is up, so the interface has started and made its silent check.
        const window = await waitFor(() => mainWindowOf(child.pid).catch(() => null), { timeout: 30_000, what: 'the window' });
        assert.equal(window.title, WINDOW_TITLE);
        if (release) {
          await sleep(GRACE_MS);
          assert.equal(asked() - before, 0, 'the release binary asked the endpoint from the environment');
          assert.ok(child.exitCode === null, 'the release binary is still running');
        } else {
          await waitFor(() => asked() > before, { timeout: GRACE_MS, what: 'the test build to ask the endpoint' });
        }
      });
    });
  }
});
