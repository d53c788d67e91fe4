// The checkout in the real window: opened from a phone card's "Sat" with that phone and its cost,
// then a cash sale on part payment, a POS sale with a percent commission and a transfer sale, each
// read back from the sales list and the database; an Enter meant for the palette, or ending a scan,
// records nothing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import {
  blurFields, homeWithShop, Key, pressChord, settle, typeKeys, waitForFrame, waitForPalette,
} from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import {
  buyPhone, checkoutState, closeToasts, fieldSelector, typeInto, waitForCheckout, waitForRows,
} from './lib/sales.mjs';
import { execute, loadShopDatabase, select } from './lib/shop-db.mjs';
import { clickButton, openPageFromSidebar, waitForToastOf } from './lib/screen.mjs';
import { scrollToRow } from './lib/lists.mjs';
import { clickInCard, waitForCard } from './lib/stock.mjs';

const SAVED = 'Satış başarıyla kaydedildi.';

async function pickFromStock(app, phoneId) {
  const card = await app.browser.$(`[aria-label="Satılacak Telefon"] button[data-phone-id="${phoneId}"]`);
  await card.waitForDisplayed({ timeout: 10_000 });
  await card.click();
  await waitForCheckout(app, (s) => s.selected !== null, 'a phone to be selected');
}

async function chooseMethod(app, label) {
  await app.browser.$(`[aria-label="Ödeme Türü"]`).$(`button=${label}`).click();
  await waitForCheckout(app, (s) => s.payment === label, `the choice ${label}`);
}

async function saveAndReturn(app) {
  await waitForToastOf(app, 'success', SAVED);
  await closeToasts(app);
  await app.browser.$('button=Yeni Satış Yap').waitForDisplayed({ timeout: 10_000 });
}

test('the checkout sells a phone in each payment form', { timeout: 300_000 }, async (t) => {
  await withApp({ name: 'sales-checkout', home: homeWithShop('satis-ekrani') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    const cash = await buyPhone(app, 1, { price: 1_100_000 });
    const pos = await buyPhone(app, 2, { price: 800_000 });
    const transfer = await buyPhone(app, 3, { price: 600_000 });
    // An expense of the first phone's purchase, written the way the card's expense form writes it.
    await execute(app, db, `INSERT INTO expenses (phone_id, acquisition_id, category, amount)
      SELECT id, current_acquisition_id, 'Ekran', 25050 FROM phones WHERE id = $1`, [cash]);

    await t.test('"Sat" on the phone card opens the checkout with that phone and its total cost as the price', async () => {
      await openPageFromSidebar(app, 'Telefonlar', '/telefonlar');
      const row = await scrollToRow(app, 'Model 1', { selector: '[data-testid="phone-row"]' });
      await row.$('td:nth-child(2)').click();
      await waitForCard(app);
      await clickInCard(app, 'Sat');
      const state = await waitForCheckout(app, (s) => s.selected !== null, 'the checkout with the card\'s phone');
      assert.equal(await app.browser.execute(() => location.hash), '#/satislar');
      assert.equal(state.selected, 'Deneme Marka Model 1 128GB Siyah · İyi Kozmetik');
      assert.equal(state.price, '11250,50');
      assert.equal(state.paid, '11250,50');
      const listed = await waitForCheckout(app, (s) => s.stock.length === 3, 'the stock list');
      assert.deepEqual(listed.stock, [transfer, pos, cash]);
    });

    await t.test('a cash sale on part payment leaves the rest open', async () => {
      await typeInto(app, fieldSelector('Alınan Ödeme (₺)'), '5000');
      await typeInto(app, fieldSelector('Müşteri Ad Soyad'), 'Ayşe Kaya');
      await typeInto(app, fieldSelector('Telefon'), '0532 123 45 67');
      const state = await waitForCheckout(app, (s) => s.open === '₺6.250,50', 'the open amount');
      assert.equal(state.payment, 'Nakit');
      await app.screenshot('checkout-cash-partial');
      await clickButton(app, 'Satışı Kaydet');
      await saveAndReturn(app);
    });

    await t.test('a POS sale with a percent commission previews the commission and what reaches the till', async () => {
      await clickButton(app, 'Yeni Satış Yap');
      await pickFromStock(app, pos);
      await typeInto(app, fieldSelector('Toplam Satış Tutarı (₺)'), '10000');
      await chooseMethod(app, 'POS');
      await typeInto(app, 'input[aria-label="Banka Komisyonu"]', '2,39');
      const state = await waitForCheckout(app, (s) => s.preview['Kasaya Giren'] !== undefined, 'the commission rows');
      assert.equal(state.paid, '10000');
      assert.equal(state.paidDisabled, true);
      assert.equal(state.preview['Banka Komisyonu'], '-₺239');
      assert.equal(state.preview['Kasaya Giren'], '₺9.761');
      assert.equal(state.preview['Net Kar'], '₺1.761');
      await app.screenshot('checkout-pos-commission');
      await clickButton(app, 'Satışı Kaydet');
      await saveAndReturn(app);
    });

    await t.test('Enter on a palette entry while the checkout is ready records no sale', async () => {
      await clickButton(app, 'Yeni Satış Yap');
      await pickFromStock(app, transfer);
      await chooseMethod(app, 'Havale');
      await pressChord(app, Key.Ctrl, 'k');
      await waitForPalette(app, true);
      await typeKeys(app, 'tema');
      await pressChord(app, Key.Enter);
      await waitForPalette(app, false);
      await settle(800);
      assert.equal((await select(app, db, 'SELECT COUNT(*) AS n FROM sales'))[0].n, 2);
      const state = await checkoutState(app);
      assert.equal(state.selected?.startsWith('Deneme Marka Model 3'), true, 'the checkout keeps its phone');
    });

    // A scanner types a code's digits outside any field and ends with Enter; a busy page, or a slow
    // scanner, may bring that Enter well after the last digit, within the capture's 400 ms.
    await t.test('the Enter that ends a scan, 150 ms after its last digit, records no sale', async () => {
      await blurFields(app);
      const keys = app.browser.action('key');
      for (const digit of '35693803') keys.down(digit).pause(10).up(digit).pause(10);
      keys.pause(150).down(Key.Enter).pause(10).up(Key.Enter);
      await keys.perform(true);
      await settle(800);
      assert.equal((await select(app, db, 'SELECT COUNT(*) AS n FROM sales'))[0].n, 2);
      const state = await checkoutState(app);
      assert.equal(state.selected?.startsWith('Deneme Marka Model 3'), true, 'the checkout keeps its phone');
    });

    await t.test('a transfer sale saved with Enter from the checkout', async () => {
      await app.browser.$(fieldSelector('Not')).click();
      await app.browser.$(fieldSelector('Not')).addValue('Havale geldi');
      await pressChord(app, Key.Enter);
      await saveAndReturn(app);
    });

    await t.test('each sale is on the list with its method and collection badge, and stored as sent', async () => {
      const rows = await waitForRows(app, (r) => r.length === 3, 'three sales on the list');
      const byPhone = Object.fromEntries(rows.map((r) => [r.cells[1], r.cells]));
      assert.deepEqual(byPhone['Deneme Marka Model 1'].slice(3, 6), ['Ayşe Kaya', 'Nakit', 'Bekleyen Tahsilat']);
      assert.deepEqual(byPhone['Deneme Marka Model 2'].slice(4, 6), ['POS', 'Tamamlandı']);
      assert.deepEqual(byPhone['Deneme Marka Model 3'].slice(4, 6), ['Havale', 'Tamamlandı']);
      assert.equal(byPhone['Deneme Marka Model 2'][7], '₺10.000');
      await app.screenshot('sales-list');

      const stored = await select(app, db, `SELECT phone_id, price, amount_paid, payment_method, contact_phone,
        commission_type, commission_value, commission_amount, notes FROM sales ORDER BY id`);
      assert.deepEqual(stored, [
        { phone_id: cash, price: 1_125_050, amount_paid: 500_000, payment_method: 'cash', contact_phone: '05321234567',
          commission_type: null, commission_value: null, commission_amount: 0, notes: null },
        { phone_id: pos, price: 1_000_000, amount_paid: 1_000_000, payment_method: 'pos', contact_phone: null,
          commission_type: 'percent', commission_value: 239, commission_amount: 23_900, notes: null },
        { phone_id: transfer, price: 600_000, amount_paid: 600_000, payment_method: 'transfer', contact_phone: null,
          commission_type: null, commission_value: null, commission_amount: 0, notes: 'Havale geldi' },
      ]);
      const till = await select(app, db, "SELECT method, amount, note FROM till_entries WHERE ref_type = 'sale' ORDER BY id");
      assert.deepEqual(till, [
        { method: 'cash', amount: 500_000, note: 'Telefon satışı (Nakit)' },
        { method: 'pos', amount: 976_100, note: 'Telefon satışı (POS)' },
        { method: 'transfer', amount: 600_000, note: 'Telefon satışı (Havale)' },
      ]);
    });

    await t.test('a sold phone has left the checkout\'s stock', async () => {
      await clickButton(app, 'Yeni Satış Yap');
      await waitFor(async () => (await app.browser.execute(
        () => document.body.innerText.includes('Satılacak telefon bulunmuyor.'),
      )), { timeout: 10_000, what: 'the empty stock' });
      assert.deepEqual((await checkoutState(app)).stock, []);
    });
  });
});
