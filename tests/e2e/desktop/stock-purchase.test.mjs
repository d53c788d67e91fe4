// The quick purchase as a person at the counter uses it: F2, a typed purchase saved with
// Control+Enter, the card opened from the toast, scans of unknown and known IMEIs, the buy-back of a
// sold phone and the refusal of a phone that is still in the shop.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { blurFields, homeWithShop, Key, pressChord, typeKeys, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { clickButton, dropToasts, toasts, waitForToastOf } from './lib/screen.mjs';
import { loadShopDatabase, selectOne } from './lib/shop-db.mjs';
import {
  buy, cardState, quickPurchaseState, saveWithCtrlEnter, sell, setTheme, typeInto, waitForCard, waitForQuickPurchase,
} from './lib/stock.mjs';

const NEW_IMEI = '352099001761481';
const SOLD_IMEI = '490154203237518';
const STOCKED_IMEI = '356938035643809';
const UNKNOWN_IMEI = '353918058412343';

test('buying from the quick purchase dialog, by hand and by scanner', { timeout: 180_000 }, async (t) => {
  await withApp({ name: 'stock-purchase', home: homeWithShop('stock-alis') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    const soldId = await buy(app, { imei: SOLD_IMEI, brandName: 'Samsung', model: 'Galaxy S21', storageGb: 256, color: 'Mavi', cosmeticGrade: 'Normal', region: 'import', batteryHealth: null, etiketNumarasi: 'R-12' });
    await sell(app, soldId, 1_200_000);
    const stockedId = await buy(app, { imei: STOCKED_IMEI, model: 'iPhone 12' });

    await t.test('F2 opens the dialog with the IMEI field focused', async () => {
      await blurFields(app);
      await pressChord(app, Key.F2);
      const state = await waitForQuickPurchase(app, (s) => s?.imeiFocused, 'the IMEI field to take the focus');
      assert.equal(state.imei, '');
      assert.deepEqual(state.save, { text: 'Alışı Kaydet', disabled: true });
      await app.screenshot('dialog-light');
      // The dialog's backdrop covers the top bar: switch the theme with it closed.
      await pressChord(app, Key.Escape);
      await waitForQuickPurchase(app, (s) => s === null, 'the dialog to close');
      await setTheme(app, true);
      await pressChord(app, Key.F2);
      await waitForQuickPurchase(app, (s) => s?.imeiFocused, 'the IMEI field to take the focus');
      await app.screenshot('dialog-dark');
      await pressChord(app, Key.Escape);
      await waitForQuickPurchase(app, (s) => s === null, 'the dialog to close');
      await setTheme(app, false);
      await pressChord(app, Key.F2);
      await waitForQuickPurchase(app, (s) => s?.imeiFocused && s.imei === '', 'the dialog to open empty again');
    });

    let phoneId;
    await t.test('a typed purchase with a new brand and a supplier is saved with Ctrl+Enter, and "Kartı Aç" opens its card', async () => {
      await typeInto(app, '15 haneli IMEI — boş bırakılabilir', NEW_IMEI);
      await typeInto(app, 'Örn: A-154, R12, 2026-001', ' A-154 ');
      await typeInto(app, 'Seçin ya da yazın…', 'Nokta Telefon');
      await typeInto(app, 'Örn: iPhone 15 Pro Max 256 GB', 'N1 Pro');
      await app.browser.$('[data-testid="quick-purchase"]').$('button*=İyi').click();
      await typeInto(app, 'Ad veya telefon', 'Ahmet Satıcı');
      await typeInto(app, '0532 123 45 67', '+90 555 111 22 33');
      await typeInto(app, '14.500', '14.500');
      await waitForQuickPurchase(app, (s) => s?.save && !s.save.disabled, 'the save button to be enabled');
      await saveWithCtrlEnter(app);
      await waitForToastOf(app, 'success', 'Alış kaydedildi (…761481)');
      assert.equal(await quickPurchaseState(app), null, 'the dialog closed');

      const phone = await selectOne(app, db, `SELECT p.id, p.etiket_numarasi, b.name AS brand, a.price, a.contact_name, a.contact_phone,
          c.type AS contact_type FROM phones p JOIN brands b ON b.id = p.brand_id JOIN acquisitions a ON a.id = p.current_acquisition_id
          JOIN contacts c ON c.id = a.contact_id WHERE p.imei1 = $1`, [NEW_IMEI]);
      assert.deepEqual({ ...phone, id: undefined }, {
        id: undefined, etiket_numarasi: 'A-154', brand: 'Nokta Telefon', price: 1_450_000, contact_name: 'Ahmet Satıcı',
        contact_phone: '05551112233', contact_type: 'supplier',
      });
      phoneId = phone.id;

      await clickButton(app, 'Kartı Aç');
      const card = await waitForCard(app, (s) => s && !s.loading && s.title?.startsWith('Nokta Telefon N1 Pro'));
      assert.ok(card.header.includes(NEW_IMEI), card.header);
      assert.ok(card.header.includes('A-154'), card.header);
      assert.deepEqual(card.money, ['₺14.500', '₺0', '₺14.500']);
      await pressChord(app, Key.Escape);
      await waitFor(async () => (await cardState(app)) === null, { timeout: 5000, interval: 50, what: 'the card to close' });
      await dropToasts(app);
    });

    await t.test('a scan of an unknown IMEI opens the dialog with it; a scan of a known phone opens its card', async () => {
      await blurFields(app);
      await typeKeys(app, UNKNOWN_IMEI, { gapMs: 10 });
      const state = await waitForQuickPurchase(app, (s) => s?.imei === UNKNOWN_IMEI, 'the dialog with the scanned IMEI');
      assert.equal(state.notice, null);
      await waitForToastOf(app, 'info', 'IMEI kayıtlı değil: …412343');
      await pressChord(app, Key.Escape);
      await waitForQuickPurchase(app, (s) => s === null, 'the dialog to close');

      await blurFields(app);
      await typeKeys(app, NEW_IMEI, { gapMs: 10 });
      await waitForCard(app, (s) => s && !s.loading && s.title?.startsWith('Nokta Telefon N1 Pro'));
      assert.equal(await quickPurchaseState(app), null);
      await pressChord(app, Key.Escape);
      await waitFor(async () => (await cardState(app)) === null, { timeout: 5000, interval: 50, what: 'the card to close' });
    });

    await t.test('a known sold phone offers "Yeniden Al (Yeni Tur)", and saving it gives the buy-back toast', async () => {
      await dropToasts(app);
      await blurFields(app);
      await pressChord(app, Key.F2);
      await waitForQuickPurchase(app, (s) => s?.imeiFocused, 'the IMEI field to take the focus');
      await typeKeys(app, SOLD_IMEI);
      const state = await waitForQuickPurchase(app, (s) => s?.notice && s.brand === 'Samsung', 'the known-phone notice and the prefill');
      assert.match(state.notice, /Bu telefon kayıtlı — durumu: Satıldı/);
      assert.match(state.notice, /tarihinde ₺12\.000 bedelle satılmış\./);
      assert.equal(state.model, 'Galaxy S21');
      assert.deepEqual(state.save, { text: 'Yeniden Al (Yeni Tur)', disabled: true });
      await typeInto(app, '14.500', '9.000');
      await waitForQuickPurchase(app, (s) => s?.save && !s.save.disabled, 'the save button to be enabled');
      await clickButton(app, 'Yeniden Al (Yeni Tur)');
      await waitForToastOf(app, 'success', 'Yeniden alış kaydedildi — tur #yeni (…237518)');
      const phone = await selectOne(app, db, `SELECT p.status, p.etiket_numarasi, a.price,
          (SELECT COUNT(*) FROM acquisitions x WHERE x.phone_id = p.id) AS rounds
          FROM phones p JOIN acquisitions a ON a.id = p.current_acquisition_id WHERE p.id = $1`, [soldId]);
      // The prefilled tag is sent again, so the phone keeps it.
      assert.deepEqual(phone, { status: 'in_stock', etiket_numarasi: 'R-12', price: 900_000, rounds: 2 });
    });

    await t.test('a phone that is still in the shop is blocked', async () => {
      await blurFields(app);
      await pressChord(app, Key.F2);
      await waitForQuickPurchase(app, (s) => s?.imeiFocused, 'the IMEI field to take the focus');
      await typeKeys(app, STOCKED_IMEI);
      const state = await waitForQuickPurchase(app, (s) => s?.notice, 'the blocked notice');
      assert.match(state.notice, /Bu telefon kayıtlı — durumu: Stokta/);
      assert.match(state.notice, /Zaten dükkânda görünüyor; yeni alış açılamaz\./);
      await app.browser.$('[data-testid="quick-purchase"]').$('button*=İyi').click();
      await typeInto(app, '14.500', '5.000');
      assert.deepEqual((await quickPurchaseState(app)).save, { text: 'Yeniden Al (Yeni Tur)', disabled: true });
      await dropToasts(app);
      await saveWithCtrlEnter(app);
      // The command would refuse the purchase too, so what counts is that the dialog sent nothing.
      // A key typed after Control+Enter is handled after it: once its digit shows, a save that had
      // started would show "Kaydediliyor…" on the button or, once answered, its toast.
      await typeKeys(app, '0');
      await waitFor(() => app.browser.execute(() => document.querySelector('input[placeholder="14.500"]').value === '5.0000'),
        { timeout: 10_000, interval: 50, what: 'the digit typed after Control+Enter' });
      assert.deepEqual(await toasts(app), [], 'the dialog sent no purchase');
      assert.deepEqual((await quickPurchaseState(app)).save, { text: 'Yeniden Al (Yeni Tur)', disabled: true });
      const count = await selectOne(app, db, 'SELECT COUNT(*) AS n FROM acquisitions WHERE phone_id = $1', [stockedId]);
      assert.equal(count.n, 1, 'no purchase was recorded');
      await pressChord(app, Key.Escape);
      await waitForQuickPurchase(app, (s) => s === null, 'the dialog to close');
    });
    assert.ok(phoneId);
  });
});
