// The phone card as a person corrects a phone with it: the IMEI and tag edits (another phone's tag
// refused with its message), a quality edit, the seller's details, an expense added, changed and
// deleted with the money strip following, Escape over a dialog, and deleting a buy-back, which
// returns the phone to its earlier round.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { blurFields, homeWithShop, Key, pressChord, typeKeys, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { clickButton, dropToasts, openPageFromSidebar, waitForDialog, waitForToastOf } from './lib/screen.mjs';
import { loadShopDatabase, select, selectOne } from './lib/shop-db.mjs';
import {
  buy, cardState, clickInCard, purchaseRows, saveWithCtrlEnter, sell, setThemeFromPalette, typeInto, waitForCard,
  waitForQuickPurchase,
} from './lib/stock.mjs';
import { scrollToRow } from './lib/lists.mjs';

const IMEI = '352099001761481';
const OTHER_IMEI = '490154203237518';

async function openCardFromPhonesPage(app, model) {
  await openPageFromSidebar(app, 'Telefonlar', '/telefonlar');
  const row = await scrollToRow(app, model);
  // A table row itself takes no click in WebDriver; its cells do, and the click reaches the row.
  await row.$('td:nth-child(2)').click();
  return waitForCard(app, (s) => s && !s.loading && s.title?.includes(model), `the card of ${model}`);
}

test('correcting a phone on its card', { timeout: 180_000 }, async (t) => {
  await withApp({ name: 'stock-card', home: homeWithShop('stock-kart') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    const phoneId = await buy(app, {
      imei: IMEI, model: 'iPhone 13', etiketNumarasi: 'A-1', contactName: 'Ali Veli', contactPhone: '05321234567',
      price: 1_450_000, checks: [{ key: 'face_id_ok', value: true }],
    });
    await buy(app, { imei: OTHER_IMEI, model: 'iPhone 11', etiketNumarasi: 'B-2' });

    await t.test('the card shows the phone; Escape closes a dialog over it first, then the card', async () => {
      const card = await openCardFromPhonesPage(app, 'iPhone 13');
      assert.deepEqual(card.money, ['₺14.500', '₺0', '₺14.500']);
      assert.match(card.quality, /İyi Kozmetik · Az kullanılmış/);
      assert.match(card.quality, /Face ID Çalışıyor/);
      assert.match(card.quality, /iCloud Çıkışı Yapıldı\?/);
      await app.screenshot('card-light');
      await setThemeFromPalette(app, true);
      await app.screenshot('card-dark');
      await setThemeFromPalette(app, false);
      assert.notEqual(await cardState(app), null, 'the card stayed open under the palette');
      await clickInCard(app, 'IMEI');
      await waitForDialog(app, 'IMEI Kopyala');
      await pressChord(app, Key.Escape);
      await waitForDialog(app, 'IMEI Kopyala', { open: false });
      assert.notEqual(await cardState(app), null, 'the card stays');
      await pressChord(app, Key.Escape);
      await waitFor(async () => (await cardState(app)) === null, { timeout: 5000, interval: 50, what: 'the card to close' });
    });

    await t.test('the IMEI and tag edits; Escape in the field closes only the edit; another phone\'s tag is refused', async () => {
      await openCardFromPhonesPage(app, 'iPhone 13');
      await clickInCard(app, "IMEI'yi düzenle");
      // The key must reach the edit's own field, not the page behind it.
      await waitFor(() => app.browser.execute(() => document.activeElement?.getAttribute('placeholder') === '15 haneli IMEI'),
        { timeout: 3000, interval: 50, what: 'the IMEI edit to take the focus' });
      await pressChord(app, Key.Escape);
      await waitFor(async () => !(await app.browser.$('input[placeholder="15 haneli IMEI"]').isExisting()),
        { timeout: 3000, interval: 50, what: 'the IMEI edit to close' });
      assert.notEqual(await cardState(app), null, 'Escape in the edit left the card open');

      await clickInCard(app, "IMEI'yi düzenle");
      await typeInto(app, '15 haneli IMEI', '353918058412343', { clear: true });
      await pressChord(app, Key.Enter);
      await waitForToastOf(app, 'success', 'IMEI güncellendi');
      await waitForCard(app, (s) => s?.header.includes('353918058412343'), 'the new IMEI on the card');

      await clickInCard(app, 'Etiket numarasını düzenle');
      await typeInto(app, 'Örn: A-154', 'B-2', { clear: true });
      await pressChord(app, Key.Enter);
      await waitForToastOf(app, 'error', 'Kaydedilemedi: Etiket numarası "B-2" başka bir telefonda kullanılıyor.');
      await typeInto(app, 'Örn: A-154', ' C-3 ', { clear: true });
      await pressChord(app, Key.Enter);
      await waitForToastOf(app, 'success', 'Etiket numarası güncellendi');
      const row = await selectOne(app, db, 'SELECT imei1, etiket_numarasi FROM phones WHERE id = $1', [phoneId]);
      assert.deepEqual(row, { imei1: '353918058412343', etiket_numarasi: 'C-3' });
      await dropToasts(app);
    });

    await t.test('a quality edit', async () => {
      const quality = app.browser.$('[data-testid="quality-card"]');
      const edit = await quality.$('button=Düzenle');
      await edit.waitForEnabled({ timeout: 5000 });
      await edit.click();
      await quality.$('button*=Normal').click();
      await quality.$('button=eSIM Sorunsuz').click();
      await typeInto(app, 'Pil %', '79', { clear: true });
      await quality.$('button=Kaydet').click();
      await waitForToastOf(app, 'success', 'Telefon kalitesi güncellendi');
      const phone = await selectOne(app, db, 'SELECT cosmetic_grade, battery_health FROM phones WHERE id = $1', [phoneId]);
      assert.deepEqual(phone, { cosmetic_grade: 'Normal', battery_health: 79 });
      const checks = await select(app, db, 'SELECT check_key FROM phone_checks WHERE phone_id = $1 ORDER BY check_key', [phoneId]);
      assert.deepEqual(checks.map((c) => c.check_key), ['esim_ok', 'face_id_ok']);
      await waitForCard(app, (s) => /Pil %79 · Değişmeli/.test(s?.quality ?? ''), 'the new battery on the card');
      await dropToasts(app);
    });

    await t.test('a contact edit', async () => {
      await app.browser.$('[data-testid="phone-drawer"]').$('button=Kişiler').click();
      const seller = app.browser.$('[data-testid="contact-acquisition"]');
      await seller.waitForExist({ timeout: 5000 });
      await seller.$('button=Düzenle').click();
      await typeInto(app, 'Ad Soyad', 'Ali Veli Yılmaz', { clear: true });
      await typeInto(app, '0532 123 45 67', '+90 555 000 11 22', { clear: true });
      await seller.$('button=Kaydet').click();
      await waitForToastOf(app, 'success', 'Kişi bilgileri güncellendi');
      await waitFor(async () => (await seller.getText()).includes('0555 000 11 22'), { timeout: 5000, interval: 50, what: 'the new number' });
      const row = await selectOne(app, db, `SELECT a.contact_name, a.contact_phone, c.full_name, c.phone_number
          FROM acquisitions a JOIN contacts c ON c.id = a.contact_id JOIN phones p ON p.current_acquisition_id = a.id WHERE p.id = $1`, [phoneId]);
      assert.deepEqual(row, { contact_name: 'Ali Veli Yılmaz', contact_phone: '05550001122', full_name: 'Ali Veli Yılmaz', phone_number: '05550001122' });
      await app.browser.$('[data-testid="phone-drawer"]').$('button=Özet').click();
      await dropToasts(app);
    });

    await t.test('an expense added, changed and deleted, the money strip following', async () => {
      await clickInCard(app, 'Masraf Ekle');
      await typeInto(app, 'Kargo, Bakım, Ekran…', '  Kargo ');
      await typeInto(app, '500', '123,05');
      await clickInCard(app, 'Kaydet');
      await waitForToastOf(app, 'success', 'Masraf eklendi.');
      let card = await waitForCard(app, (s) => s?.money[1] === '₺123,05', 'the expense in the money strip');
      assert.deepEqual(card.money, ['₺14.500', '₺123,05', '₺14.623,05']);
      assert.match(card.expenses[0], /^Kargo .* ₺123,05$/);
      await dropToasts(app);

      await app.browser.$('[data-testid="expense-row"] button[aria-label="Düzenle"]').click();
      assert.equal(await app.browser.$('input[placeholder="500"]').getValue(), '123,05');
      await typeInto(app, '500', '1.500', { clear: true });
      await clickInCard(app, 'Kaydet');
      await waitForToastOf(app, 'success', 'Masraf güncellendi.');
      card = await waitForCard(app, (s) => s?.money[1] === '₺1.500', 'the changed expense in the money strip');
      assert.deepEqual(card.money, ['₺14.500', '₺1.500', '₺16.000']);
      await dropToasts(app);

      await app.browser.$('[data-testid="expense-row"] button[aria-label="Sil"]').click();
      await waitForToastOf(app, 'success', 'Masraf silindi.');
      card = await waitForCard(app, (s) => s?.money[1] === '₺0', 'the deleted expense gone from the money strip');
      assert.deepEqual(card.expenses, []);
      const rows = await select(app, db, 'SELECT category, amount, deleted_at IS NOT NULL AS deleted FROM expenses WHERE phone_id = $1', [phoneId]);
      assert.deepEqual(rows, [{ category: 'Kargo', amount: 150_000, deleted: 1 }]);
      await pressChord(app, Key.Escape);
      await dropToasts(app);
    });

    await t.test('deleting a buy-back from the card returns the phone to "sold" and takes it off the purchases list', async () => {
      // Sold (the sales page is not part of this test), then bought back through the dialog.
      await sell(app, phoneId);
      await blurFields(app);
      await pressChord(app, Key.F2);
      await waitForQuickPurchase(app, (q) => q?.imeiFocused, 'the IMEI field to take the focus');
      await typeKeys(app, '353918058412343');
      await waitForQuickPurchase(app, (q) => q?.save?.text === 'Yeniden Al (Yeni Tur)', 'the buy-back offer');
      await typeInto(app, '14.500', '9.000');
      await waitForQuickPurchase(app, (q) => q?.save && !q.save.disabled, 'the save button to be enabled');
      await saveWithCtrlEnter(app);
      await waitForToastOf(app, 'success', 'Yeniden alış kaydedildi — tur #yeni (…412343)');
      await openPageFromSidebar(app, 'Alışlar', '/alislar');
      await waitFor(async () => (await purchaseRows(app)).some((r) => r[5] === '₺9.000'), { timeout: 10_000, interval: 100, what: 'the buy-back on the purchases list' });
      // Both rounds of the unsold phone are listed, and the other phone's purchase.
      assert.deepEqual((await purchaseRows(app)).map((r) => r[1]).sort(), ['Apple iPhone 11', 'Apple iPhone 13', 'Apple iPhone 13']);
      await (await scrollToRow(app, '₺9.000')).$('td:nth-child(2)').click();
      await waitForCard(app, (s) => s && !s.loading && s.money[0] === '₺9.000', 'the card of the bought-back phone');
      await clickInCard(app, 'Sil');
      await waitForDialog(app, 'Telefonu Sil');
      await clickButton(app, 'Kalıcı Olarak Sil', { inDialog: true });
      await waitForToastOf(app, 'success', 'Alış kaydı silindi; telefon önceki turuna döndü.');
      await waitFor(async () => (await cardState(app)) === null, { timeout: 5000, interval: 50, what: 'the card to close' });
      const phone = await selectOne(app, db, 'SELECT status FROM phones WHERE id = $1', [phoneId]);
      assert.equal(phone.status, 'sold');
      // Sold again, the phone leaves the list with both its rounds.
      await waitFor(async () => (await purchaseRows(app)).length === 1, { timeout: 10_000, interval: 100, what: 'the purchases list to drop the rows' });
      assert.deepEqual((await purchaseRows(app)).map((r) => r[1]), ['Apple iPhone 11']);
    });
  });
});
