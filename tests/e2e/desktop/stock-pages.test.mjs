// The phones and purchases pages of a shop with phones in every state: the tabs and their counts,
// the two searches, the row actions, and a purchase deleted from the list after its confirmation.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { clickButton, openPageFromSidebar, waitForDialog, waitForToastOf } from './lib/screen.mjs';
import { execute, loadShopDatabase } from './lib/shop-db.mjs';
import { buy, phoneRows, purchaseRows, sell, setTheme, tabCounts, typeInto } from './lib/stock.mjs';
import { scrollToRow } from './lib/lists.mjs';

const waitForRows = (app, predicate, what) =>
  waitFor(async () => {
    const rows = await phoneRows(app);
    return predicate(rows) && rows;
  }, { timeout: 10_000, interval: 100, what });

test('the phones and purchases pages', { timeout: 180_000 }, async (t) => {
  await withApp({ name: 'stock-pages', home: homeWithShop('stock-sayfalar') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    const ids = {};
    ids.blue = await buy(app, { imei: '352099001761481', model: 'iPhone 13', color: 'Mavi', etiketNumarasi: 'xA-15', price: 1_450_000, contactName: 'Ali Veli' });
    ids.black = await buy(app, { imei: '490154203237518', brandName: 'Samsung', model: 'Galaxy S21', color: 'Siyah', etiketNumarasi: 'a-150', batteryHealth: null, region: 'import' });
    ids.scrap = await buy(app, { imei: '356938035643809', model: 'iPhone 8', etiketNumarasi: 'B-1' });
    ids.returned = await buy(app, { model: 'iPhone X' });
    ids.sold = await buy(app, { imei: '353918058412343', model: 'iPhone 12' });
    await sell(app, ids.sold);
    await execute(app, db, "UPDATE phones SET status = 'scrap' WHERE id = $1", [ids.scrap]);
    await execute(app, db, "UPDATE phones SET status = 'returned' WHERE id = $1", [ids.returned]);

    await t.test('tabs with their counts; a returned phone only under "Tümü"; sold phones never', async () => {
      await openPageFromSidebar(app, 'Telefonlar', '/telefonlar');
      const rows = await waitForRows(app, (r) => r.length === 2, 'the two phones in stock');
      assert.deepEqual(rows.map((r) => r[1].split(' ').slice(0, 3).join(' ')), ['Samsung Galaxy S21', 'Apple iPhone 13']);
      assert.deepEqual(await tabCounts(app), { Stokta: 2, Rezerve: 0, Konsinye: 0, Hurda: 1, Tümü: 4 });
      assert.equal(rows[1][2], '352099001761481');
      assert.equal(rows[1][6], '₺14.500');
      await app.screenshot('phones-light');
      await setTheme(app, true);
      await app.screenshot('phones-dark');
      await setTheme(app, false);
      await app.browser.$('[data-testid="phones-page"] [role="tablist"]').$('button*=Hurda').click();
      await waitForRows(app, (r) => r.length === 1 && r[0][1].includes('iPhone 8'), 'the scrapped phone');
      await app.browser.$('[data-testid="phones-page"] [role="tablist"]').$('button*=Rezerve').click();
      await app.browser.$('div*=Bu durumda telefon yok').waitForExist({ timeout: 5000 });
      await app.browser.$('[data-testid="phones-page"] [role="tablist"]').$('button*=Tümü').click();
      const all = await waitForRows(app, (r) => r.length === 4, 'every unsold phone');
      assert.ok(all.some((r) => r[1].includes('iPhone X') && r[0] === 'İade'), 'the returned phone is under Tümü');
      assert.ok(!all.some((r) => r[1].includes('iPhone 12')), 'the sold phone is not listed');
    });

    await t.test('the search and the tag search', async () => {
      await typeInto(app, 'Bu listede ara…', 'mavi');
      await waitForRows(app, (r) => r.length === 1 && r[0][1].includes('iPhone 13'), 'the colour match');
      await typeInto(app, 'Bu listede ara…', 'samsung gal', { clear: true });
      await waitForRows(app, (r) => r.length === 1 && r[0][1].includes('Galaxy S21'), 'the brand and model match');
      await typeInto(app, 'Bu listede ara…', 'zzz', { clear: true });
      await app.browser.$('div*=Aramayla eşleşen telefon yok').waitForExist({ timeout: 5000 });
      await typeInto(app, 'Bu listede ara…', '   ', { clear: true });
      await waitForRows(app, (r) => r.length === 4, 'blanks count as no search');
      await typeInto(app, 'Etiket No ile Ara…', 'A-1');
      const tagged = await waitForRows(app, (r) => r.length === 2, 'the tags holding A-1 in any ASCII case');
      assert.deepEqual(tagged.map((r) => r[3]).sort(), ['a-150', 'xA-15']);
    });

    await t.test('the row actions do not open the card', async () => {
      await (await scrollToRow(app, 'Galaxy S21')).$('button[aria-label="IMEI Kopyala"]').click();
      await waitForDialog(app, 'IMEI Kopyala');
      const drawer = await app.browser.$('[data-testid="phone-drawer"]').isExisting();
      assert.equal(drawer, false);
      await app.browser.$('[role="dialog"] button[aria-label="Kapat"]').click();
      await waitForDialog(app, 'IMEI Kopyala', { open: false });
    });

    await t.test('the purchases page lists unsold phones\' purchases and deletes one after its confirmation', async () => {
      await openPageFromSidebar(app, 'Alışlar', '/alislar');
      await waitFor(async () => (await purchaseRows(app)).length === 4, { timeout: 10_000, interval: 100, what: 'four purchases' });
      const summary = await app.browser.$('[data-testid="purchases-summary"]').getText();
      assert.equal(summary, '4 işlem · toplam ₺44.500');
      await app.screenshot('purchases-light');
      await setTheme(app, true);
      await app.screenshot('purchases-dark');
      await setTheme(app, false);
      const row = await scrollToRow(app, 'Galaxy S21');
      await row.$('button[aria-label="Alış kaydını sil"]').click();
      const dialog = await waitForDialog(app, 'Alış Kaydını Sil');
      assert.match(dialog.text, /Telefon:\s*Samsung Galaxy S21/);
      await clickButton(app, 'Kalıcı Olarak Sil', { inDialog: true });
      await waitForToastOf(app, 'success', 'Alış kaydı başarıyla silindi.');
      await waitForDialog(app, 'Alış Kaydını Sil', { open: false });
      await waitFor(async () => (await purchaseRows(app)).length === 3, { timeout: 10_000, interval: 100, what: 'the row to go' });
      await openPageFromSidebar(app, 'Telefonlar', '/telefonlar');
      await waitForRows(app, (r) => r.length === 1 && r[0][1].includes('iPhone 13'), 'the deleted phone gone from stock');
      assert.equal((await tabCounts(app)).Stokta, 1);
    });
  });
});
