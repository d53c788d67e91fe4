// Backup and restore through the real GTK dialogs to and from folders with Turkish names
// (~/Masaüstü/Yedekler, "Dükkân yedeği.kivobackup"); a restore after which the user leaves the
// page at once still restarts into the backup; a file whose name is not UTF-8 is refused with a
// message instead of being turned into another path.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { withApp } from './lib/app.mjs';
import { answerOpenDialog, answerSaveDialog, openFolderAndPickFirstRow } from './lib/file-chooser.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import {
  buttonsByText, clickButton, dropToasts, openPageFromSidebar, toasts, waitForDialog, waitForToastOf,
} from './lib/screen.mjs';
import { execute, loadShopDatabase, select } from './lib/shop-db.mjs';
import { dataDir, dataLogFile, startupLines } from './lib/shop-files.mjs';

const run = promisify(execFile);

const SAVE_TITLE = 'Verilerimi Yedekle';
const OPEN_TITLE = 'Yedekten Geri Yükle';
const RESTORE_CONFIRM = 'Yedekten Geri Yükleme Onayı';
const RESTORE_TOAST = 'Yedek doğrulandı — uygulama yeniden başlatılıyor…';
const NOT_UTF8 = 'Seçilen dosyanın yolunda okunamayan karakterler var (UTF-8 değil). Dosyayı veya klasörü yeniden adlandırıp tekrar deneyin.';

async function sqliteRows(file, query) {
  const { stdout } = await run('sqlite3', ['-readonly', '-json', file, query], { encoding: 'utf8' });
  return stdout.trim() === '' ? [] : JSON.parse(stdout);
}

const brandsNamed = (app, db, name) => select(app, db, 'SELECT name FROM brands WHERE name = $1', [name]);

test('backup and restore through Turkish folder and file names, leaving the page at once', { timeout: 240_000 }, async (t) => {
  const home = homeWithShop('turkce-klasor');
  const folder = path.join(home, 'Masaüstü', 'Yedekler');
  fs.mkdirSync(folder, { recursive: true });
  const backup = path.join(folder, 'Dükkân yedeği.kivobackup');
  // A folder whose name is Latin-1 bytes ("Yedekler Ü"), as an old system or a copied disk leaves
  // it, inside ~/Masaüstü/Eski; the backup in it has a plain name.
  const oldFolder = path.join(home, 'Masaüstü', 'Eski');
  const latin1Folder = Buffer.concat([Buffer.from(`${oldFolder}/`, 'utf8'), Buffer.from('Yedekler \xdc', 'latin1')]);
  fs.mkdirSync(latin1Folder, { recursive: true });
  const latin1Backup = Buffer.concat([latin1Folder, Buffer.from('/yedek.kivobackup')]);

  await withApp({ name: 'turkish-folders', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    await execute(app, db, 'INSERT INTO brands (name, sort_order) VALUES ($1, 900)', ['Yedekteki Marka']);
    await openPageFromSidebar(app, 'Veri Yönetimi', '/veri-yonetimi');
    await waitFor(async () => (await buttonsByText(app, ['Yedek Al']))['Yedek Al']?.disabled === false,
      { timeout: 5000, what: 'the backup action' });

    await t.test('"Yedek Al" into ~/Masaüstü/Yedekler writes "Dükkân yedeği.kivobackup" under that very name', async () => {
      await dropToasts(app);
      await clickButton(app, 'Yedek Al');
      await answerSaveDialog(app.pid, SAVE_TITLE, backup);
      const shown = await waitForToastOf(app, 'success', `Yedek oluşturuldu: ${backup}`);
      assert.equal(shown.length, 1, JSON.stringify(shown));
      assert.deepEqual(fs.readdirSync(folder), ['Dükkân yedeği.kivobackup']);
      assert.deepEqual(await sqliteRows(backup, "SELECT name FROM brands WHERE name = 'Yedekteki Marka'"), [{ name: 'Yedekteki Marka' }]);
    });

    // What happens after the backup, and must be gone once it is restored.
    await execute(app, db, 'DELETE FROM brands WHERE name = $1', ['Yedekteki Marka']);
    await execute(app, db, 'INSERT INTO brands (name, sort_order) VALUES ($1, 901)', ['Sonradan Marka']);

    await t.test('a file whose name is not UTF-8 is refused with a message, and nothing is staged', async () => {
      fs.copyFileSync(backup, latin1Backup);
      await dropToasts(app);
      await clickButton(app, 'Yedekten Geri Yükle');
      await openFolderAndPickFirstRow(app.pid, OPEN_TITLE, oldFolder);
      const shown = await waitForToastOf(app, 'error', NOT_UTF8);
      assert.equal(shown.length, 1, JSON.stringify(shown));
      assert.equal((await toasts(app)).some((x) => x.kind === 'success'), false);
      assert.equal(fs.existsSync(path.join(dataDir(home), 'kivo.db.restore-pending')), false, 'nothing staged');
    });

    await t.test('a restore from ~/Masaüstü/Yedekler restarts 800 ms later although the user left the page at once', async () => {
      await dropToasts(app);
      await clickButton(app, 'Yedekten Geri Yükle');
      // Its whole path typed, as the save dialog took it: a pick from the folder's list would click
      // whatever the list shows at that moment, which on a busy machine can still be the folder
      // before. The list is needed only for a name that cannot be typed (the case above).
      await answerOpenDialog(app.pid, OPEN_TITLE, backup);
      const confirm = await waitForDialog(app, RESTORE_CONFIRM);
      assert.ok(confirm.text.includes(`Seçilen yedek: ${backup}`), confirm.text);
      await clickButton(app, 'Geri Yükle ve Yeniden Başlat', { inDialog: true });
      // Inside the page, so that nothing of the 800 ms is lost to the driver's round trips: once
      // the success toast shows, go to the dashboard and report when the page has been left.
      const left = await app.browser.executeAsync((title, done) => {
        const started = performance.now();
        const shown = () => [...document.querySelectorAll('[role="status"] span')].some((s) => s.textContent === title);
        const tick = () => {
          if (performance.now() - started > 5000) return done({ toast: false });
          if (!shown()) return setTimeout(tick, 5);
          const toastAt = performance.now();
          location.hash = '#/';
          const gone = () => {
            if (!document.querySelector('main')?.textContent.includes('Yedekten Geri Yükle')) {
              return done({ toast: true, leftAfterMs: performance.now() - toastAt, hash: location.hash });
            }
            if (performance.now() - toastAt > 700) return done({ toast: true, leftAfterMs: null });
            return setTimeout(gone, 5);
          };
          return gone();
        };
        tick();
      }, RESTORE_TOAST);
      assert.equal(left.toast, true, 'the restore toast showed');
      assert.equal(left.hash, '#/');
      assert.ok(left.leftAfterMs !== null && left.leftAfterMs < 700, `the page was left ${left.leftAfterMs} ms after the toast`);
      app.forgetSession();
      await waitFor(() => startupLines(dataLogFile(home), home).length === 2,
        { timeout: 30_000, what: 'the start-up line of the restarted run' });
    });
  });

  await withApp({ name: 'turkish-folders-after', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    await t.test('the next run holds the backup from the Turkish folder', async () => {
      assert.equal(fs.existsSync(path.join(dataDir(home), 'kivo.db.restore-pending')), false);
      assert.deepEqual(await brandsNamed(app, db, 'Yedekteki Marka'), [{ name: 'Yedekteki Marka' }]);
      assert.deepEqual(await brandsNamed(app, db, 'Sonradan Marka'), []);
      assert.deepEqual(await sqliteRows(path.join(dataDir(home), 'kivo.db.pre-restore'),
        "SELECT name FROM brands WHERE name = 'Sonradan Marka'"), [{ name: 'Sonradan Marka' }]);
    });
  });
});
