// The till in the real window: manual income and spending move the balance, the CSV download
// lands in the Downloads folder with the rows on screen, the print request reaches the shell's
// print dialog, and the day-end PDF is saved through the GTK save dialog.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { answerSaveDialog, cancelDialog, waitForWindowTitled } from './lib/file-chooser.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { sleep, waitFor } from './lib/proc.mjs';
import { clickButton, openPageFromSidebar, waitForDialog, waitForToastOf, dropToasts } from './lib/screen.mjs';
import { shopLocalStamp } from './lib/shop-files.mjs';
import { loadShopDatabase, select } from './lib/shop-db.mjs';

function figures(app) {
  return app.browser.execute(() => Object.fromEntries([...document.querySelectorAll('[data-testid="till-figures"] > div')].map(
    (box) => [box.firstElementChild.textContent, box.lastElementChild.textContent])));
}

function rowsOnScreen(app) {
  return app.browser.execute(() => [...document.querySelectorAll('[data-till-row]')].map((row) => [...row.cells].map((c) => c.innerText.trim())));
}

// The bytes of a download once the file is written whole.
function downloaded(file) {
  return waitFor(() => {
    try {
      const b = fs.readFileSync(file);
      return b.length > 0 && b.toString('utf8').endsWith('\n') && b;
    } catch {
      return false;
    }
  }, { timeout: 15_000, what: `the download ${file}` });
}

async function addEntry(app, button, { category, description, amount }) {
  await clickButton(app, button);
  const title = button === 'Gelir Ekle' ? 'Kasa Geliri Ekle' : 'Kasa Gideri Ekle';
  await waitForDialog(app, title);
  await clickButton(app, category, { inDialog: true });
  await app.browser.$('[role="dialog"] input[placeholder="Örnek: Temmuz ayı dükkan kirası"]').setValue(description);
  await app.browser.$('[role="dialog"] input[placeholder="1.500"]').setValue(amount);
  await clickButton(app, 'Kaydet', { inDialog: true });
  await waitForDialog(app, title, { open: false });
}

test('the till: manual entries, CSV download, print and the day-end PDF', { timeout: 180_000 }, async (t) => {
  await withApp({ name: 'money-till', home: homeWithShop('kasa') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    const pid = app.applicationProcesses()[0];
    await openPageFromSidebar(app, 'Kasa', '/kasa');
    await waitFor(() => app.browser.execute(() => document.body.innerText.includes('Kasa hareketi bulunamadı.')),
      { timeout: 10_000, what: 'the empty till' });

    await t.test('a manual income and a manual expense move the balance', async () => {
      await addEntry(app, 'Gelir Ekle', { category: 'Aksesuar Satışı', description: 'Kılıf; şarj', amount: '1.500' });
      await waitForToastOf(app, 'success', 'Gelir kaydı başarıyla eklendi.');
      await addEntry(app, 'Gider Ekle', { category: 'Kargo', description: '=iade', amount: '250,5' });
      await waitForToastOf(app, 'success', 'Gider kaydı başarıyla eklendi.');
      const shown = await waitFor(async () => {
        const f = await figures(app);
        return f['Kasadaki Nakit'] === '₺1.249,50' && f;
      }, { timeout: 10_000, what: 'the balance after both entries' });
      assert.equal(shown['Bugünkü Tahsilat'], '₺1.500');
      assert.equal(shown['Bugünkü Ödeme'], '₺250,50');
      const rows = await rowsOnScreen(app);
      assert.equal(rows.length, 2);
      assert.deepEqual(rows.map((r) => [r[1], r[3], r[5], r[6]]), [
        ['Gider', '[Kargo] =iade', '-₺250,50', '₺1.249,50'],
        ['Gelir', '[Aksesuar Satışı] Kılıf; şarj', '+₺1.500', '₺1.500'],
      ]);
      const stored = await select(app, db, 'SELECT direction, method, amount, ref_type, ref_id, note FROM till_entries ORDER BY id');
      assert.deepEqual(stored, [
        { direction: 'in', method: 'cash', amount: 150000, ref_type: 'manual', ref_id: null, note: '[Aksesuar Satışı] Kılıf; şarj' },
        { direction: 'out', method: 'cash', amount: 25050, ref_type: 'manual', ref_id: null, note: '[Kargo] =iade' },
      ]);
    });

    await t.test('the CSV download lands in the Downloads folder and matches the rows', async () => {
      const file = path.join(app.home, 'Downloads', `Gun_Sonu_Raporu_${shopLocalStamp().slice(0, 10)}.csv`);
      await app.browser.$('button[title="Excel (CSV) olarak aktar"]').click();
      const bytes = await downloaded(file);
      // The hidden frame the link was clicked in goes once its download has started.
      await waitFor(() => app.browser.execute(() => document.querySelectorAll('iframe').length === 0),
        { timeout: 10_000, what: 'the export\'s frame to go' });
      assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
      const lines = bytes.toString('utf8').slice(1).split('\n');
      assert.equal(lines.pop(), '');
      const rows = await rowsOnScreen(app);
      assert.deepEqual(lines, [
        'Tarih;İşlem;Ödeme Türü;Tutar;Açıklama;Telefon;IMEI;Bakiye',
        `${rows[0][0]};Gider;Nakit;-250.50;[Kargo] =iade;;;1249.50`,
        `${rows[1][0]};Gelir;Nakit;1500.00;[Aksesuar Satışı] Kılıf, şarj;;;1500.00`,
      ]);
    });

    // The window decides a download on its main thread, which may be busy (a start's work, a long
    // command): the page clicks the link while the window is held still, so the download is decided
    // seconds after the click, and the export's frame and blob must wait for that however long it
    // takes. The rows' reply is held in the page until the window is about to be stopped, so that
    // the click itself falls while it is.
    await t.test('an export the window decides late is still filed', async () => {
      const file = path.join(app.home, 'Downloads', `Gun_Sonu_Raporu_${shopLocalStamp().slice(0, 10)}.csv`);
      fs.rmSync(file, { force: true });
      await dropToasts(app);
      await app.browser.execute(() => {
        // The window's handler cannot be changed; the page finds it through `window.webkit`.
        const real = window.webkit;
        const ipc = real.messageHandlers.ipc;
        let open;
        const gate = new Promise((resolve) => { open = resolve; });
        const held = { posted: 0, answered: 0, open: () => { window.webkit = real; open(); } };
        window.kivoHeldReads = held;
        const postMessage = (message) => {
          if (message.cmd !== 'plugin:sql|select') return ipc.postMessage(message);
          held.posted += 1;
          return ipc.postMessage(message).then((reply) => {
            held.answered += 1;
            return gate.then(() => reply);
          });
        };
        window.webkit = {
          messageHandlers: { ipc: { postMessage, channel: (c) => ipc.channel(c), unchannel: (id) => ipc.unchannel(id) } },
        };
        document.querySelector('button[title="Excel (CSV) olarak aktar"]').click();
      });
      await waitFor(() => app.browser.execute(() => window.kivoHeldReads.posted > 0
        && window.kivoHeldReads.answered === window.kivoHeldReads.posted), { timeout: 10_000, what: 'the export\'s rows' });
      await app.browser.execute(() => setTimeout(() => window.kivoHeldReads.open(), 1000));
      process.kill(app.pid, 'SIGSTOP');
      try {
        await sleep(3000);
      } finally {
        process.kill(app.pid, 'SIGCONT');
      }
      const bytes = await downloaded(file);
      assert.equal(bytes.toString('utf8').split('\n').length, 4);
      await waitFor(() => app.browser.execute(() => document.querySelectorAll('iframe').length === 0),
        { timeout: 10_000, what: 'the export\'s frame to go' });
    });

    await t.test('the print request reaches the shell: its print dialog opens over the printout', async () => {
      await dropToasts(app);
      await app.browser.$('button[title="Rapor olarak yazdır / PDF kaydet"]').click();
      const dialog = await waitForWindowTitled(pid, 'Print', { timeout: 20_000 });
      assert.ok(dialog.id);
      const printout = await app.browser.execute(() => {
        const p = document.querySelector('[data-testid="till-printout"]');
        return p && { rows: p.querySelectorAll('[data-till-row]').length, text: p.innerText };
      });
      assert.equal(printout.rows, 2);
      assert.match(printout.text, /Gün Sonu Raporu \(Bugün\)/);
      assert.match(printout.text, /Sayfa 1 \/ 1/);
      await cancelDialog(pid, 'Print');
      await waitFor(() => app.browser.execute(() => !document.querySelector('[data-testid="till-printout"]')),
        { timeout: 10_000, what: 'the printout to go once the dialog closed' });
    });

    await t.test('the day-end PDF is saved through the save dialog', async () => {
      const target = path.join(app.home, 'gun-sonu.pdf');
      await app.browser.$('button[title="Gün Sonu Raporu (PDF)"]').click();
      await answerSaveDialog(pid, 'Gun Sonu Raporu (PDF)', target);
      await waitForToastOf(app, 'success', 'Gün sonu raporu PDF olarak oluşturuldu.');
      const pdf = fs.readFileSync(target);
      assert.equal(pdf.subarray(0, 5).toString('latin1'), '%PDF-');
      // A5 portrait in points.
      assert.match(pdf.toString('latin1'), /\/MediaBox \[0 0 419\.5\d* 595\.2\d*\]/);
    });
  });
});
