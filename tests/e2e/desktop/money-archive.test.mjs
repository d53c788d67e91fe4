// The report archive in the real window: a purchase dated in an earlier month is archived when the
// page opens; its year, month and detail show; deleting the month removes it for good.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { homeWithShop, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { clickButton, openPageFromSidebar, waitForDialog } from './lib/screen.mjs';
import { execute, loadShopDatabase, select } from './lib/shop-db.mjs';

const MONTHS = ['Ocak', 'Şubat', 'Mart', 'Nisan', 'Mayıs', 'Haziran', 'Temmuz', 'Ağustos', 'Eylül', 'Ekim', 'Kasım', 'Aralık'];

function pageText(app) {
  return app.browser.execute(() => document.querySelector('[data-testid="page-area"]')?.innerText ?? document.body.innerText);
}

test('the archive shows a closed month and deletes it for good', { timeout: 150_000 }, async (t) => {
  await withApp({ name: 'money-archive', home: homeWithShop('arsiv') }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    await app.invoke('save_purchase', {
      args: {
        imei: '356938035643811', brandName: 'Apple', model: 'iPhone 12', cosmeticGrade: 'İyi', batteryHealth: 88,
        region: 'domestic', checks: [], price: 1_234_500, paymentMethod: 'cash', paymentLabel: 'Nakit',
      },
    });
    await execute(app, db, "UPDATE acquisitions SET date = datetime('now','localtime','start of month','-2 months','+4 days','+10 hours')");
    const [{ year, month }] = await select(app, db,
      "SELECT CAST(strftime('%Y', date) AS INTEGER) AS year, CAST(strftime('%m', date) AS INTEGER) AS month FROM acquisitions");

    await openPageFromSidebar(app, 'Geçmiş Raporlar', '/gecmis-raporlar');

    await t.test('the month is archived and its year shows', async () => {
      await waitFor(() => app.browser.execute((y) => !!document.querySelector(`[data-year="${y}"]`), year),
        { timeout: 15_000, what: `the year ${year}` });
      const rows = await select(app, db, 'SELECT year, month, total_purchases, phones_bought, top_brand FROM report_archive');
      assert.deepEqual(rows, [{ year, month, total_purchases: 1_234_500, phones_bought: 1, top_brand: null }]);
      assert.match(await app.browser.execute((y) => document.querySelector(`[data-year="${y}"]`).innerText, year), /1 ay/);
    });

    await t.test('the year, then the month with its detail', async () => {
      await app.browser.$(`[data-year="${year}"]`).click();
      await app.browser.$(`[data-month="${month}"] button`).click();
      await waitFor(() => app.browser.execute(() => !!document.querySelector('[data-testid="month-report"]')),
        { timeout: 5000, what: 'the month report' });
      const text = await pageText(app);
      assert.match(text, new RegExp(`Geçmiş Raporlar / ${year} / ${MONTHS[month - 1]}`));
      assert.match(text, /Toplam Alış\s*₺12\.345/);
      assert.match(text, /Alınan Telefon\s*1 adet/);
      assert.match(text, /Bu ayda satış yok\./);
      await waitFor(async () => /Alındı\s*Apple iPhone 12/.test(await pageText(app)), { timeout: 5000, what: 'the event list' });
    });

    await t.test('deleting the month takes two steps and a typed SİL', async () => {
      await clickButton(app, 'Bu Ayı Sil');
      await waitForDialog(app, 'Rapor Geçmişini Sil');
      await clickButton(app, 'Devam Et', { inDialog: true });
      await waitForDialog(app, 'Son Onay');
      const input = app.browser.$('[role="dialog"] input[placeholder="SİL"]');
      await input.setValue('sil');
      assert.equal(await app.browser.$('[role="dialog"]').$('button=Kalıcı Olarak Sil').isEnabled(), false);
      await input.setValue('SİL');
      await clickButton(app, 'Kalıcı Olarak Sil', { inDialog: true });
      await waitForDialog(app, 'Son Onay', { open: false });
      await waitFor(() => app.browser.execute((m) => !document.querySelector(`[data-month="${m}"]`), month),
        { timeout: 10_000, what: 'the month to go' });
      assert.deepEqual(await select(app, db, 'SELECT year, month FROM report_archive_deleted'), [{ year, month }]);
      assert.equal((await select(app, db, 'SELECT COUNT(*) AS n FROM report_archive'))[0].n, 0);
      assert.equal((await select(app, db, 'SELECT COUNT(*) AS n FROM acquisitions'))[0].n, 1);
    });

    await t.test('reopening the page does not bring the month back', async () => {
      await openPageFromSidebar(app, 'Dashboard', '/');
      await app.browser.execute(() => location.reload());
      await app.waitForPage();
      await waitForFrame(app);
      await openPageFromSidebar(app, 'Geçmiş Raporlar', '/gecmis-raporlar');
      await waitFor(async () => (await pageText(app)).includes('Henüz geçmiş rapor yok'), { timeout: 15_000, what: 'the empty archive' });
      assert.equal((await select(app, db, 'SELECT COUNT(*) AS n FROM report_archive'))[0].n, 0);
    });
  });
});
