// The dashboard in the real window: after a purchase and two sales its figures and both charts
// show, in the light and the dark theme; the privacy switch masks the money and survives a restart.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { withApp } from './lib/app.mjs';
import { frameState, homeWithShop, waitForFrame } from './lib/frame.mjs';
import { waitFor } from './lib/proc.mjs';
import { execute, loadShopDatabase } from './lib/shop-db.mjs';

const purchase = (imei, price) => ({
  imei, brandName: 'Apple', model: 'iPhone 13', color: 'Mavi', storageGb: 128, cosmeticGrade: 'İyi',
  batteryHealth: 90, region: 'domestic', checks: [], price, paymentMethod: 'cash', paymentLabel: 'Nakit',
});
const sale = (phoneId, price, more = {}) => ({
  phoneId, price, amountPaid: price, paymentMethod: 'cash', paymentLabel: 'Nakit', ...more,
});

// Each card's label and value text, as the person reads them.
function cards(app) {
  return app.browser.execute(() => Object.fromEntries([...document.querySelectorAll('button[data-tone]')].map((card) => [
    card.querySelector('span span:last-child')?.textContent ?? '',
    { value: card.querySelector('[title]')?.textContent ?? '', tone: card.dataset.tone },
  ])));
}

function charts(app) {
  return app.browser.execute(() => ({
    bars: document.querySelectorAll('[data-chart="monthly"] .recharts-bar-rectangle path, [data-chart="monthly"] .recharts-rectangle').length,
    line: document.querySelector('[data-chart="daily"] .recharts-line-curve')?.getAttribute('d') ?? null,
    // The value axis's ticks are the ones anchored at their end, left of the plot.
    ticks: [...document.querySelectorAll('[data-chart="monthly"] text.recharts-cartesian-axis-tick-value')]
      .filter((t) => t.getAttribute('text-anchor') === 'end').map((t) => t.textContent),
  }));
}

test('the dashboard after a purchase and two sales, in both themes, with the privacy switch', { timeout: 180_000 }, async (t) => {
  const home = homeWithShop('pano');
  await withApp({ name: 'money-dashboard', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    const db = await loadShopDatabase(app);
    const first = await app.invoke('save_purchase', { args: purchase('356938035643801', 1_000_000) });
    const second = await app.invoke('save_purchase', { args: purchase('356938035643802', 800_000) });
    await app.invoke('save_sale', { args: sale(first, 1_250_000) });
    await app.invoke('save_sale', { args: sale(second, 900_000, { amountPaid: 500_000 }) });
    // The second sale earlier in the month, so that the daily line has two points (on the 1st both
    // stay on one day).
    await execute(app, db, "UPDATE sales SET date = datetime('now','localtime','start of month','+8 hours') WHERE phone_id = $1", [second]);
    // The page's cache took its figures before these writes: a reload reads them afresh.
    await app.browser.execute(() => { location.hash = '#/'; location.reload(); });
    await app.waitForPage();
    await waitForFrame(app);

    await t.test('the figures', async () => {
      const shown = await waitFor(async () => {
        const c = await cards(app);
        return c['Kasadaki Nakit']?.value === '-₺500' && c;
      }, { timeout: 15_000, what: 'the figures after the sales' });
      assert.equal(shown['Toplam Telefon'].value, '2');
      assert.equal(shown['Stoktaki Telefon'].value, '0');
      assert.equal(shown['Bekleyen Tahsilat'].value, '₺4.000');
      assert.equal(shown['Bekleyen Tahsilat'].tone, 'warning');
      assert.equal(shown['Bu Ay Net Kar'].value, '₺3.500');
      assert.equal(shown['Bu Ay Net Kar'].tone, 'success');
      assert.equal(shown['En Kârlı Marka'].value, 'Apple');
    });

    await t.test('both charts draw their data', async () => {
      const drawn = await waitFor(async () => {
        const c = await charts(app);
        return c.bars > 0 && c.line && c;
      }, { timeout: 10_000, what: 'the two charts' });
      assert.ok(drawn.ticks.length > 0, 'the bar chart has value ticks');
      assert.ok(drawn.ticks.every((tick) => tick === '0' || /^\d/.test(tick) || tick.startsWith('-')), drawn.ticks.join('|'));
    });

    await t.test('light and dark screenshots', async () => {
      await app.screenshot('light');
      await app.browser.$('button[aria-label="Tema değiştir"]').click();
      await waitFor(async () => (await frameState(app)).dark, { timeout: 3000, what: 'the dark theme' });
      await app.screenshot('dark');
      await app.browser.$('button[aria-label="Tema değiştir"]').click();
    });

    await t.test('the privacy switch masks money, keeps counts, and masks the axis ticks', async () => {
      await app.browser.$('button=Gizlilik').click();
      const masked = await waitFor(async () => {
        const c = await cards(app);
        return c['Kasadaki Nakit']?.value === '********' && c;
      }, { timeout: 5000, what: 'masked money' });
      assert.equal(masked['Toplam Telefon'].value, '2');
      assert.equal(masked['En Kârlı Marka'].value, 'Apple');
      const ticks = (await charts(app)).ticks;
      assert.ok(ticks.length > 0 && ticks.every((tick) => tick === '***'), ticks.join('|'));
      await app.screenshot('privacy');
    });
  });

  await withApp({ name: 'money-dashboard-restart', home }, async (app) => {
    await app.waitForPage();
    await waitForFrame(app);
    await t.test('after a restart the money is still masked', async () => {
      const c = await waitFor(async () => {
        const shown = await cards(app);
        return shown['Toplam Telefon']?.value === '2' && shown;
      }, { timeout: 15_000, what: 'the figures after the restart' });
      assert.equal(c['Kasadaki Nakit'].value, '********');
      const pressed = await app.browser.execute(() => document.querySelector('button[aria-pressed][title^="Gizlilik"]')?.getAttribute('aria-pressed'));
      assert.equal(pressed, 'true');
    });
  });
});
