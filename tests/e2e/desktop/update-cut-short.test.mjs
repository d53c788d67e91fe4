// An update install that the program is killed in, as at a power cut, just before a rename (the
// test build's KIVO_TEST_KILL_BEFORE_RENAME_TO). The installation folder must hold a program that
// starts, and that start must leave one whole installation, old or new, and no hidden folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { appBinary, freshHome, withApp } from './lib/app.mjs';
import { waitForSplashGone } from './lib/frame.mjs';
import { executableOf, waitFor } from './lib/proc.mjs';
import { clickButton, waitForDialog } from './lib/screen.mjs';
import { dataLogFile, startupLines } from './lib/shop-files.mjs';
import {
  MANIFEST_PATH, makeSigningKey, makeTestCertificate, manifestFor, signedRelease, startUpdateServer, updaterEnvironment,
} from './lib/update-server.mjs';

const NEW_VERSION = '2.0.7';
const ARCHIVE_PATH = `/surum/kivo-zaduva-${NEW_VERSION}-linux.tar.gz`;
const DIALOG = 'Yeni sürüm bulundu';

let work;
let certificate;
let signingKey;
let release;
let server;

before(async () => {
  work = fs.mkdtempSync(path.join(process.env.KIVO_E2E_RUN_DIR || '/tmp', 'guncelleme-kesik-'));
  certificate = await makeTestCertificate(work);
  signingKey = await makeSigningKey(work);
  release = await signedRelease(work, {
    program: appBinary(), version: NEW_VERSION, mtime: new Date('2031-03-04T05:06:07Z'), key: signingKey,
  });
  server = await startUpdateServer(certificate);
  server.routes[ARCHIVE_PATH] = { body: release.bytes };
  server.routes[MANIFEST_PATH] = {
    json: manifestFor({ version: NEW_VERSION, url: server.url(ARCHIVE_PATH), signature: release.signature }),
  };
});

after(async () => {
  await server?.close();
});

// The names in an installation folder, with each file's inode.
function entries(folder) {
  return fs.readdirSync(folder).sort().map((name) => ({ name, ino: fs.lstatSync(path.join(folder, name)).ino }));
}

const cases = [
  // Nothing of the installation has changed yet: the old program starts and takes the work away.
  { killedBefore: path.basename(appBinary()), ends: 'old' },
  // The new program is in place beside no version file yet: its start finishes the install.
  { killedBefore: 'SURUM', ends: 'new' },
];

for (const { killedBefore, ends } of cases) {
  test(`killed just before the install renames ${killedBefore}: the next start ends with the ${ends} installation`, { timeout: 120_000 }, async () => {
    const folder = fs.mkdtempSync(path.join(work, 'kurulum-'));
    const binary = path.join(folder, path.basename(appBinary()));
    fs.copyFileSync(appBinary(), binary);
    fs.chmodSync(binary, 0o755);
    const original = fs.statSync(binary).ino;
    const home = freshHome(`guncelleme-kesik-${ends}`);
    const env = {
      ...updaterEnvironment({ endpoints: [server.url(MANIFEST_PATH)], pubkey: signingKey.pubkey, caFile: certificate.cert }),
      KIVO_TEST_KILL_BEFORE_RENAME_TO: killedBefore,
    };

    await withApp({ name: `update-cut-short-${ends}`, home, binary, env }, async (app) => {
      await app.waitForPage();
      await waitForSplashGone(app, { timeout: 10_000 });
      await waitForDialog(app, DIALOG, { timeout: 20_000 });
      await clickButton(app, 'Şimdi Güncelle', { inDialog: true });
      await waitFor(() => app.applicationProcesses().every((pid) => !(executableOf(pid) ?? '').startsWith(folder)),
        { timeout: 60_000, what: 'the program to be killed during the install' });
      app.forgetSession();
    });

    const left = entries(folder);
    const workFolders = left.filter((e) => e.name.startsWith('.kivo-update-'));
    assert.equal(workFolders.length, 1, `the cut-short install's work folder: ${JSON.stringify(left)}`);
    const program = fs.statSync(binary);
    assert.ok(program.isFile() && (program.mode & 0o111) !== 0, 'a program to start stands in the folder');
    assert.equal(program.ino !== original, ends === 'new', 'the program in place is the one the start ends with');
    assert.ok(!fs.existsSync(path.join(folder, 'SURUM')), 'no new version file beside the old program');

    // The next start, with no update on offer.
    await withApp({ name: `update-cut-short-${ends}-next`, home, binary }, async (app) => {
      await app.waitForPage();
      await waitFor(() => startupLines(dataLogFile(home), home).length === 2, { timeout: 20_000, what: 'the second start-up line' });
      const installed = entries(folder);
      if (ends === 'new') {
        assert.deepEqual(installed.map((e) => e.name), [path.basename(binary), 'SURUM'].sort());
        assert.equal(fs.readFileSync(path.join(folder, 'SURUM'), 'utf8'), `${NEW_VERSION}\n`);
        assert.ok(fs.readFileSync(binary).equals(fs.readFileSync(appBinary())), 'the program is the archive\'s');
      } else {
        assert.deepEqual(installed, [{ name: path.basename(binary), ino: original }]);
      }
    });
  });
}
