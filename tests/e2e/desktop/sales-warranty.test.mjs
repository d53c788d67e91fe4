// The warranty page in the real window: a phone whose manufacturer warranty ends in 10 days is
// listed with its remaining time, a sold phone's warranty is not, and the route's 30-day filter
// (the dashboard card's way in) narrows the list until its pill is clicked.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { buyPhone, waitForRows } from './lib/sales.mjs';
import { loadShopDatabase, select } from './lib/shop-db.mjs';
import { openPageFromSidebar } from './lib/screen.mjs';

// A navigation that carries route state, as the router's own navigate leaves it in the history.
function navigateWithState(app, hash, state) {
  return app.browser.execute((to, usr) => {
    const idx = (window.history.state?.idx ?? 0) + 1;
    window.history.pushState({ usr, key: `e2e${idx}`, idx }, '', to);
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  }, hash, state);
}

test('the warranty page lists running warranties and the 30-day filter', { timeout: 180_000 }, async (t) => {
  await withApp({ name: 'sales-warranty', home: homeWithShop('garanti') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    const [{ soon, later }] = await select(app, db,
      "SELECT date('now','localtime','+9 days') AS soon, date('now','localtime','+60 days') AS later");
    const tenDays = await buyPhone(app, 1, { warrantyUntil: soon });
    const twoMonths = await buyPhone(app, 2, { warrantyUntil: later });
    const sold = await buyPhone(app, 3, { warrantyUntil: soon });
    await app.invoke('save_sale', { args: { phoneId: sold, price: 500_000, amountPaid: 500_000, paymentMethod: 'cash', paymentLabel: 'Nakit' } });

    await t.test('every unsold phone with a running warranty is listed, soonest end first', async () => {
      await openPageFromSidebar(app, 'Garanti', '/garanti');
      const rows = await waitForRows(app, (r) => r.length === 2, 'two warranties');
      assert.deepEqual(rows.map((r) => r.phoneId), [tenDays, twoMonths]);
      assert.deepEqual(rows[0].cells.slice(0, 3), ['Deneme Marka Model 1', '356938035640001', '10 Gün']);
      assert.equal(rows[1].cells[2], '2 Ay 1 Gün');
      const tone = await app.browser.$(`tr[data-phone-id="${tenDays}"] [data-tone]`).getAttribute('data-tone');
      assert.equal(tone, 'warning');
      await app.screenshot('warranty-list');
    });

    await t.test('the route\'s soon flag shows only the warranties ending within 30 days, until its pill is clicked', async () => {
      await openPageFromSidebar(app, 'Satışlar', '/satislar');
      await navigateWithState(app, '#/garanti', { soon: true });
      const rows = await waitForRows(app, (r) => r.length === 1, 'the 30-day list');
      assert.equal(rows[0].phoneId, tenDays);
      const pill = await app.browser.$('button*=30 gün içinde bitecekler');
      await pill.waitForDisplayed({ timeout: 5000 });
      await app.screenshot('warranty-soon');
      await pill.click();
      await waitForRows(app, (r) => r.length === 2, 'the full list again');
      assert.equal(await app.browser.$('button*=30 gün içinde bitecekler').isExisting(), false);
    });
  });
});
