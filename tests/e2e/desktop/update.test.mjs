// Self-update in the real window against a release server of the test's own on loopback (HTTPS
// with a certificate made here, archives signed here with minisign). The update installs into the
// folder of the running program, so every run that may install starts a copy of the application
// from an installation folder of its own, never the build's binary.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { NO_UPDATE_ENDPOINT, appBinary, freshHome, withApp } from './lib/app.mjs';
import {
  Key, homeWithShop, pressChord, showsFirstRunForm, waitForFrame, waitForSplashGone,
} from './lib/frame.mjs';
import { executableOf, waitFor } from './lib/proc.mjs';
import {
  buttonsByText, clickButton, dropToasts, openDialogs, openPageFromSidebar, toasts, waitForDialog, waitForToastKind,
  waitForToastOf,
} from './lib/screen.mjs';
import { VERSION, dataLogFile, startupLines } from './lib/shop-files.mjs';
import {
  MANIFEST_PATH, makeSigningKey, makeTestCertificate, manifestFor, signedRelease, startUpdateServer, updaterEnvironment,
} from './lib/update-server.mjs';

const NEW_VERSION = '2.0.7';
const ARCHIVE_PATH = `/surum/kivo-zaduva-${NEW_VERSION}-linux.tar.gz`;
const DIALOG = 'Yeni sürüm bulundu';
const NOTES = 'Satış ekranı hızlandı.\n  • Kasa raporu düzeltildi.';
const RELEASE_MTIME = new Date('2031-03-04T05:06:07Z');
const CHECK_BUTTON = 'Güncellemeleri Kontrol Et';

let work;
let certificate;
let signingKey;
let sound;     // the release archive as signed
let tampered;  // the same archive with one byte changed after signing
let server;

before(async () => {
  work = fs.mkdtempSync(path.join(process.env.KIVO_E2E_RUN_DIR || '/tmp', 'guncelleme-'));
  certificate = await makeTestCertificate(work);
  signingKey = await makeSigningKey(work);
  sound = await signedRelease(work, { program: appBinary(), version: NEW_VERSION, mtime: RELEASE_MTIME, key: signingKey });
  const changed = Buffer.from(sound.bytes);
  changed[Math.floor(changed.length / 2)] ^= 0x01;
  tampered = { bytes: changed, signature: sound.signature };
  server = await startUpdateServer(certificate);
});

after(async () => {
  await server?.close();
});

// A manifest offering `version` with the sound archive's signature.
function offer(version, notes = null) {
  return { json: manifestFor({ version, notes, url: server.url(ARCHIVE_PATH), signature: sound.signature }) };
}

function environment(endpoints) {
  return updaterEnvironment({ endpoints, pubkey: signingKey.pubkey, caFile: certificate.cert });
}

// A fresh installation folder holding a copy of the application.
function installCopy(label) {
  const folder = fs.mkdtempSync(path.join(work, `${label}-`));
  const binary = path.join(folder, path.basename(appBinary()));
  fs.copyFileSync(appBinary(), binary);
  fs.chmodSync(binary, 0o755);
  return binary;
}

// What an installation folder holds: each entry's name, inode, size and modification time.
function installState(folder) {
  return fs.readdirSync(folder).sort().map((name) => {
    const stat = fs.statSync(path.join(folder, name));
    return { name, ino: stat.ino, size: stat.size, mtime: stat.mtimeMs, mode: stat.mode & 0o777 };
  });
}

// The update dialog as shown: its buttons, the body, the notes block and the progress bar.
function updateDialog(app) {
  return app.browser.execute((title) => {
    const dialog = [...document.querySelectorAll('[role="dialog"]')]
      .find((d) => d.children[0]?.firstElementChild?.textContent === title);
    if (!dialog) return null;
    const bar = dialog.querySelector('[data-testid="update-progress"]');
    return {
      width: Math.round(dialog.getBoundingClientRect().width),
      text: dialog.children[1]?.innerText ?? '',
      terms: [...dialog.querySelectorAll('dt')].map((d) => d.textContent),
      values: [...dialog.querySelectorAll('dd')].map((d) => d.textContent),
      notes: dialog.querySelector('[data-testid="release-notes"]')?.textContent ?? null,
      bar: bar ? bar.style.width : null,
      buttons: [...dialog.children[2].querySelectorAll('button')].map((b) => ({ text: b.innerText.trim(), disabled: b.disabled })),
    };
  }, DIALOG);
}

const OFFERED_BUTTONS = [{ text: 'Daha Sonra', disabled: false }, { text: 'Şimdi Güncelle', disabled: false }];

test('an offered update: a tampered archive is refused, the sound one installs and the application restarts', { timeout: 150_000 }, async (t) => {
  const binary = installCopy('kurulum');
  const folder = path.dirname(binary);
  const original = installState(folder);
  const home = freshHome('guncelleme-kur');
  server.routes[MANIFEST_PATH] = offer(NEW_VERSION, NOTES);
  server.routes[ARCHIVE_PATH] = { body: tampered.bytes };
  const manifestsBefore = server.requestsFor(MANIFEST_PATH);
  const log = dataLogFile(home);

  // The first endpoint answers nothing: the updater goes on to the second.
  await withApp({ name: 'update-install', home, binary, env: environment([NO_UPDATE_ENDPOINT, server.url(MANIFEST_PATH)]) }, async (app) => {
    await app.waitForPage();
    await waitForSplashGone(app, { timeout: 10_000 });

    await t.test('the silent start-up check opens "Yeni sürüm bulundu" above the first-run form', async () => {
      await waitForDialog(app, DIALOG, { timeout: 20_000 });
      const dialog = await updateDialog(app);
      assert.equal(dialog.width, 480);
      assert.ok(dialog.text.startsWith('Yeni bir KIVO ZADUVA sürümü yayınlandı. Güncelleme sırasında verileriniz (telefonlar, satışlar, kasa, ayarlar) korunur.'), dialog.text);
      assert.deepEqual(dialog.terms, ['Mevcut Sürüm', 'Yeni Sürüm']);
      assert.deepEqual(dialog.values, [VERSION, NEW_VERSION]);
      assert.equal(dialog.notes, NOTES);
      assert.equal(dialog.bar, null);
      assert.deepEqual(dialog.buttons, OFFERED_BUTTONS);
      assert.ok(await showsFirstRunForm(app), 'the first-run form is underneath');
      assert.equal(server.requestsFor(MANIFEST_PATH) - manifestsBefore, 1);
      assert.deepEqual(await toasts(app), []);
    });

    await t.test('a tampered archive fails with "Güncelleme başarısız: …", the dialog stays and nothing is replaced', async () => {
      await clickButton(app, 'Şimdi Güncelle', { inDialog: true });
      const failure = await waitForToastKind(app, 'error', { timeout: 30_000 });
      // Refused by the signature check, before anything was unpacked.
      assert.match(failure.title, /^Güncelleme başarısız: .*signature does not verify/);
      const dialog = await waitFor(async () => {
        const d = await updateDialog(app);
        return d && d.bar === null && d;
      }, { timeout: 5000, what: 'the dialog to leave the download state' });
      assert.deepEqual(dialog.buttons, OFFERED_BUTTONS);
      assert.deepEqual(installState(folder), original);
      assert.equal(server.requestsFor(ARCHIVE_PATH), 1);
      assert.equal(startupLines(log, home).length, 1, 'no restart');
    });

    await t.test('"Şimdi Güncelle" again downloads the same update with progress it cannot be closed during', async () => {
      server.routes[ARCHIVE_PATH] = { body: sound.bytes, parts: 16, gapMs: 150 };
      await dropToasts(app);
      await clickButton(app, 'Şimdi Güncelle', { inDialog: true });
      const seen = [];
      let escaped = false;
      let seenAfterEscape = 0;
      // Until the session goes with the restart: every label and bar the dialog shows meanwhile.
      const giveUp = Date.now() + 60_000;
      for (;;) {
        const dialog = await updateDialog(app).catch(() => undefined);
        if (!dialog) break;
        if (Date.now() > giveUp) assert.fail(`no restart; the dialog still shows ${JSON.stringify(dialog.buttons)}`);
        const [, install] = dialog.buttons;
        seen.push({ label: install.text, bar: dialog.bar, disabled: dialog.buttons.map((b) => b.disabled) });
        if (escaped) seenAfterEscape += 1;
        if (!escaped && /^İndiriliyor… %\d+$/.test(install.text)) {
          escaped = true;
          await pressChord(app, Key.Escape).catch(() => {});
        }
      }
      app.forgetSession();
      const downloading = seen.filter((s) => s.label !== 'Şimdi Güncelle');
      assert.ok(downloading.length > 0, 'the download state showed');
      // Before the server's answer begins no size is known: no share, and the bar at 35 %.
      const firstShare = downloading.findIndex((s) => s.label !== 'İndiriliyor…');
      assert.ok(firstShare >= 0, `a share showed: ${JSON.stringify(downloading)}`);
      for (const [index, s] of downloading.entries()) {
        assert.deepEqual(s.disabled, [true, true]);
        if (index < firstShare) {
          assert.deepEqual([s.label, s.bar], ['İndiriliyor…', '35%']);
          continue;
        }
        const percent = /^İndiriliyor… %(\d+)$/.exec(s.label);
        assert.ok(percent, `label "${s.label}"`);
        assert.equal(s.bar, `${percent[1]}%`, 'the bar covers the shown share');
      }
      const shares = downloading.slice(firstShare).map((s) => Number(/%(\d+)$/.exec(s.label)[1]));
      assert.deepEqual(shares, [...shares].sort((a, b) => a - b), `progress never goes back: ${shares}`);
      assert.ok(shares.some((p) => p > 0 && p < 100), `a share between 0 and 100 showed: ${shares}`);
      assert.ok(escaped, 'Escape was pressed during the download');
      assert.ok(seenAfterEscape > 0, 'the dialog stayed open after Escape, until the restart took the page');
      assert.equal(server.requestsFor(MANIFEST_PATH) - manifestsBefore, 1, 'the retry made no new check');
    });

    await t.test('the files are replaced by the archive\'s and the application starts again from them', async () => {
      await waitFor(() => startupLines(log, home).length === 2, { timeout: 30_000, what: 'the start-up line of the restarted run' });
      const installed = installState(folder);
      assert.deepEqual(installed.map((e) => e.name), [path.basename(binary), 'SURUM'].sort());
      const program = installed.find((e) => e.name === path.basename(binary));
      assert.notEqual(program.ino, original.find((e) => e.name === program.name).ino, 'the program is a new file');
      assert.equal(program.mtime, RELEASE_MTIME.getTime());
      assert.equal(program.mode, 0o755);
      assert.ok(fs.readFileSync(binary).equals(fs.readFileSync(appBinary())), 'the program is the archive\'s');
      assert.equal(fs.readFileSync(path.join(folder, 'SURUM'), 'utf8'), `${NEW_VERSION}\n`);
      const runs = await waitFor(() => {
        const live = app.applicationProcesses().filter((pid) => (executableOf(pid) ?? '').startsWith(folder));
        return live.length === 1 && live;
      }, { timeout: 10_000, what: 'one run of the installed application' });
      assert.equal(executableOf(runs[0]), binary, 'the restarted run executes the installed file');
      // The restarted interface is alive: it checks again at its start.
      await waitFor(() => server.requestsFor(MANIFEST_PATH) - manifestsBefore === 2, { timeout: 20_000, what: 'the restarted run\'s check' });
    });
  });
});

test('the manual check on the settings page: up to date, failed, offered, and one at a time', { timeout: 120_000 }, async (t) => {
  server.routes[MANIFEST_PATH] = offer(VERSION);
  const before = server.requestsFor(MANIFEST_PATH);
  await withApp({ name: 'update-check', home: homeWithShop('guncelleme-denetle'), env: environment([server.url(MANIFEST_PATH)]) }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    await openPageFromSidebar(app, 'Ayarlar', '/ayarlar');

    await t.test('the silent start-up check of the same version shows nothing', async () => {
      await waitFor(() => server.requestsFor(MANIFEST_PATH) - before === 1, { timeout: 20_000, what: 'the start-up check' });
      await waitFor(async () => !(await buttonsByText(app, [CHECK_BUTTON]))[CHECK_BUTTON]?.disabled, { timeout: 5000, what: 'the check to end' });
      assert.deepEqual(await openDialogs(app), []);
      assert.deepEqual(await toasts(app), []);
    });

    const checks = [
      {
        name: 'the same version answers "KIVO ZADUVA güncel — yeni sürüm yok."',
        route: () => offer(VERSION),
        outcome: async () => {
          await waitForToastOf(app, 'info', 'KIVO ZADUVA güncel — yeni sürüm yok.');
          assert.deepEqual(await openDialogs(app), []);
        },
      },
      {
        name: 'an older version is no update either',
        route: () => offer('2.0.5'),
        outcome: () => waitForToastOf(app, 'info', 'KIVO ZADUVA güncel — yeni sürüm yok.'),
      },
      {
        name: 'a server error answers "Güncelleme kontrolü başarısız: …"',
        route: () => ({ status: 500 }),
        outcome: async () => {
          const shown = await waitForToastKind(app, 'error');
          assert.match(shown.title, /^Güncelleme kontrolü başarısız: \S/);
          assert.deepEqual(await openDialogs(app), []);
        },
      },
      {
        name: 'a newer version without notes opens the dialog without "Sürüm Notları"',
        route: () => offer(NEW_VERSION),
        outcome: async () => {
          await waitForDialog(app, DIALOG);
          const dialog = await updateDialog(app);
          assert.deepEqual(dialog.values, [VERSION, NEW_VERSION]);
          assert.equal(dialog.notes, null);
          assert.ok(!dialog.text.includes('Sürüm Notları'));
          assert.deepEqual(await toasts(app), []);
          await clickButton(app, 'Daha Sonra', { inDialog: true });
          await waitForDialog(app, DIALOG, { open: false });
        },
      },
    ];
    for (const check of checks) {
      await t.test(check.name, async () => {
        server.routes[MANIFEST_PATH] = check.route();
        const asked = server.requestsFor(MANIFEST_PATH);
        await dropToasts(app);
        await clickButton(app, CHECK_BUTTON);
        await check.outcome();
        assert.equal(server.requestsFor(MANIFEST_PATH) - asked, 1);
      });
    }

    await t.test('while a check runs the button reads "Kontrol ediliyor…" and a second click asks nothing', async () => {
      server.routes[MANIFEST_PATH] = { ...offer(VERSION), delayMs: 2000 };
      const asked = server.requestsFor(MANIFEST_PATH);
      await dropToasts(app);
      await clickButton(app, CHECK_BUTTON);
      const busy = await waitFor(async () => (await buttonsByText(app, ['Kontrol ediliyor…']))['Kontrol ediliyor…'],
        { timeout: 3000, interval: 30, what: 'the busy button' });
      assert.deepEqual(busy, { count: 1, disabled: true });
      // A person's second click lands on the disabled button; the store would drop it anyway.
      await app.browser.execute(() => [...document.querySelectorAll('button')]
        .find((b) => b.innerText.trim() === 'Kontrol ediliyor…')?.click());
      await waitForToastOf(app, 'info', 'KIVO ZADUVA güncel — yeni sürüm yok.', { timeout: 10_000 });
      assert.equal(server.requestsFor(MANIFEST_PATH) - asked, 1);
      assert.deepEqual(await buttonsByText(app, [CHECK_BUTTON]), { [CHECK_BUTTON]: { count: 1, disabled: false } });
    });
  });
});
