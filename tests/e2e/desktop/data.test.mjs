// The data management page in the real window: a backup written through the GTK save dialog, a
// restore picked in the GTK open dialog (the application restarts into it), restores of files that
// are not backups or carry objects of their own in their schema, and purges of sales that say how
// many went.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { withApp } from './lib/app.mjs';
import { answerOpenDialog, answerSaveDialog, cancelDialog } from './lib/file-chooser.mjs';
import { homeWithShop, settle, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import {
  buttonsByText, clickButton, dropToasts, openDialogs, openPageFromSidebar, toasts, waitForDialog, waitForToastOf,
} from './lib/screen.mjs';
import { execute, loadShopDatabase, select, selectOne } from './lib/shop-db.mjs';
import { dataDir, dataLogFile, startupLines } from './lib/shop-files.mjs';

const run = promisify(execFile);

const ACTIONS = ['Yedek Al', 'Yedekten Geri Yükle', 'Satışları Temizle', 'Alışları Temizle'];
const SAVE_TITLE = 'Verilerimi Yedekle';
const OPEN_TITLE = 'Yedekten Geri Yükle';
const RESTORE_CONFIRM = 'Yedekten Geri Yükleme Onayı';
const PURGE_CONFIRM = 'Veri Silme Onayı';
const SQLITE_HEADER = Buffer.from('SQLite format 3\0', 'latin1');
// The first object that differs from what the program makes: the renamed table.
const TILL_VIEW_REFUSAL = 'Bu yedek, bu programın oluşturmadığı bir veritabanı nesnesi içeriyor: tablo "till_rows". Geri yükleme yapılmadı.';

const pendingFile = (home) => path.join(dataDir(home), 'kivo.db.restore-pending');
const preRestoreFile = (home) => path.join(dataDir(home), 'kivo.db.pre-restore');

// {text: disabled} of the page's four action buttons.
async function actionStates(app) {
  const found = await buttonsByText(app, ACTIONS);
  return Object.fromEntries(ACTIONS.map((text) => [text, found[text] ? found[text].disabled : 'missing']));
}
const allEnabled = Object.fromEntries(ACTIONS.map((text) => [text, false]));
const allDisabled = Object.fromEntries(ACTIONS.map((text) => [text, true]));

async function waitForActions(app, expected, what) {
  await waitFor(async () => JSON.stringify(await actionStates(app)) === JSON.stringify(expected),
    { timeout: 5000, interval: 50, what });
}

// Clicks the open dialog's button that reads `buttonText` and answers what the page showed the
// moment a success toast titled `title` came: {toast, actions} (actions as actionStates gives them).
// The watch runs in the page and starts before the click: the restart follows the toast by 800 ms
// and takes the page with it, too soon for reads through the driver on a busy machine. The answer
// leaves the page before the restart's own call does, on the same channel, so it cannot be lost.
function confirmAndWatchForToast(app, buttonText, title, timeoutMs = 10_000) {
  return app.browser.executeAsync((wanted, label, actions, limit, done) => {
    const states = () => Object.fromEntries(actions.map((text) => {
      const buttons = [...document.querySelectorAll('button')].filter((b) => b.innerText.trim() === text);
      return [text, buttons.length > 0 ? buttons.every((b) => b.disabled) : 'missing'];
    }));
    const shown = () => [...document.querySelectorAll('[role="status"]:not([data-e2e-seen])')]
      .some((card) => card.dataset.kind === 'success' && card.querySelector('span')?.textContent === label);
    let timer;
    const finish = (toast) => {
      observer.disconnect();
      clearTimeout(timer);
      done({ toast, actions: states() });
    };
    const observer = new MutationObserver(() => { if (shown()) finish(true); });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    timer = setTimeout(() => finish(false), limit);
    const button = [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.innerText.trim() === wanted);
    if (!button || button.disabled) {
      finish(false);
      return;
    }
    button.click();
  }, buttonText, title, ACTIONS, timeoutMs);
}

// A purchase through the real command, as the quick purchase dialog sends it.
function purchase(app, n, extra = {}) {
  return app.invoke('save_purchase', {
    args: {
      imei: `35693803564${String(n).padStart(4, '0')}`, brandName: 'Deneme Marka', model: `Model ${n}`,
      cosmeticGrade: 'İyi', region: 'domestic', price: 1_000_000 + n, paymentMethod: 'cash', paymentLabel: 'Nakit',
      contactName: 'Ahmet Satıcı', ...extra,
    },
  });
}

// A cash sale of the phone, paid in full, as the checkout sends it.
function sell(app, phoneId, price = 1_500_000) {
  return app.invoke('save_sale', {
    args: { phoneId, price, amountPaid: price, paymentMethod: 'cash', paymentLabel: 'Nakit', customerName: 'Ayşe Yılmaz' },
  });
}

// Rows of a database file read with the sqlite3 program, outside the application.
async function sqliteRows(file, query) {
  const { stdout } = await run('sqlite3', ['-readonly', '-json', file, query], { encoding: 'utf8' });
  return stdout.trim() === '' ? [] : JSON.parse(stdout);
}

// Picks `source` in the open dialog and answers the restore confirmation that follows.
async function pickForRestore(app, source) {
  await clickButton(app, 'Yedekten Geri Yükle');
  await answerOpenDialog(app.pid, OPEN_TITLE, source);
  return waitForDialog(app, RESTORE_CONFIRM);
}

test('a backup through the save dialog, restored through the open dialog, restarts into the backup', { timeout: 180_000 }, async (t) => {
  const home = homeWithShop('yedek-geri-yukle');
  const files = fs.mkdtempSync(path.join(path.dirname(home), 'yedek-dosyalari-'));
  const backup = path.join(files, 'dukkan-yedegi.kivobackup');
  let phoneId;

  await withApp({ name: 'backup-restore', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    // What the backup must carry: a row of our own and a phone in stock.
    await execute(app, db, 'INSERT INTO brands (name, sort_order) VALUES ($1, 900)', ['Yedek Öncesi Marka']);
    phoneId = await purchase(app, 1);
    await openPageFromSidebar(app, 'Veri Yönetimi', '/veri-yonetimi');
    await waitForActions(app, allEnabled, 'the four actions enabled');

    await t.test('cancelling the save dialog shows nothing and enables the actions again', async () => {
      await clickButton(app, 'Yedek Al');
      await cancelDialog(app.pid, SAVE_TITLE);
      await waitForActions(app, allEnabled, 'the actions enabled after the cancel');
      await settle(300);
      assert.deepEqual(await toasts(app), []);
    });

    await t.test('"Yedek Al" writes the chosen file and names it in "Yedek oluşturuldu: …"', async () => {
      await clickButton(app, 'Yedek Al');
      await answerSaveDialog(app.pid, SAVE_TITLE, backup);
      const shown = await waitForToastOf(app, 'success', `Yedek oluşturuldu: ${backup}`);
      assert.equal(shown.length, 1, JSON.stringify(shown));
      await waitForActions(app, allEnabled, 'the actions enabled after the backup');
      const bytes = fs.readFileSync(backup);
      assert.deepEqual(bytes.subarray(0, 16), SQLITE_HEADER);
      assert.deepEqual(await sqliteRows(backup, "SELECT name FROM brands WHERE name = 'Yedek Öncesi Marka'"), [{ name: 'Yedek Öncesi Marka' }]);
      assert.deepEqual(await sqliteRows(backup, 'SELECT id, status FROM phones'), [{ id: phoneId, status: 'in_stock' }]);
      assert.deepEqual(await sqliteRows(backup, 'SELECT COUNT(*) AS n FROM kivo_migrations'), [{ n: 18 }]);
    });

    // What happens after the backup, and must be gone once it is restored.
    await execute(app, db, 'DELETE FROM brands WHERE name = $1', ['Yedek Öncesi Marka']);
    const saleId = await sell(app, phoneId);
    assert.equal((await selectOne(app, db, 'SELECT status FROM phones WHERE id = $1', [phoneId])).status, 'sold');

    await t.test('"İptal" in the restore confirmation sends nothing', async () => {
      await dropToasts(app);
      await pickForRestore(app, backup);
      await clickButton(app, 'İptal', { inDialog: true });
      await waitForDialog(app, RESTORE_CONFIRM, { open: false });
      await settle(300);
      assert.deepEqual(await toasts(app), []);
      assert.equal(fs.existsSync(pendingFile(home)), false);
    });

    const notBackups = [
      {
        name: 'a text file of 2 KiB', file: 'metin.kivobackup', make: (f) => fs.writeFileSync(f, 'bu bir yedek değil\n'.repeat(120)),
        message: 'Bu dosya geçerli bir KIVO yedeği değil (SQLite formatında değil).',
      },
      {
        name: 'a file of 1023 bytes', file: 'kisa.kivobackup', make: (f) => fs.writeFileSync(f, Buffer.alloc(1023, 7)),
        message: 'Bu dosya geçerli bir KIVO yedeği değil (boş veya eksik).',
      },
      {
        name: 'a sound database whose sales are only a view', file: 'baska-veritabani.kivobackup',
        make: (f) => run('sqlite3', [f, 'CREATE TABLE settings (k TEXT); CREATE TABLE phones (id INTEGER); CREATE VIEW sales AS SELECT 1 AS id;']),
        message: 'Bu dosya bir KIVO ZADUVA yedeği değil (beklenen tablolar yok).',
      },
      {
        name: 'the backup with a trigger that books each till amount a hundred times over', file: 'tetikleyici.kivobackup',
        make: (f) => {
          fs.copyFileSync(backup, f);
          return run('sqlite3', [f, 'CREATE TRIGGER kasa_carpan AFTER INSERT ON till_entries BEGIN '
            + 'UPDATE till_entries SET amount = amount * 100 WHERE id = new.id; END;']);
        },
        message: 'Bu yedek, bu programın oluşturmadığı bir veritabanı nesnesi içeriyor: tetikleyici "kasa_carpan". Geri yükleme yapılmadı.',
      },
      {
        name: 'the backup whose till is a view over a renamed table', file: 'kasa-gorunum.kivobackup',
        make: (f) => {
          fs.copyFileSync(backup, f);
          return run('sqlite3', [f, 'ALTER TABLE till_entries RENAME TO till_rows; CREATE VIEW till_entries AS SELECT * FROM till_rows;']);
        },
        message: TILL_VIEW_REFUSAL,
      },
    ];
    for (const bad of notBackups) {
      await t.test(`restoring ${bad.name} shows "${bad.message}" alone and restarts nothing`, async () => {
        const source = path.join(files, bad.file);
        await bad.make(source);
        await dropToasts(app);
        const confirm = await pickForRestore(app, source);
        assert.ok(confirm.text.includes(`Seçilen yedek: ${source}`), confirm.text);
        assert.deepEqual(confirm.buttons, [{ text: 'İptal', disabled: false }, { text: 'Geri Yükle ve Yeniden Başlat', disabled: false }]);
        await clickButton(app, 'Geri Yükle ve Yeniden Başlat', { inDialog: true });
        const shown = await waitForToastOf(app, 'error', bad.message);
        assert.equal(shown.length, 1, JSON.stringify(shown));
        await waitForDialog(app, RESTORE_CONFIRM, { open: false });
        await waitForActions(app, allEnabled, 'the actions enabled after the refusal');
        assert.equal(fs.existsSync(pendingFile(home)), false, 'nothing staged');
      });
    }

    await t.test('the refusals left the open database as it was and restarted nothing', async () => {
      await settle(1000);
      assert.equal(startupLines(dataLogFile(home), home).length, 1);
      assert.deepEqual(await select(app, db, 'SELECT id FROM sales'), [{ id: saleId }]);
    });

    await t.test('restoring the backup says so, keeps the page disabled and restarts the application', async () => {
      await dropToasts(app);
      await pickForRestore(app, backup);
      const seen = await confirmAndWatchForToast(app, 'Geri Yükle ve Yeniden Başlat', 'Yedek doğrulandı — uygulama yeniden başlatılıyor…');
      assert.deepEqual(seen, { toast: true, actions: allDisabled });
      app.forgetSession();
      await waitFor(() => startupLines(dataLogFile(home), home).length === 2, { timeout: 30_000, what: 'the start-up line of the restarted run' });
      await waitFor(() => !fs.existsSync(pendingFile(home)), { timeout: 10_000, what: 'the staged copy to be swapped in' });
      assert.ok(fs.existsSync(preRestoreFile(home)), 'the replaced database is kept as kivo.db.pre-restore');
      assert.deepEqual(await sqliteRows(preRestoreFile(home), 'SELECT id FROM sales'), [{ id: saleId }], 'the kept copy is the old database');
    });
  });

  await withApp({ name: 'backup-restore-after', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    await t.test('the next run shows the database of the backup: its rows back, the later sale gone', async () => {
      assert.deepEqual(await select(app, db, "SELECT name FROM brands WHERE name = 'Yedek Öncesi Marka'"), [{ name: 'Yedek Öncesi Marka' }]);
      assert.deepEqual(await select(app, db, 'SELECT id, status FROM phones'), [{ id: phoneId, status: 'in_stock' }]);
      assert.deepEqual(await select(app, db, 'SELECT COUNT(*) AS n FROM sales'), [{ n: 0 }]);
      assert.deepEqual(await select(app, db, "SELECT COUNT(*) AS n FROM till_entries WHERE ref_type = 'sale'"), [{ n: 0 }]);
    });
  });
});

test('a purge of sales through its confirmation removes them and says how many', { timeout: 120_000 }, async (t) => {
  await withApp({ name: 'purge-sales', home: homeWithShop('satis-temizle') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    const sold = [];
    for (const n of [1, 2, 3]) {
      const phoneId = await purchase(app, n);
      sold.push({ phoneId, saleId: await sell(app, phoneId) });
    }
    const unsold = await purchase(app, 4);
    // One sale from 40 days ago, so that the 30-day criterion has something to take and something to keep.
    await execute(app, db, "UPDATE sales SET date = datetime('now', 'localtime', '-40 days') WHERE id = $1", [sold[0].saleId]);
    await openPageFromSidebar(app, 'Veri Yönetimi', '/veri-yonetimi');
    await waitForActions(app, allEnabled, 'the four actions enabled');

    await t.test('"İptal" in the purge confirmation deletes nothing and keeps the criterion', async () => {
      await app.browser.$('#sales-age-select').selectByAttribute('value', '90');
      await clickButton(app, 'Satışları Temizle');
      await waitForDialog(app, PURGE_CONFIRM);
      await clickButton(app, 'İptal', { inDialog: true });
      await waitForDialog(app, PURGE_CONFIRM, { open: false });
      await settle(300);
      assert.deepEqual(await toasts(app), []);
      assert.equal((await selectOne(app, db, 'SELECT COUNT(*) AS n FROM sales')).n, 3);
      assert.equal(await app.browser.$('#sales-age-select').getValue(), '90');
    });

    const purges = [
      {
        criterion: '30', option: '30 Günden Eski Kayıtları Sil', scope: 'Son 30 gün dışındaki tüm kayıtlar silinecektir.',
        count: 1, remaining: sold.slice(1).map((s) => s.saleId),
      },
      {
        criterion: 'all', option: 'Tüm Satış Kayıtlarını Sil (Sıfırla)', scope: 'Sistemdeki tüm kayıtlar silinecektir.',
        count: 2, remaining: [],
      },
      {
        criterion: 'all', option: 'Tüm Satış Kayıtlarını Sil (Sıfırla)', scope: 'Sistemdeki tüm kayıtlar silinecektir.',
        count: 0, remaining: [],
      },
    ];
    for (const p of purges) {
      await t.test(`"${p.option}" purges ${p.count} and says "${p.count} adet satış kaydı kalıcı olarak silindi."`, async () => {
        const select_ = app.browser.$('#sales-age-select');
        await select_.selectByAttribute('value', p.criterion);
        assert.equal(await app.browser.execute(() => {
          const s = document.getElementById('sales-age-select');
          return s.options[s.selectedIndex].textContent;
        }), p.option);
        await dropToasts(app);
        await clickButton(app, 'Satışları Temizle');
        const confirm = await waitForDialog(app, PURGE_CONFIRM);
        assert.ok(confirm.text.includes('Seçtiğiniz Satış kayıtlarını kalıcı olarak silmek istediğinizden emin misiniz?'), confirm.text);
        assert.ok(confirm.text.includes(`UYARI:\n${p.scope} Bu işlem geri alınamaz`), confirm.text);
        await clickButton(app, 'Kalıcı Olarak Sil', { inDialog: true });
        const info = `${p.count} adet satış kaydı kalıcı olarak silindi.`;
        const shown = await waitForToastOf(app, 'info', info);
        assert.deepEqual(shown, [{ kind: 'success', title: 'Veri temizleme başarılı.' }, { kind: 'info', title: info }]);
        assert.deepEqual(await openDialogs(app), []);
        await waitForActions(app, allEnabled, 'the actions enabled after the purge');
        assert.deepEqual((await select(app, db, 'SELECT id FROM sales ORDER BY id')).map((r) => r.id), p.remaining);
      });
    }

    await t.test('the sold phones stay sold with their purchases; the unsold purchase is untouched', async () => {
      assert.deepEqual(await select(app, db, 'SELECT id, status FROM phones ORDER BY id'),
        [...sold.map((s) => ({ id: s.phoneId, status: 'sold' })), { id: unsold, status: 'in_stock' }]);
      assert.equal((await selectOne(app, db, 'SELECT COUNT(*) AS n FROM acquisitions')).n, 4);
      assert.equal((await selectOne(app, db, "SELECT COUNT(*) AS n FROM till_entries WHERE ref_type = 'sale'")).n, 0);
      assert.equal((await selectOne(app, db, "SELECT COUNT(*) AS n FROM ledger_entries WHERE ref_type = 'sale'")).n, 0);
    });
  });
});

