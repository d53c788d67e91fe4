// After the sale: the pending-payments page collects what a part-paid sale still owes and the
// sales list's badge turns "Tamamlandı"; the A5 receipt is saved through the real GTK save dialog
// (and cancelled once), read back as a PDF and rendered to a picture; a sale is deleted; a receipt of
// long values is read back word by word, each word where it stands on the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { artifactsDir, withApp } from './lib/app.mjs';
import { answerSaveDialog, cancelDialog } from './lib/file-chooser.mjs';
import { homeWithShop, settle, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { buyPhone, pdfPageSize, pdfText, pdfWords, renderFirstPage, tableRows, waitForRows } from './lib/sales.mjs';
import { loadShopDatabase, select } from './lib/shop-db.mjs';
import { clickButton, dropToasts, openPageFromSidebar, toasts, waitForDialog, waitForToastOf } from './lib/screen.mjs';
import { scrollToRow } from './lib/lists.mjs';

const RECEIPT_DIALOG = 'PDF Satış Fişi';
const BUYER = 'Şükrü Öztürk — 東京';

async function rowButton(app, saleId, title) {
  const button = await (await scrollToRow(app, '', { selector: `tr[data-sale-id="${saleId}"]` })).$(`button[title="${title}"]`);
  await button.waitForDisplayed({ timeout: 10_000 });
  return button;
}

test('collecting, the receipt and deleting a sale from the window', { timeout: 300_000 }, async (t) => {
  const home = homeWithShop('tahsilat-fis');
  const receipt = path.join(home, 'Belgeler', 'fis ilk.pdf');
  fs.mkdirSync(path.dirname(receipt), { recursive: true });

  await withApp({ name: 'sales-collect-receipt', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    // The checkout's own records: a part-paid cash sale of a phone without an IMEI, and a POS sale.
    const noImei = await buyPhone(app, 1, { imei: null, price: 900_000 });
    const other = await buyPhone(app, 2, { price: 700_000 });
    const partSale = await app.invoke('save_sale', {
      args: { phoneId: noImei, price: 1_500_000, amountPaid: 500_000, paymentMethod: 'cash', paymentLabel: 'Nakit', customerName: BUYER },
    });
    const posSale = await app.invoke('save_sale', {
      args: {
        phoneId: other, price: 1_000_000, amountPaid: 1_000_000, paymentMethod: 'pos', paymentLabel: 'Kredi Kartı',
        commissionType: 'percent', commissionValue: 239,
      },
    });

    await t.test('the pending-payments page collects the rest and the sale drops off it', async () => {
      await openPageFromSidebar(app, 'Bekleyen Ödemeler', '/bekleyen-odemeler');
      const rows = await waitForRows(app, (r) => r.length === 1, 'the one open sale');
      assert.deepEqual(rows[0].cells.slice(0, 6), [BUYER, '—', 'Deneme Marka Model 1', '₺15.000', '₺5.000', '₺10.000']);
      await clickButton(app, 'Ödeme Al');
      await waitForDialog(app, 'Ödeme Al');
      assert.equal(await app.browser.$('[role="dialog"] input').getValue(), '10000');
      await clickButton(app, 'Tahsilatı Kaydet', { inDialog: true });
      await waitForToastOf(app, 'success', 'Ödeme kaydedildi.');
      await waitForDialog(app, 'Ödeme Al', { open: false });
      await waitFor(() => app.browser.execute(() => document.querySelector('main').innerText.includes('Bekleyen ödeme yok')),
        { timeout: 10_000, what: 'the empty pending list' });
      assert.deepEqual(await select(app, db, 'SELECT amount_paid FROM sales WHERE id = $1', [partSale]), [{ amount_paid: 1_500_000 }]);
      await dropToasts(app);
    });

    await t.test('the sales list shows the collected sale as "Tamamlandı"', async () => {
      await openPageFromSidebar(app, 'Satışlar', '/satislar');
      const rows = await waitForRows(app, (r) => r.length === 2, 'both sales');
      const part = rows.find((r) => r.saleId === partSale);
      assert.equal(part.cells[5], 'Tamamlandı');
      assert.equal(part.cells[2], '—');
      assert.equal(rows.find((r) => r.saleId === posSale).cells[4], 'POS');
    });

    await t.test('cancelling the receipt\'s save dialog writes nothing and says nothing', async () => {
      await (await rowButton(app, partSale, 'PDF Satış Fişi Oluştur')).click();
      await cancelDialog(app.pid, RECEIPT_DIALOG);
      await settle(500);
      assert.deepEqual(await toasts(app), []);
      assert.equal(fs.existsSync(receipt), false);
    });

    await t.test('the receipt is saved where the dialog says, as one A5 page with folded texts', async () => {
      await (await rowButton(app, partSale, 'PDF Satış Fişi Oluştur')).click();
      await answerSaveDialog(app.pid, RECEIPT_DIALOG, receipt);
      await waitForToastOf(app, 'success', 'PDF satış fişi oluşturuldu.');
      const bytes = fs.readFileSync(receipt);
      assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-');
      const size = await pdfPageSize(receipt);
      assert.ok(Math.abs(size.width - 419.53) < 0.5 && Math.abs(size.height - 595.28) < 0.5, JSON.stringify(size));
      const text = await pdfText(receipt);
      for (const line of ['KIVO ZADUVA', `Fis No: #${partSale}`, 'Satis Fisi', 'Sukru Ozturk — ??', 'Nakit', '15.000 TL', 'Kasaya Giren']) {
        assert.ok(text.includes(line), `"${line}" in\n${text}`);
      }
      assert.match(text, /IMEI\s+—/);
      assert.equal(text.includes('Banka Komisyonu'), false);
      assert.equal(/[şŞıİğĞüÜöÖçÇ]/.test(text), false, text);
      const png = await renderFirstPage(receipt, path.join(artifactsDir(), 'sales-collect-receipt-receipt-page1.png'));
      assert.ok(fs.statSync(png).size > 1000);
      await dropToasts(app);
    });

    await t.test('a card sale\'s receipt prints POS and the commission row', async () => {
      const cardReceipt = path.join(home, 'Belgeler', 'kart.pdf');
      await (await rowButton(app, posSale, 'PDF Satış Fişi Oluştur')).click();
      await answerSaveDialog(app.pid, RECEIPT_DIALOG, cardReceipt);
      await waitForToastOf(app, 'success', 'PDF satış fişi oluşturuldu.');
      const text = await pdfText(cardReceipt);
      assert.match(text, /Odeme Turu\s+POS/);
      assert.match(text, /Banka Komisyonu\s+-239 TL/);
      assert.match(text, /Kasaya Giren\s+9\.761 TL/);
      await renderFirstPage(cardReceipt, path.join(artifactsDir(), 'sales-collect-receipt-card-receipt-page1.png'));
      await dropToasts(app);
    });

    await t.test('a sale is deleted after the dialog, and its phone stays sold', async () => {
      await (await rowButton(app, posSale, 'Satış kaydını sil')).click();
      const dialog = await waitForDialog(app, 'Satış Kaydını Sil');
      assert.ok(dialog.text.includes('₺10.000'), dialog.text);
      await clickButton(app, 'Kalıcı Olarak Sil', { inDialog: true });
      await waitForToastOf(app, 'success', 'Satış kaydı başarıyla silindi.');
      await waitForDialog(app, 'Satış Kaydını Sil', { open: false });
      const rows = await waitForRows(app, (r) => r.length === 1, 'one sale left');
      assert.equal(rows[0].saleId, partSale);
      assert.deepEqual(await select(app, db, 'SELECT COUNT(*) AS n FROM sales WHERE id = $1', [posSale]), [{ n: 0 }]);
      assert.deepEqual(await select(app, db, "SELECT COUNT(*) AS n FROM till_entries WHERE ref_type = 'sale' AND ref_id = $1", [posSale]), [{ n: 0 }]);
      assert.deepEqual(await select(app, db, 'SELECT status FROM phones WHERE id = $1', [other]), [{ status: 'sold' }]);
      assert.deepEqual((await tableRows(app)).map((r) => r.saleId), [partSale]);
    });

    await t.test('long values on the receipt wrap inside the margins and clear of their labels', async () => {
      const model = 'Galaxy Z Fold5 5G 512 GB Phantom Black';
      const buyer = 'Ayşe Gülizar Çiftçioğlu Karamahmutoğulları Büyükçekmecelioğlu Kahramanmaraşlıoğlu';
      const phone = await buyPhone(app, 4, { model, price: 3_000_000 });
      const sale = await app.invoke('save_sale', {
        args: { phoneId: phone, price: 4_500_000, amountPaid: 4_500_000, paymentMethod: 'cash', paymentLabel: 'Nakit', customerName: buyer },
      });
      // The list read after the deletion stays fresh for a few seconds; it is opened again until it has the sale.
      await waitFor(async () => {
        await openPageFromSidebar(app, 'Bekleyen Ödemeler', '/bekleyen-odemeler');
        await openPageFromSidebar(app, 'Satışlar', '/satislar');
        return (await tableRows(app)).some((r) => r.saleId === sale);
      }, { timeout: 20_000, interval: 1000, what: 'the new sale on the list' });
      const file = path.join(home, 'Belgeler', 'uzun.pdf');
      await (await rowButton(app, sale, 'PDF Satış Fişi Oluştur')).click();
      await answerSaveDialog(app.pid, RECEIPT_DIALOG, file);
      await waitForToastOf(app, 'success', 'PDF satış fişi oluşturuldu.');
      await renderFirstPage(file, path.join(artifactsDir(), 'sales-collect-receipt-long-values-page1.png'));

      const words = await pdfWords(file);
      for (const word of words) {
        assert.ok(word.xMin >= 14 - 0.3 && word.xMax <= 134 + 0.3, `"${word.text}" [${word.xMin.toFixed(1)}, ${word.xMax.toFixed(1)}] mm inside the margins`);
      }
      // Each label's words start its row; every other word from there to the next label is its value.
      const labels = ['Telefon Modeli', 'IMEI', 'Satis Tarihi', 'Alici Adi', 'Odeme Turu', 'Satis Fiyati', 'Garanti', 'Kasaya Giren'];
      const starts = labels.map((label) => {
        const [first, ...rest] = label.split(' ');
        const i = words.findIndex((w, k) => w.text === first && rest.every((r, j) => words[k + 1 + j]?.text === r));
        assert.ok(i >= 0, `the label ${label}`);
        return { label, word: words[i], end: words[i + rest.length] };
      });
      const footer = words.find((w) => w.text === 'Bu');
      const values = starts.map(({ label, word, end }, k) => {
        const below = starts[k + 1]?.word.yMin ?? footer.yMin;
        const mine = words.filter((w) => w.yMin > word.yMin - 1 && w.yMin < below - 1 && w.xMin > 14.5);
        for (const w of mine.filter((m) => m !== end && m.xMin > end.xMin)) {
          assert.ok(w.xMin >= end.xMax + 3, `"${w.text}" at ${w.xMin.toFixed(1)} mm clear of ${label} ending at ${end.xMax.toFixed(1)} mm`);
        }
        return { label, text: mine.filter((m) => m.xMin > end.xMax).map((m) => m.text).join(' ') };
      });
      assert.equal(values.find((v) => v.label === 'Telefon Modeli').text, `Deneme Marka ${model}`);
      assert.equal(values.find((v) => v.label === 'Alici Adi').text, 'Ayse Gulizar Ciftcioglu Karamahmutogullari Buyukcekmecelioglu Kahramanmaraslioglu');
      await dropToasts(app);
    });
  });
});
